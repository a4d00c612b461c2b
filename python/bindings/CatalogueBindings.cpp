// plmimage.Catalogue underneath: the catalogue store, the indexing plan
// (catalogue/IndexPlan.h) and the rows of files read for it, which travel
// (to a Dask worker and back) as picklable objects. The package only
// distributes the reads (plmimage/_indexing.py, plmimage/dask.py).
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "CatalogueError.h"
#include "CataloguePaths.h"
#include "CatalogueQueries.h"
#include "CatalogueStore.h"
#include "CatalogueWalk.h"
#include "ColourArguments.h"
#include "DescriptorBlob.h"
#include "ImageAnalysis.h"
#include "IndexPlan.h"
#include "IndexRow.h"
#include "OutlineBlob.h"
#include "PathError.h"
#include "SectionSearch.h"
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
using plm_catalogue::IndexRow;
using plm_catalogue::IndexWork;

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

template <typename Value>
Value item(const py::dict& state, const char* name) {
  if (!state.contains(name)) throw std::invalid_argument(std::string("a pickled row without its '") + name + "'");
  return state[name].cast<Value>();
}

py::bytes bytesOf(const std::string& text) { return py::bytes(text); }

// ---- work items and rows, as they are pickled: fields by name --------

py::dict stateOf(const IndexWork& work) {
  py::dict state;
  state["path"] = bytesOf(work.stamp.path);
  state["size"] = work.stamp.size;
  state["modified_ns"] = work.stamp.modifiedNs;
  state["stored_hash"] = bytesOf(work.storedHash);
  state["recorded_unreadable"] = work.recordedUnreadable;
  state["colour_key"] = work.colourSettingsKey;
  state["signature_key"] = work.signatureParametersKey;
  return state;
}

IndexWork workOf(const py::dict& state) {
  IndexWork work;
  work.stamp.path = item<std::string>(state, "path");
  work.stamp.size = item<std::int64_t>(state, "size");
  work.stamp.modifiedNs = item<std::int64_t>(state, "modified_ns");
  work.storedHash = item<std::string>(state, "stored_hash");
  work.recordedUnreadable = item<bool>(state, "recorded_unreadable");
  work.colourSettingsKey = item<std::int64_t>(state, "colour_key");
  work.signatureParametersKey = item<std::int64_t>(state, "signature_key");
  return work;
}

py::dict stateOf(const IndexRow& row) {
  const ImageRecord& record = row.record;
  py::dict state;
  state["kind"] = static_cast<int>(row.kind);
  state["path"] = bytesOf(row.stamp.path);
  state["size"] = row.stamp.size;
  state["modified_ns"] = row.stamp.modifiedNs;
  state["parameters"] =
      py::make_tuple(row.parameters.radialOrder, row.parameters.angularOrder, row.parameters.orderExponent);
  state["hash"] = bytesOf(record.contentHash);
  state["colour_key"] = record.colourSettingsKey;
  state["signature_key"] = record.signatureParametersKey;
  state["error"] = bytesOf(record.error);
  state["width"] = record.width;
  state["height"] = record.height;
  state["pixels"] = record.pixels;
  state["processed_pixels"] = record.processedPixels;
  py::list mainColours;
  for (const auto& share : record.mainColours) mainColours.append(py::make_tuple(share.name, share.percent));
  state["main_colours"] = mainColours;
  py::list counts;
  for (const auto& count : record.colourCounts) counts.append(py::make_tuple(count.name, count.count));
  state["colour_counts"] = counts;
  state["signature"] = record.hasSignature ? py::object(bytesOf(record.signatureText)) : py::none();
  state["magnitudes"] = record.hasSearchDescriptor
                            ? py::object(bytesOf(plm_shapesearch::magnitudesBlob(record.searchDescriptor)))
                            : py::none();
  state["coefficients"] = record.hasSearchDescriptor
                              ? py::object(bytesOf(plm_shapesearch::coefficientsBlob(record.searchDescriptor)))
                              : py::none();
  state["outline"] = record.hasOutline ? py::object(bytesOf(plm_shapesearch::outlineBlob(record.outline))) : py::none();
  return state;
}

