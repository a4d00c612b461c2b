// section_image, save_section, is_circle, ring_circles, read_section_text,
// read_section_file and picture_name_allowed: the section renderer
// (toolkit/SectionRenderer.h and the files beside it) for faces that the
// Python side has checked and turned into N x 2 float64 arrays.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "PLMImageProfile.h"
#include "PathError.h"
#include "SectionCircles.h"
#include "SectionDrawing.h"
#include "SectionInput.h"
#include "SectionOutput.h"
#include "SectionRenderer.h"
#include "VyxPolyPolygon2D.h"

namespace plm_python {

namespace py = pybind11;

namespace {

// Carries section faces from Python into the toolkit and its answers back. sectionFaces copies the
// arrays into plain C++ vectors, the toolkit then works on those with the GIL released, and
// facesOf or pybind11's own conversions build the Python results once the GIL is held again.
// Whatever touches a Python object, such as converting a path or allocating an array, has to come
// before the release or after it ends. Failures leave as C++ exceptions: PathError for a file that
// cannot be read or written, std::invalid_argument, which Python sees as ValueError, for bad
// arguments or section text.
constexpr int kChannels = 4;

using plm_toolkit::SectionFace;
using plm_toolkit::SectionRing;

using Ring = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Faces = std::vector<std::vector<Ring>>;

// The arrays' points as the renderer takes them, the closing point that
// repeats the first dropped as the readers drop it; copied with the GIL
// held, so that the rest can go without.
std::vector<SectionFace> sectionFaces(const Faces& faces) {
  std::vector<SectionFace> section;
  section.reserve(faces.size());
  for (const auto& face : faces) {
    // Added even when the face has no rings, so positions in the result match those in the
    // argument; ringCircles relies on that for its answers.
    section.emplace_back();
    for (const Ring& ring : face) {
      // The number of dimensions is tested first because shape(1) throws an error of its own on a
      // one-dimensional array. The reads below trust this check: they take two doubles a row.
      if (ring.ndim() != 2 || ring.shape(1) != 2) throw std::invalid_argument("a ring is an N x 2 array");
      const double* xy = ring.data();
      SectionRing& points = section.back().rings.emplace_back(static_cast<size_t>(ring.shape(0)));
      // Ring is C-ordered double, converted if need be, so rows lie back to back: point 3 is xy[6]
      // and xy[7].
      for (size_t i = 0; i < points.size(); ++i) points[i] = {xy[2 * i], xy[2 * i + 1]};
      plm_toolkit::dropClosingPoint(points);
    }
  }
  return section;
}

py::array_t<std::uint8_t> sectionImage(const Faces& faces, bool yUp) {
  const std::vector<SectionFace> section = sectionFaces(faces);
  PLMImageProfile profile;
  // Allocated while the GIL is held, since this creates a Python object; the drawing below only
  // sees the raw pointer. The shape is rows, columns, then four RGBA bytes a pixel.
  py::array_t<std::uint8_t> picture({profile._Height, profile._Width, kChannels});
  std::uint8_t* bytes = picture.mutable_data();
  {
    py::gil_scoped_release release;
    VyxPolyPolygon2D polygon;
    // The toolkit's flag has the opposite sense: y_up=True arrives as false.
    plm_toolkit::drawFaces(section, !yUp, profile, polygon);
    plm_toolkit::copyRgbaPixels(profile, bytes);
  }
  return picture;
}

void saveSection(const Faces& faces, const py::object& path, bool yUp, bool rgb) {
  const std::string output = pathBytes(path);
  if (output.empty()) throw std::invalid_argument("output path is empty");
  const std::vector<SectionFace> section = sectionFaces(faces);
  // Held to the end of the function, the throw included: PathError carries no Python object, and
  // unwinding takes the GIL back before pybind11 translates it.
  py::gil_scoped_release release;
  // The qualified name selects the toolkit's function; unqualified, it would name this binding.
  const plm_toolkit::PictureWrite written = plm_toolkit::saveSection(section, output, !yUp, rgb);
  // The status also sets the errno Python sees, for instance VyxWriteNoSpace becomes ENOSPC.
  if (!written.ok()) throwWriteFailure(written.status, output);
}

using CircleAnswer = std::optional<std::tuple<double, double, double>>;

CircleAnswer answerOf(const plm_toolkit::CircleAnswer& answer) {
  // An empty optional reaches Python as None.
  if (!answer.circle) return std::nullopt;
  return std::make_tuple(answer.centreX, answer.centreY, answer.radius);
}

// The rule's name and tolerance were checked on the Python side, in its words.
plm_toolkit::CircleRuleChoice circleRule(const std::string& rule, double tolerancePercent) {
  const plm_toolkit::Outcome<plm_toolkit::CircleRuleChoice> choice =
      plm_toolkit::circleRuleNamed(rule, tolerancePercent);
  if (!choice) throw std::invalid_argument(choice.error());
  return choice.value();
}

CircleAnswer isCircle(const Faces& faces, const std::string& rule, double tolerancePercent) {
  // Resolved before the faces are copied, so a refused rule costs no copying.
  const plm_toolkit::CircleRuleChoice choice = circleRule(rule, tolerancePercent);
  const std::vector<SectionFace> section = sectionFaces(faces);
  py::gil_scoped_release release;
  // Safe without the GIL because the answer is a plain C++ tuple; pybind11 converts it after the
  // return.
  return answerOf(plm_toolkit::outlineCircle(section, choice));
}

std::vector<std::vector<CircleAnswer>> ringCircles(const Faces& faces, const std::string& rule,
                                                   double tolerancePercent) {
  const plm_toolkit::CircleRuleChoice choice = circleRule(rule, tolerancePercent);
  const std::vector<SectionFace> section = sectionFaces(faces);
  py::gil_scoped_release release;
  // One list for each face from the start, so a face for which no ring is reported keeps an empty
  // list.
  std::vector<std::vector<CircleAnswer>> answers(section.size());
  // Faces are numbered from 1 here: an answer for face 3 goes to answers[2].
  for (const plm_toolkit::RingCircle& ring : plm_toolkit::ringCircles(section, choice))
    answers[ring.face - 1].push_back(answerOf(ring.answer));
  return answers;
}

// The faces of a section read from WKT or GeoJSON text, as the command reads
// them: lists of rings, each an N x 2 float64 array.
py::list facesOf(const std::vector<SectionFace>& section) {
  // Needs the GIL throughout, as it creates lists and arrays.
  py::list faces;
  for (const SectionFace& face : section) {
    py::list rings;
    for (const SectionRing& ring : face.rings) {
      // Each array has its own memory, filled x then y, so the section may be freed afterwards. A
      // ring of 5 points gives shape (5, 2) and 10 doubles.
      py::array_t<double> points({static_cast<py::ssize_t>(ring.size()), static_cast<py::ssize_t>(2)});
      double* xy = points.mutable_data();
      for (const plm_toolkit::SectionPoint& point : ring) {
        *xy++ = point.x;
        *xy++ = point.y;
      }
      rings.append(points);
    }
    faces.append(rings);
  }
  return faces;
}

// Python reads what the file's byte limit lets through, as it always has:
// the vertex limit is the command's option.
plm_toolkit::SectionLimits textLimits() {
  plm_toolkit::SectionLimits limits;
  // Only the vertex limit is raised; the other limits keep their defaults.
  limits.maxVertices = plm_toolkit::kLargestMaxSectionVertices;
  return limits;
}

py::list readSectionText(const std::string& text) {
  // Starts as an empty section and is declared outside the block, so the outcome outlives the GIL
  // release and can be turned into Python objects.
  plm_toolkit::Outcome<std::vector<SectionFace>> read = std::vector<SectionFace>();
  {
    py::gil_scoped_release release;
    read = plm_toolkit::readSectionWithin(text, "text", textLimits());
  }
  if (!read) throw std::invalid_argument(read.error());
  return facesOf(read.value());
}

py::list readSectionFile(const py::handle& path) {
  const std::string file = pathBytes(path);
  if (file.empty()) throw std::invalid_argument("section path is empty");
  plm_toolkit::Outcome<std::vector<SectionFace>> read = std::vector<SectionFace>();
  {
    py::gil_scoped_release release;
    // The file is read under the default limits; the raised vertex limit applies to the parsing
    // that follows.
    const plm_toolkit::Outcome<std::string> text = plm_toolkit::readSectionFileText(file, plm_toolkit::SectionLimits());
    // With no errno given, PathError defaults to kReadFailure, which leaves the cause to be found
    // when the error is raised.
    if (!text) throw PathError("cannot read section '" + file + "': " + text.error(), file);
    read = plm_toolkit::readSectionWithin(text.value(), file, textLimits());
  }
  // The file was read but its content refused, hence a ValueError and not a FileError.
  if (!read) throw std::invalid_argument(read.error());
  return facesOf(read.value());
}

bool pictureNameAllowed(const py::handle& path) { return plm_toolkit::isPictureName(pathBytes(path)); }

}  // namespace

// No argument has a default here, so the calling package has to pass every one.
void bindSections(py::module_& module) {
  module.def("section_image", &sectionImage, py::arg("faces"), py::arg("y_up"));
  module.def("save_section", &saveSection, py::arg("faces"), py::arg("path"), py::arg("y_up"), py::arg("rgb"));
  module.def("is_circle", &isCircle, py::arg("faces"), py::arg("rule"), py::arg("tolerance"));
  module.def("ring_circles", &ringCircles, py::arg("faces"), py::arg("rule"), py::arg("tolerance"));
  module.def("circle_tolerance_allowed", &plm_toolkit::isCircleTolerance, py::arg("percent"));
  module.attr("CIRCLE_RULES") = py::make_tuple(plm_toolkit::kFitCircleRule, plm_toolkit::kLetterCircleRule);
  module.def("read_section_text", &readSectionText, py::arg("text"));
  module.def("read_section_file", &readSectionFile, py::arg("path"));
  module.def("picture_name_allowed", &pictureNameAllowed, py::arg("path"));
}

}  // namespace plm_python
