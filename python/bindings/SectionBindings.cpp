// section_image, save_section, is_circle and ring_circles: a profile drawn
// from faces that the Python side has checked and turned into N x 2 float64
// arrays.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "PLMCircleFit.h"
#include "PLMImageProfile.h"
#include "PathError.h"
#include "PolygonReader.h"
#include "VyxPixelImage.h"
#include "VyxPolyPolygon2D.h"

namespace plm_python {

namespace py = pybind11;

namespace {

constexpr int kChannels = 4;

using Ring = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Faces = std::vector<std::vector<Ring>>;

// A ring's points where they lie, so the polygon can be built without the GIL.
struct RingView {
  const double* xy;
  size_t points;
};

std::vector<std::vector<RingView>> viewsOf(const Faces& faces) {
  std::vector<std::vector<RingView>> views;
  for (const auto& face : faces) {
    views.emplace_back();
    for (const Ring& ring : face) views.back().push_back({ring.data(), static_cast<size_t>(ring.shape(0))});
  }
  return views;
}

// Each face's first ring is its outline, later rings its holes. A last point
// repeating the first is dropped: loops close by themselves.
void buildPolygon(const std::vector<std::vector<RingView>>& faces, VyxPolyPolygon2D& polygon) {
  for (const auto& face : faces) {
    VyxPolyFace2D* polyFace = polygon.AddFace();
    for (const RingView& ring : face) {
      size_t points = ring.points;
      if (points >= 2 && ring.xy[0] == ring.xy[2 * (points - 1)] && ring.xy[1] == ring.xy[2 * (points - 1) + 1])
        --points;
      VyxPolyLoop2D* loop = polygon.AddLoop(polyFace);
      for (size_t i = 0; i < points; ++i) polygon.AddVertex(loop, VyxMathPoint2D(ring.xy[2 * i], ring.xy[2 * i + 1]));
    }
  }
}

void render(const VyxPolyPolygon2D& polygon, PLMImageProfile& profile) {
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
}

// The raster's rows are top-down in the polygon's y; data whose y grows
// upwards shows the right way up with the rows reversed.
void flipRows(PLMImageProfile& profile) {
  for (int top = 0, bottom = profile._Height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(profile._Pixels + top * profile._Width, profile._Pixels + (top + 1) * profile._Width,
                     profile._Pixels + bottom * profile._Width);
}

py::array_t<std::uint8_t> sectionImage(const Faces& faces, bool yUp) {
  const auto views = viewsOf(faces);
  PLMImageProfile profile;
  py::array_t<std::uint8_t> picture({profile._Height, profile._Width, kChannels});
  std::uint8_t* bytes = picture.mutable_data();
  {
    py::gil_scoped_release release;
    VyxPolyPolygon2D polygon;
    buildPolygon(views, polygon);
    render(polygon, profile);
    if (yUp) flipRows(profile);
    // Colour words are 0xAABBGGRR: red in the low byte, whatever the byte order.
    const int words = profile._Width * profile._Height;
    for (int i = 0; i < words; ++i) {
      const unsigned int word = profile._Pixels[i];
      for (int channel = 0; channel < kChannels; ++channel)
        bytes[i * kChannels + channel] = static_cast<std::uint8_t>(word >> (8 * channel));
    }
  }
  return picture;
}

void saveSection(const Faces& faces, const py::object& path, bool yUp, bool rgb) {
  const std::string output = pathBytes(path);
  if (output.empty()) throw std::invalid_argument("output path is empty");
  const auto views = viewsOf(faces);
  py::gil_scoped_release release;
  VyxPolyPolygon2D polygon;
  buildPolygon(views, polygon);
  PLMImageProfile profile;
  render(polygon, profile);
  if (yUp) flipRows(profile);
  const int status = profile.save(VyxUnicodeString(output.c_str()), rgb ? PLM_SAVE_RGB : PLM_SAVE_RGBA);
  if (status != VyxWriteOK) throwWriteFailure(status, output);
}

using CircleAnswer = std::optional<std::tuple<double, double, double>>;

// The library's rule reads the first loop of the polygon's first face.
CircleAnswer letterAnswer(const VyxPolyPolygon2D& polygon) {
  const PLMImageProfile profile;
  VyxMathPoint2D centre;
  double radius = 0.0;
  if (!profile.isItACircle(polygon, centre, radius)) return std::nullopt;
  return std::make_tuple(centre.x, centre.y, radius);
}

CircleAnswer ringAnswer(const RingView& ring, bool letter, double tolerance) {
  if (letter) {
    VyxPolyPolygon2D polygon;
    buildPolygon({{ring}}, polygon);
    return letterAnswer(polygon);
  }
  // Two doubles a point, x then y: the layout of VyxMathPoint2D's members.
  std::vector<VyxMathPoint2D> points(ring.points);
  for (size_t i = 0; i < ring.points; ++i) points[i] = VyxMathPoint2D(ring.xy[2 * i], ring.xy[2 * i + 1]);
  const PLMCircleFit fit = PLMFitCircle(points.data(), points.size(), tolerance);
  if (!fit.circle) return std::nullopt;
  return std::make_tuple(fit.centre.x, fit.centre.y, fit.radius);
}

CircleAnswer isCircle(const Faces& faces, bool letter, double tolerance) {
  const auto views = viewsOf(faces);
  py::gil_scoped_release release;
  if (views.empty() || views[0].empty()) return std::nullopt;
  return ringAnswer(views[0][0], letter, tolerance);
}

std::vector<std::vector<CircleAnswer>> ringCircles(const Faces& faces, bool letter, double tolerance) {
  const auto views = viewsOf(faces);
  py::gil_scoped_release release;
  std::vector<std::vector<CircleAnswer>> answers;
  for (const auto& face : views) {
    answers.emplace_back();
    for (const RingView& ring : face) answers.back().push_back(ringAnswer(ring, letter, tolerance));
  }
  return answers;
}

// The faces of a section read from WKT or GeoJSON text, as the command reads
// them: lists of rings, each an N x 2 float64 array.
py::list facesOf(const plm_toolkit::SectionReadResult& read) {
  py::list faces;
  for (const plm_toolkit::SectionFace& face : read.faces) {
    py::list rings;
    for (const plm_toolkit::SectionRing& ring : face.rings) {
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

// "where:line:column: why", the command's words for a text that is no section.
[[noreturn]] void refuseText(const std::string& where, const plm_toolkit::ReadFailure& failure) {
  throw std::invalid_argument(where + ":" + std::to_string(failure.line) + ":" + std::to_string(failure.column) + ": " +
                              failure.message);
}

py::list readSectionText(const std::string& text) {
  plm_toolkit::SectionReadResult read;
  {
    py::gil_scoped_release release;
    read = plm_toolkit::readSection(text);
  }
  if (!read.ok) refuseText("text", read.failure);
  return facesOf(read);
}

py::list readSectionFile(const py::handle& path) {
  const std::string file = pathBytes(path);
  if (file.empty()) throw std::invalid_argument("section path is empty");
  std::string text;
  std::string error;
  plm_toolkit::SectionReadResult read;
  {
    py::gil_scoped_release release;
    if (!plm_toolkit::readSectionFile(file, text, error))
      throw PathError("cannot read section '" + file + "': " + error, file);
    read = plm_toolkit::readSection(text);
  }
  if (!read.ok) refuseText(file, read.failure);
  return facesOf(read);
}

}  // namespace

void bindSections(py::module_& module) {
  module.def("section_image", &sectionImage, py::arg("faces"), py::arg("y_up"));
  module.def("save_section", &saveSection, py::arg("faces"), py::arg("path"), py::arg("y_up"), py::arg("rgb"));
  module.def("is_circle", &isCircle, py::arg("faces"), py::arg("letter"), py::arg("tolerance"));
  module.def("ring_circles", &ringCircles, py::arg("faces"), py::arg("letter"), py::arg("tolerance"));
  module.def("read_section_text", &readSectionText, py::arg("text"));
  module.def("read_section_file", &readSectionFile, py::arg("path"));
}

}  // namespace plm_python
