// plmimage.Catalogue underneath: the catalogue store, and the reading of one
// file into a row that can travel (to a Dask worker and back) before it is
// written. The package (plmimage/_indexing.py) walks the paths and decides
// which files to read, as `plmimage index` does.
//
// A row is a tuple, so that it pickles small:
//   ("image", path, size, modified_ns, hash, colour_key, signature_key, error,
//    width, height, pixels, processed, [(name, percent or -1)], [(name, count)],
//    signature_text or None, (radial, angular, exponent) in force where read,
//    search magnitudes and coefficients as bytes, or None and None,
//    the outline as bytes or None)
//   ("restamp", path, size, modified_ns)          -- same content, new stamp
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "CatalogueError.h"
#include "CatalogueStore.h"
#include "ColourArguments.h"
#include "ColourCriteria.h"
#include "ContentHash.h"
#include "DescriptorBlob.h"
#include "ImageAnalysis.h"
#include "OutlineBlob.h"
#include "PLMImageIndexing.h"
#include "PathError.h"
#include "SectionSearch.h"
#include "ShapeNeighbours.h"
#include "SignatureNumbers.h"
#include "SignatureSearch.h"
#include "SimilarRanking.h"
#include "SqliteCatalogueStore.h"

namespace plm_python {

namespace py = pybind11;

namespace {

using plm_catalogue::CatalogueError;
using plm_catalogue::CatalogueStore;
using plm_catalogue::ImageRecord;

constexpr const char* kImageRow = "image";
constexpr const char* kRestampRow = "restamp";
constexpr std::size_t kOutlineColumn = 18;

using ParametersTuple = std::tuple<int, int, float>;

ParametersTuple tupleOf(const plm_catalogue::SignatureParameters& parameters) {
  return {parameters.radialOrder, parameters.angularOrder, parameters.orderExponent};
}

// Paths (and messages that name them) are bytes; Python gets them as os
// gives them: str, a byte that is no UTF-8 as a lone surrogate
// (surrogateescape), and hands them back the same way (os.fsencode).
py::object fsText(const std::string& bytes) {
  return py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(bytes.data(), bytes.size()));
}

template <typename Value>
py::list pathPairs(const std::vector<std::pair<std::string, Value>>& pairs) {
  py::list list;
  for (const auto& [path, value] : pairs) list.append(py::make_tuple(fsText(path), value));
  return list;
}

py::tuple rowOf(const ImageRecord& record) {
  py::list mainColours;
  for (const auto& share : record.mainColours) mainColours.append(py::make_tuple(share.name, share.percent));
  py::list counts;
  for (const auto& count : record.colourCounts) counts.append(py::make_tuple(count.name, count.count));
  const py::object signature = record.hasSignature ? py::object(py::str(record.signatureText)) : py::none();
  return py::make_tuple(
      kImageRow, fsText(record.file.path), record.file.size, record.file.modifiedNs, record.contentHash,
      record.colourSettingsKey, record.signatureParametersKey, fsText(record.error), record.width, record.height,
      record.pixels, record.processedPixels, mainColours, counts, signature,
      tupleOf(plm_catalogue::signatureParametersInForce()),
      record.hasSearchDescriptor ? py::object(py::bytes(plm_shapesearch::magnitudesBlob(record.searchDescriptor)))
                                 : py::none(),
      record.hasSearchDescriptor ? py::object(py::bytes(plm_shapesearch::coefficientsBlob(record.searchDescriptor)))
                                 : py::none(),
      record.hasOutline ? py::object(py::bytes(plm_shapesearch::outlineBlob(record.outline))) : py::none());
}

ImageRecord recordOf(const py::tuple& row) {
  ImageRecord record;
  record.file.path = pathBytes(row[1]);
  record.file.size = row[2].cast<std::int64_t>();
  record.file.modifiedNs = row[3].cast<std::int64_t>();
  record.contentHash = row[4].cast<std::string>();
  record.colourSettingsKey = row[5].cast<std::int64_t>();
  record.signatureParametersKey = row[6].cast<std::int64_t>();
  record.error = pathBytes(row[7]);
  record.width = row[8].cast<int>();
  record.height = row[9].cast<int>();
  record.pixels = row[10].cast<int>();
  record.processedPixels = row[11].cast<int>();
  for (const auto& share : row[12].cast<std::vector<std::pair<std::string, std::optional<int>>>>())
    record.mainColours.push_back({share.first, share.second, {}});
  for (const auto& count : row[13].cast<std::vector<std::pair<std::string, std::int64_t>>>())
    record.colourCounts.push_back({count.first, count.second});
  if (!row[14].is_none()) {
    record.hasSignature = true;
    record.signatureText = row[14].cast<std::string>();
    record.signatureValues = plm_catalogue::signatureFloats(record.signatureText);
  }
  if (!row[16].is_none()) {
    const std::string magnitudes = row[16].cast<std::string>();
    const std::string coefficients = row[17].cast<std::string>();
    record.hasSearchDescriptor = plm_shapesearch::descriptorFromBlobs(
        magnitudes.data(), magnitudes.size(), coefficients.data(), coefficients.size(), record.searchDescriptor);
  }
  if (row.size() > kOutlineColumn && !row[kOutlineColumn].is_none()) {
    const std::string outline = row[kOutlineColumn].cast<std::string>();
    record.hasOutline = plm_shapesearch::outlineFromBlob(outline.data(), outline.size(), record.outline);
  }
  return record;
}

// Reads one file as `plmimage index` does: its hash first, and only when the
// content (or the settings) changed, the image itself. Needs no store, so it
// runs wherever the file can be read.
py::tuple readRow(const std::string& path, std::int64_t size, std::int64_t modifiedNs,
                  const std::optional<std::string>& storedHash, bool sameSettings, std::int64_t colourKey,
                  std::int64_t signatureKey, const std::string& background, int tolerance,
                  const std::optional<ColourRecordTuples>& table) {
  const plm_toolkit::ColourAnalyser colours = analyserFor(background, tolerance, table);
  plm_catalogue::FileStamp stamp{path, size, modifiedNs};
  ImageRecord record;
  bool restamp = false;
  {
    py::gil_scoped_release release;
    std::string hash;
    std::string error;
    if (!plm_catalogue::contentHashOfFile(path, hash, error)) {
      record.file = stamp;
      record.colourSettingsKey = colourKey;
      record.signatureParametersKey = signatureKey;
      record.error = error;
    } else if (storedHash && *storedHash == hash && sameSettings) {
      restamp = true;
    } else {
      plm_catalogue::ImageAnalyser analyser(colours);
      record = analyser.analyse(stamp, hash, colourKey, signatureKey);
    }
  }
  if (restamp) return py::make_tuple(kRestampRow, fsText(path), size, modifiedNs);
  return rowOf(record);
}

py::tuple storedRow(const ImageRecord& record) {
  py::list mainColours;
  for (const auto& share : record.mainColours) mainColours.append(py::make_tuple(share.name, share.percent));
  py::list counts;
  for (const auto& count : record.colourCounts) counts.append(py::make_tuple(count.name, count.count));
  return py::make_tuple(fsText(record.file.path), record.width, record.height, record.pixels, record.processedPixels,
                        fsText(record.error), mainColours, counts,
                        record.hasSignature ? py::object(py::str(record.signatureText)) : py::object(py::none()));
}

class Catalogue {
 public:
  // A catalogue that is there is opened read-only until something is
  // written: queries then work on a file or folder this process may not
  // write, and never fold a log into the file. A missing one is made.
  explicit Catalogue(const py::handle& path) : _path(pathBytes(path)) {
    struct stat info;
    _readOnly = ::stat(_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    try {
      _store = plm_catalogue::openSqliteCatalogue(_path, _readOnly ? plm_catalogue::CatalogueAccess::kReadOnly
                                                                   : plm_catalogue::CatalogueAccess::kCreateOrUpdate);
    } catch (const CatalogueError& error) {
      throw PathError(error.what(), _path);
    }
  }

  // The keys of the colour options given and of the signature settings in
  // force here, and those signature settings.
  std::tuple<std::int64_t, std::int64_t, ParametersTuple> settings(const std::string& background, int tolerance,
                                                                   const std::optional<ColourRecordTuples>& table) {
    const plm_catalogue::ImageAnalyser probe(analyserFor(background, tolerance, table));
    const plm_catalogue::SignatureParameters parameters = plm_catalogue::signatureParametersInForce();
    return {guarded([&] { return writable().colourSettingsKey(probe.colourSettings()); }),
            guarded([&] { return writable().signatureParametersKey(parameters); }), tupleOf(parameters)};
  }

  // path -> (size, modified_ns, hash, colour_key, signature_key, error); the
  // error is empty for a file that was read
  py::dict storedFiles() {
    py::dict files;
    for (const auto& file : guarded([&] { return store().storedFiles(); }))
      files[fsText(file.file.path)] =
          py::make_tuple(file.file.size, file.file.modifiedNs, file.contentHash, file.colourSettingsKey,
                         file.signatureParametersKey, fsText(file.error));
    return files;
  }

  // One transaction: all the rows are there afterwards, or none.
  void writeRows(const std::vector<py::tuple>& rows, const py::list& removedPaths) {
    std::vector<std::string> removed;
    for (const py::handle& path : removedPaths) removed.push_back(pathBytes(path));
    std::vector<ImageRecord> records;
    std::vector<plm_catalogue::FileStamp> restamps;
    for (const py::tuple& row : rows) {
      if (row[0].cast<std::string>() == kRestampRow)
        restamps.push_back({pathBytes(row[1]), row[2].cast<std::int64_t>(), row[3].cast<std::int64_t>()});
      else
        records.push_back(recordOf(row));
    }
    py::gil_scoped_release release;
    guarded([&] {
      try {
        writable().beginBatch();
        for (const ImageRecord& record : records) store().putImage(record);
        for (const auto& stamp : restamps) store().restamp(stamp);
        for (const std::string& path : removed) store().removeImage(path);
        store().commitBatch();
      } catch (...) {
        // A store let go inside a batch drops it: the catalogue stays as it
        // was before these rows, and the next call opens it afresh.
        _store.reset();
        _sections.reset();
        _store = plm_catalogue::openSqliteCatalogue(_path, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
        throw;
      }
      return 0;
    });
  }

  std::vector<std::string> colourNames() {
    return guarded([&] { return store().colourNames(); });
  }

  // The names as the catalogue spells them, and the matches.
  std::pair<std::vector<std::string>, std::vector<std::pair<std::string, std::vector<int>>>> search(
      const std::vector<std::pair<std::string, int>>& asked, std::size_t top) {
    std::vector<plm_catalogue::ColourCriterion> criteria;
    for (const auto& [name, atLeast] : asked) criteria.push_back({name, atLeast});
    std::string unknown;
    if (!plm_catalogue::resolveColourNames(colourNames(), _path, criteria, unknown))
      throw std::invalid_argument(unknown);
    std::vector<std::string> names;
    for (const auto& criterion : criteria) names.push_back(criterion.name);
    std::vector<std::pair<std::string, std::vector<int>>> found;
    py::gil_scoped_release release;
    for (auto& match : guarded([&] { return store().searchColours(criteria, top); }))
      found.emplace_back(std::move(match.path), std::move(match.shares));
    return {names, found};
  }

  // The query is a path the catalogue holds (its stored search descriptor,
  // and left out of its own ranking) or any section picture: ranked as
  // `plmimage similar --db` ranks it, against the descriptors kept from the
  // last call while the catalogue is unchanged.
  std::vector<std::pair<std::string, double>> similar(const std::string& query, const std::string& queryForm,
                                                      std::size_t top, const std::string& rank) {
    const plm_catalogue::SimilarStage stage = rank == "magnitudes" ? plm_catalogue::SimilarStage::kMagnitudes
                                              : rank == "aligned"  ? plm_catalogue::SimilarStage::kAligned
                                                                   : plm_catalogue::SimilarStage::kContext;
    py::gil_scoped_release release;
    plm_catalogue::SectionQuery section;
    std::string why;
    bool described = false;
    const plm_catalogue::SectionSearch found = guarded([&] {
      described = plm_catalogue::sectionQuery(store(), query, queryForm, section, why);
      plm_catalogue::SectionSearch search = plm_catalogue::rankSections(store(), sections(), section, top, stage);
      if (search.damaged) search = plm_catalogue::rankSections(store(), sections(true), section, top, stage);
      plm_catalogue::namePaths(store(), search.hits);
      return search;
    });
    // A catalogue indexed before search descriptors were kept, or with none
    // this build can use: its signatures.
    if (found.searchable == 0 && found.stale > 0) return similarBySignatures(query, queryForm, top);
    if (!described)
      throw PathError("cannot read image '" + query + "': not a section picture in the catalogue, and " + why, query);
    std::vector<std::pair<std::string, double>> ranking;
    for (const auto& hit : found.hits) ranking.emplace_back(hit.path, hit.distance);
    return ranking;
  }

  std::vector<std::pair<std::string, double>> similarBySignatures(const std::string& query,
                                                                  const std::string& queryForm, std::size_t top) {
    const plm_catalogue::SignatureSearch found =
        guarded([&] { return plm_catalogue::findSimilarBySignatures(store(), query, queryForm, top); });
    switch (found.failure) {
      case plm_catalogue::SignatureSearch::Failure::kUnreadableQuery:
        throw PathError("cannot read image '" + query + "': " + found.reason, query);
      case plm_catalogue::SignatureSearch::Failure::kNoSignatures:
        throw std::invalid_argument("catalogue '" + _path + "' " + found.reason);
      case plm_catalogue::SignatureSearch::Failure::kNone:
        break;
    }
    std::vector<std::pair<std::string, double>> ranking;
    for (const auto& hit : found.hits) ranking.emplace_back(hit.path, hit.distance);
    return ranking;
  }

  // Images as recorded, a page at a time: [(key, row)], a row being
  // (path, width, height, pixels, processed, error, [(name, percent or None)],
  // [(name, count)], signature text or None).
  py::list images(std::int64_t afterKey, std::size_t limit) {
    std::vector<plm_catalogue::StoredImage> found;
    {
      py::gil_scoped_release release;
      found = guarded([&] { return store().storedImages(afterKey, limit); });
    }
    py::list rows;
    for (const plm_catalogue::StoredImage& image : found)
      rows.append(py::make_tuple(image.key, storedRow(image.record)));
    return rows;
  }

  // Paths as os takes them: str (surrogateescape) or bytes.
  py::object image(const py::handle& pathObject) {
    const std::string path = pathBytes(pathObject);
    plm_catalogue::StoredImage found;
    bool held = false;
    {
      py::gil_scoped_release release;
      held = guarded([&] { return store().storedImage(path, found); });
    }
    return held ? py::object(storedRow(found.record)) : py::object(py::none());
  }

  // What `plmimage index` does after its writes (ShapeNeighbours.h).
  void refreshNeighbours() {
    py::gil_scoped_release release;
    guarded([&] {
      plm_catalogue::refreshShapeNeighbours(store());
      return 0;
    });
  }

  std::size_t imageCount() {
    return guarded([&] { return store().imageCount(); });
  }

  void close() {
    const std::lock_guard<std::mutex> lock(_mutex);
    _sections.reset();
    _store.reset();
  }
  const std::string& path() const { return _path; }

 private:
  CatalogueStore& store() {
    if (!_store) throw std::invalid_argument("catalogue '" + _path + "' is closed");
    return *_store;
  }
  // The store opened for writing, from the read-only one the first time.
  CatalogueStore& writable() {
    store();
    if (_readOnly) {
      _sections.reset();
      _store.reset();
      _store = plm_catalogue::openSqliteCatalogue(_path, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
      _readOnly = false;
    }
    return *_store;
  }

  // The search descriptors `similar` ranks (the catalogue's shape store,
  // open), opened again only when the catalogue changed since: written
  // through this store, or committed by another connection or process (the
  // store's revision), or when the store was found damaged (`rebuild`).
  // Called with the lock held, like every use of the store.
  const plm_catalogue::SectionIndex& sections(bool rebuild = false) {
    const std::uint64_t revision = store().revision();
    if (!_sections || revision != _sectionsRevision || rebuild) {
      _sections.reset();
      _sections.emplace(plm_catalogue::readSectionIndex(store(), rebuild));
      _sectionsRevision = revision;
    }
    return *_sections;
  }

  // Every use of the store goes through here, one at a time: Python threads
  // may share the object, and the GIL is released around the store's work.
  // A fault of the catalogue file, named by the store, is the file's.
  template <typename Work>
  auto guarded(Work&& work) -> decltype(work()) {
    const std::lock_guard<std::mutex> lock(_mutex);
    try {
      return work();
    } catch (const CatalogueError& error) {
      throw PathError(error.what(), _path);
    }
  }

  std::string _path;
  std::mutex _mutex;
  std::unique_ptr<CatalogueStore> _store;
  bool _readOnly = false;
  // Belongs to _store: dropped with it.
  std::optional<plm_catalogue::SectionIndex> _sections;
  std::uint64_t _sectionsRevision = 0;
};

}  // namespace

void bindCatalogue(py::module_& module) {
  py::class_<Catalogue>(module, "_Catalogue")
      .def(py::init<const py::handle&>(), py::arg("path"))
      .def("settings", &Catalogue::settings, py::arg("background"), py::arg("tolerance"), py::arg("table"))
      .def("stored_files", &Catalogue::storedFiles)
      .def("write_rows", &Catalogue::writeRows, py::arg("rows"), py::arg("removed"))
      .def("colour_names", &Catalogue::colourNames)
      .def(
          "search",
          [](Catalogue& catalogue, const std::vector<std::pair<std::string, int>>& criteria, std::size_t top) {
            auto [names, found] = catalogue.search(criteria, top);
            return py::make_tuple(py::cast(names), pathPairs(found));
          },
          py::arg("criteria"), py::arg("top"))
      .def(
          "similar",
          [](Catalogue& catalogue, const py::handle& query, const py::handle& queryForm, std::size_t top,
             const std::string& rank) {
            return pathPairs(catalogue.similar(pathBytes(query), pathBytes(queryForm), top, rank));
          },
          py::arg("query"), py::arg("query_form"), py::arg("top"), py::arg("rank"))
      .def("refresh_neighbours", &Catalogue::refreshNeighbours)
      .def("images", &Catalogue::images, py::arg("after_key"), py::arg("limit"))
      .def("image", &Catalogue::image, py::arg("path"))
      .def("image_count", &Catalogue::imageCount)
      .def("close", &Catalogue::close)
      .def_property_readonly("path", &Catalogue::path);
  module.def(
      "read_row",
      [](const py::handle& path, std::int64_t size, std::int64_t modifiedNs,
         const std::optional<std::string>& storedHash, bool sameSettings, std::int64_t colourKey,
         std::int64_t signatureKey, const std::string& background, int tolerance,
         const std::optional<ColourRecordTuples>& table) {
        return readRow(pathBytes(path), size, modifiedNs, storedHash, sameSettings, colourKey, signatureKey, background,
                       tolerance, table);
      },
      py::arg("path"), py::arg("size"), py::arg("modified_ns"), py::arg("stored_hash"), py::arg("same_settings"),
      py::arg("colour_key"), py::arg("signature_key"), py::arg("background"), py::arg("tolerance"), py::arg("table"));
}

}  // namespace plm_python