IndexRow rowOf(const py::dict& state) {
  IndexRow row;
  const int kind = item<int>(state, "kind");
  if (kind < 0 || kind > static_cast<int>(IndexRow::Kind::kRecorded))
    throw std::invalid_argument("a pickled row of no known kind");
  row.kind = static_cast<IndexRow::Kind>(kind);
  row.stamp = {item<std::string>(state, "path"), item<std::int64_t>(state, "size"),
               item<std::int64_t>(state, "modified_ns")};
  const auto parameters = item<std::tuple<int, int, float>>(state, "parameters");
  row.parameters = {std::get<0>(parameters), std::get<1>(parameters), std::get<2>(parameters)};
  ImageRecord& record = row.record;
  if (row.kind == IndexRow::Kind::kRecord) record.file = row.stamp;
  record.contentHash = item<std::string>(state, "hash");
  record.colourSettingsKey = item<std::int64_t>(state, "colour_key");
  record.signatureParametersKey = item<std::int64_t>(state, "signature_key");
  record.error = item<std::string>(state, "error");
  record.width = item<int>(state, "width");
  record.height = item<int>(state, "height");
  record.pixels = item<int>(state, "pixels");
  record.processedPixels = item<int>(state, "processed_pixels");
  for (const auto& [name, percent] :
       item<std::vector<std::pair<std::string, std::optional<int>>>>(state, "main_colours"))
    record.mainColours.push_back({name, percent, {}});
  for (const auto& [name, count] : item<std::vector<std::pair<std::string, std::int64_t>>>(state, "colour_counts"))
    record.colourCounts.push_back({name, count});
  if (const auto signature = item<std::optional<std::string>>(state, "signature")) {
    record.hasSignature = true;
    record.signatureText = *signature;
    record.signatureValues = plm_catalogue::signatureFloats(record.signatureText);
  }
  const auto magnitudes = item<std::optional<std::string>>(state, "magnitudes");
  const auto coefficients = item<std::optional<std::string>>(state, "coefficients");
  if (magnitudes && coefficients)
    record.hasSearchDescriptor = plm_shapesearch::descriptorFromBlobs(
        magnitudes->data(), magnitudes->size(), coefficients->data(), coefficients->size(), record.searchDescriptor);
  if (const auto outline = item<std::optional<std::string>>(state, "outline"))
    record.hasOutline = plm_shapesearch::outlineFromBlob(outline->data(), outline->size(), record.outline);
  return row;
}

const char* kindName(IndexRow::Kind kind) {
  switch (kind) {
    case IndexRow::Kind::kRecord:
      return "record";
    case IndexRow::Kind::kRestamp:
      return "restamp";
    case IndexRow::Kind::kRecorded:
      return "recorded";
  }
  return "";
}

// The rows of some files, read here with the colour options given; a file
// whose reading throws (no memory) gets a row with its error, as the
// command's parallel map gives it.
std::vector<IndexRow> readRows(const std::vector<IndexWork>& work, const std::string& background, int tolerance,
                               const std::optional<ColourRecordTuples>& table) {
  const plm_toolkit::ColourAnalyser colours = analyserFor(background, tolerance, table);
  py::gil_scoped_release release;
  plm_catalogue::ImageAnalyser analyser(colours);
  std::vector<IndexRow> rows;
  rows.reserve(work.size());
  for (const IndexWork& item : work) {
    try {
      rows.push_back(plm_catalogue::readIndexRow(item, analyser));
    } catch (const std::bad_alloc&) {
      rows.push_back(plm_catalogue::failedIndexRow(item, "out of memory"));
    } catch (const std::exception& error) {
      rows.push_back(plm_catalogue::failedIndexRow(item, error.what()));
    }
  }
  return rows;
}

// An image as the catalogue holds it, by field, for plmimage.CatalogueImage;
// `key` orders the pages of Catalogue.images.
py::dict storedRow(const ImageRecord& record, std::int64_t key = 0) {
  py::list mainColours;
  for (const auto& share : record.mainColours) mainColours.append(py::make_tuple(share.name, share.percent));
  py::list counts;
  for (const auto& count : record.colourCounts) counts.append(py::make_tuple(count.name, count.count));
  py::dict row;
  row["key"] = key;
  row["path"] = fsText(record.file.path);
  row["width"] = record.width;
  row["height"] = record.height;
  row["pixels"] = record.pixels;
  row["processed_pixels"] = record.processedPixels;
  row["error"] = fsText(record.error);
  row["main_colours"] = mainColours;
  row["colour_counts"] = counts;
  row["signature"] = record.hasSignature ? py::object(py::str(record.signatureText)) : py::object(py::none());
  return row;
}

class Catalogue;

// One indexing run of a catalogue (IndexPlan.h), from the package's side:
// its work items, the rows as they come back, the summary.
struct IndexRun {
  py::object owner;  // the Catalogue, kept alive while the run is
  Catalogue* catalogue = nullptr;
  // The store the plan writes, kept even if the catalogue opens another.
  std::shared_ptr<CatalogueStore> store;
  std::unique_ptr<plm_catalogue::IndexPlan> plan;
};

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

  // The files of `paths` compared with the catalogue, for the colour
  // options given.
  void planIndex(IndexRun& run, const std::vector<std::string>& paths, bool prune,
                 const plm_toolkit::ColourAnalyser& colours) {
    py::gil_scoped_release release;
    guarded([&] {
      run.store = writableShared();
      run.plan = std::make_unique<plm_catalogue::IndexPlan>(
          *run.store, plm_catalogue::walkCatalogueInputs(paths, _path), prune, colours);
      return 0;
    });
  }

  void addRows(IndexRun& run, std::vector<IndexRow>& rows) {
    py::gil_scoped_release release;
    writing(run, [&] {
      for (IndexRow& row : rows) run.plan->take(std::move(row));
    });
  }

  void flushIndex(IndexRun& run) {
    py::gil_scoped_release release;
    writing(run, [&] { run.plan->flush(); });
  }

  plm_catalogue::IndexSummary finishIndex(IndexRun& run) {
    py::gil_scoped_release release;
    plm_catalogue::IndexSummary summary;
    writing(run, [&] { summary = run.plan->finish(); });
    run.plan.reset();
    run.store.reset();
    return summary;
  }

  std::vector<std::string> colourNames() {
    return guarded([&] { return store().colourNames(); });
  }

  // The names as the catalogue spells them, and the matches.
  std::pair<std::vector<std::string>, std::vector<std::pair<std::string, std::vector<int>>>> search(
      const std::vector<std::pair<std::string, int>>& asked, std::size_t top) {
    std::vector<plm_catalogue::ColourCriterion> criteria;
    for (const auto& [name, atLeast] : asked) criteria.push_back({name, atLeast});
    py::gil_scoped_release release;
    plm_toolkit::Outcome<plm_catalogue::ColourSearch> found =
        guarded([&] { return plm_catalogue::searchCatalogue(store(), _path, std::move(criteria), top); });
    if (!found) throw std::invalid_argument(found.error());
    std::vector<std::string> names;
    for (const auto& criterion : found.value().criteria) names.push_back(criterion.name);
    std::vector<std::pair<std::string, std::vector<int>>> matches;
    for (auto& match : found.value().matches) matches.emplace_back(std::move(match.path), std::move(match.shares));
    return {names, matches};
  }

  // The query is a path the catalogue holds (its stored search descriptor,
  // and left out of its own ranking) or any section picture: ranked as
  // `plmimage similar --db` ranks it, against the descriptors kept from the
  // last call while the catalogue is unchanged.
  std::vector<std::pair<std::string, double>> similar(const std::string& query, std::size_t top,
                                                      const std::string& rank) {
    const plm_catalogue::SimilarStage stage = rank == "magnitudes" ? plm_catalogue::SimilarStage::kMagnitudes
                                              : rank == "aligned"  ? plm_catalogue::SimilarStage::kAligned
                                                                   : plm_catalogue::SimilarStage::kContext;
    py::gil_scoped_release release;
    const plm_catalogue::SimilarInCatalogue found = guarded([&] {
      return plm_catalogue::findSimilarInCatalogue(
          store(), query, plm_catalogue::catalogueForm(query), top, stage,
          [this](bool rebuild) -> const plm_catalogue::SectionIndex& { return sections(rebuild); });
    });
    const std::vector<plm_catalogue::SimilarHit>* hits = &found.sections.hits;
    if (found.bySignatures) {
      switch (found.signatures.failure) {
        case plm_catalogue::SignatureSearch::Failure::kUnreadableQuery:
          throw PathError("cannot read image '" + query + "': " + found.signatures.reason, query);
        case plm_catalogue::SignatureSearch::Failure::kNoSignatures:
          throw std::invalid_argument("catalogue '" + _path + "' " + found.signatures.reason);
        case plm_catalogue::SignatureSearch::Failure::kNone:
          break;
      }
      hits = &found.signatures.hits;
    } else if (!found.described) {
      throw PathError("cannot read image '" + query + "': not a section picture in the catalogue, and " + found.why,
                      query);
    }
    std::vector<std::pair<std::string, double>> ranking;
    for (const auto& hit : *hits) ranking.emplace_back(hit.path, hit.distance);
    return ranking;
  }

  // Images as recorded, a page at a time, by key (storedRow).
  py::list images(std::int64_t afterKey, std::size_t limit) {
    std::vector<plm_catalogue::StoredImage> found;
    {
      py::gil_scoped_release release;
      found = guarded([&] { return store().storedImages(afterKey, limit); });
    }
    py::list rows;
    for (const plm_catalogue::StoredImage& image : found) rows.append(storedRow(image.record, image.key));
    return rows;
  }

  // Paths as os takes them: str (surrogateescape) or bytes, in catalogue form or not.
  py::object image(const py::handle& pathObject) {
    const std::string path = plm_catalogue::catalogueForm(pathBytes(pathObject));
    plm_catalogue::StoredImage found;
    bool held = false;
    {
      py::gil_scoped_release release;
      held = guarded([&] { return store().storedImage(path, found); });
    }
    return held ? py::object(storedRow(found.record)) : py::object(py::none());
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
  std::shared_ptr<CatalogueStore> writableShared() {
    store();
    if (_readOnly) {
      _sections.reset();
      _store.reset();
      _store = plm_catalogue::openSqliteCatalogue(_path, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
      _readOnly = false;
    }
    return _store;
  }

  // A write of the run's plan. One that fails leaves its batch open in the
  // store: the store is let go (which drops the batch, so the catalogue
  // stays as it was before those rows) and the next call opens it afresh;
  // the run is over.
  template <typename Work>
  void writing(IndexRun& run, Work&& work) {
    guarded([&] {
      if (!run.plan) throw std::invalid_argument("this indexing run of catalogue '" + _path + "' is over");
      try {
        work();
      } catch (...) {
        run.plan.reset();
        const bool same = run.store == _store;
        run.store.reset();
        if (same) {
          _sections.reset();
          _store.reset();
          _store = plm_catalogue::openSqliteCatalogue(_path, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
        }
        throw;
      }
      return 0;
    });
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
  std::shared_ptr<CatalogueStore> _store;
  bool _readOnly = false;
  // Belongs to _store: dropped with it.
  std::optional<plm_catalogue::SectionIndex> _sections;
  std::uint64_t _sectionsRevision = 0;
};

// The summary's fields, for plmimage.IndexSummary; failures as (path, why).
py::dict summaryFields(const plm_catalogue::IndexSummary& summary) {
  py::list failures;
  for (const plm_catalogue::IndexFailure& failure : summary.failures)
    failures.append(py::make_tuple(fsText(failure.path), fsText(failure.kind == plm_catalogue::IndexFailure::Kind::kKept
                                                                    ? "kept in the catalogue: " + failure.why
                                                                    : failure.why)));
  py::dict fields;
  fields["read"] = summary.read;
  fields["unchanged"] = summary.unchanged;
  fields["unreadable"] = summary.unreadable;
  fields["removed"] = summary.removed;
  fields["files"] = summary.files;
  fields["failures"] = failures;
  return fields;
}

}  // namespace

void bindCatalogue(py::module_& module) {
  py::class_<IndexWork>(module, "IndexWork", "One file for an indexing run to read (picklable)")
      .def_property_readonly("path", [](const IndexWork& work) { return fsText(work.stamp.path); })
      .def_property_readonly("size", [](const IndexWork& work) { return work.stamp.size; })
      .def_property_readonly("modified_ns", [](const IndexWork& work) { return work.stamp.modifiedNs; })
      .def("failed", &plm_catalogue::failedIndexRow, py::arg("why"),
           "The row of this file when its reading failed outright (a lost worker)")
      .def(py::pickle([](const IndexWork& work) { return stateOf(work); },
                      [](const py::dict& state) { return workOf(state); }));
  py::class_<IndexRow>(module, "IndexRow", "What reading one file gave, to be written into the catalogue (picklable)")
      .def_property_readonly("kind", [](const IndexRow& row) { return kindName(row.kind); })
      .def_property_readonly("path", [](const IndexRow& row) { return fsText(row.path()); })
      .def_property_readonly("error", [](const IndexRow& row) { return fsText(row.error()); })
      .def(py::pickle([](const IndexRow& row) { return stateOf(row); },
                      [](const py::dict& state) { return rowOf(state); }));
  module.def(
      "read_index_rows",
      [](const std::vector<IndexWork>& work, const std::string& background, int tolerance,
         const std::optional<ColourRecordTuples>& table) { return readRows(work, background, tolerance, table); },
      py::arg("work"), py::arg("background"), py::arg("tolerance"), py::arg("table"));
  module.def(
      "catalogue_form", [](const py::handle& path) { return fsText(plm_catalogue::catalogueForm(pathBytes(path))); },
      py::arg("path"), "A path as the catalogue keeps it: absolute and lexically normal, links left as named");

  py::class_<IndexRun>(module, "_IndexRun")
      .def_property_readonly("work",
                             [](const IndexRun& run) {
                               if (!run.plan) throw std::invalid_argument("this indexing run is over");
                               return run.plan->work();
                             })
      .def(
          "add_rows", [](IndexRun& run, std::vector<IndexRow> rows) { run.catalogue->addRows(run, rows); },
          py::arg("rows"))
      .def("flush", [](IndexRun& run) { run.catalogue->flushIndex(run); })
      .def("finish", [](IndexRun& run) { return summaryFields(run.catalogue->finishIndex(run)); });

  py::class_<Catalogue>(module, "_Catalogue")
      .def(py::init<const py::handle&>(), py::arg("path"))
      .def(
          "plan_index",
          [](py::object self, const std::vector<py::object>& paths, bool prune, const std::string& background,
             int tolerance, const std::optional<ColourRecordTuples>& table) {
            const plm_toolkit::ColourAnalyser colours = analyserFor(background, tolerance, table);
            std::vector<std::string> named;
            for (const py::object& path : paths) named.push_back(pathBytes(path));
            auto run = std::make_unique<IndexRun>();
            run->owner = self;
            run->catalogue = &self.cast<Catalogue&>();
            run->catalogue->planIndex(*run, named, prune, colours);
            return run;
          },
          py::arg("paths"), py::arg("prune"), py::arg("background"), py::arg("tolerance"), py::arg("table"))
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
          [](Catalogue& catalogue, const py::handle& query, std::size_t top, const std::string& rank) {
            return pathPairs(catalogue.similar(pathBytes(query), top, rank));
          },
          py::arg("query"), py::arg("top"), py::arg("rank"))
      .def("images", &Catalogue::images, py::arg("after_key"), py::arg("limit"))
      .def("image", &Catalogue::image, py::arg("path"))
      .def("image_count", &Catalogue::imageCount)
      .def("close", &Catalogue::close)
      .def_property_readonly("path", &Catalogue::path);
}

}  // namespace plm_python
