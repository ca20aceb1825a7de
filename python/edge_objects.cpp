/*
 * Carries edges between Python and the library, with edge stream bytes as the route in both for
 * lending and for files. EdgeValues copies a Python sequence into Edge values and EdgeStream
 * serialises them; LendEdges then has the library parse those bytes into an owner's list, while
 * WriteEdges stages them to a file. In the other direction ReadEdges parses a file into a
 * temporary owner, and EdgeCopies turns its list into independent Python objects. Python objects
 * are touched only while the GIL is held, so conversions finish before a released block begins or
 * start after it ends.
 */
#include "edge_objects.h"

#include <pybind11/numpy.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "edge_stream_writer.h"
#include "io/image_io_error.h"
#include "output_set.h"

namespace inktrap::python {

namespace {

constexpr const char* kEdgeDoc =
    R"(A boundary polyline with the trap laid along it: a copy of one of the library's edges.

Edge(points) makes one from an (n, 2) array of (x, y) raster coordinates, n >= 2; a closed outline
repeats its first point at the end. break_edges, manual_trap and read_edges return them; manual_trap
and break_edges take them back. Changing a copy changes nothing in the library.

points      numpy.ndarray of float64, shape (n, 2): a copy; assign a new array to change the points.
bounds      (left, top, right, bottom), the pixels the points lie in.
is_new      1 for an edge the last extraction made, 0 for one kept from before.
trap_mode   0 none, 1 an ordinary trap, 2 a hold-back.
trap_width, trap_direction (0 none, 1 positive side, 2 negative side, 3 centred),
previous_width, previous_direction, ink_threshold, normal_tag, holdback_tag, holdback_ink: as the
trap record of the edge stream stores them; ink_table: bytes, per channel 0 no decision, 1 the
negative side holds more of the ink, 2 the positive side does.)";

// Pixels the points lie in; raster coordinates are never negative, so truncating is flooring.
void SetBounds(Edge& edge) {
  // Starting from the opposite extremes lets the first point replace all four values. There must
  // be at least one point, or the casts below would receive values that int32_t cannot hold;
  // SetPoints guarantees two.
  double left = std::numeric_limits<double>::max();
  double top = left;
  double right = std::numeric_limits<double>::lowest();
  double bottom = right;
  for (const EdgePoint& point : edge.points) {
    left = std::min(left, point.x);
    top = std::min(top, point.y);
    right = std::max(right, point.x);
    bottom = std::max(bottom, point.y);
  }
  // The bounds name pixels, with right and bottom included: points (1.5, 2.9) and (4.2, 0.3) give
  // left 1, top 0, right 4, bottom 2.
  edge.left = static_cast<int32_t>(left);
  edge.top = static_cast<int32_t>(top);
  edge.right = static_cast<int32_t>(right);
  edge.bottom = static_cast<int32_t>(bottom);
}

// Replaces the points and bounds and leaves the trap record as it is. All checks run before the
// edge is touched, so a refused assignment from Python keeps the old points.
void SetPoints(Edge& edge, const py::handle& object, const std::string& origin) {
  // Null for anything numpy cannot read as numbers.
  const auto points = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(object);
  // The conversion accepts integer arrays and packs strided views into a contiguous copy; when it
  // fails, numpy's own error is cleared and this ValueError takes its place. ndim is tested first
  // because shape(1) does not exist on a one-dimensional array.
  if (!points || points.ndim() != 2 || points.shape(1) != 2 || points.shape(0) < 2)
    throw py::value_error(origin + ": expected points as an array of shape (n, 2), n >= 2");
  const double* xy = points.data();
  const auto count = static_cast<size_t>(points.shape(0));
  // Coordinates the raster can hold: an edge far outside it would only waste the library's work.
  constexpr double kLimit = std::numeric_limits<int32_t>::max();
  // Row-major layout puts x and y alternately, so 2 * count values cover the array. The upper
  // limit is exclusive, which keeps the int32_t casts in SetBounds in range: 2147483646.5 passes
  // and truncates to 2147483646, while 2147483647 is refused.
  if (!std::all_of(xy, xy + 2 * count, [](double v) { return std::isfinite(v) && v >= 0 && v < kLimit; }))
    throw py::value_error(origin + ": points must be finite raster coordinates, 0 or more");
  std::vector<EdgePoint> copied(count);
  for (size_t i = 0; i < count; ++i)
    copied[i] = {xy[2 * i], xy[2 * i + 1]};
  // The bounds are derived from the points, so both change together and in this order.
  edge.points = std::move(copied);
  SetBounds(edge);
}

py::array_t<double> Points(const Edge& edge) {
  // Each read of the property builds a new array. Writing to an element of it does not reach the
  // edge; only assigning a whole array does, through SetPoints.
  py::array_t<double> points({static_cast<py::ssize_t>(edge.points.size()), py::ssize_t{2}});
  double* xy = points.mutable_data();
  for (const EdgePoint& point : edge.points) {
    *xy++ = point.x;
    *xy++ = point.y;
  }
  return points;
}

std::vector<Edge> EdgeValues(const py::handle& edges, const std::string& origin) {
  // A str is itself a sequence, so it is excluded by name. A single (n, 2) array also gets past
  // this test, but its rows are one-dimensional and SetPoints then refuses the first one as item
  // [0].
  if (!py::isinstance<py::sequence>(edges) || py::isinstance<py::str>(edges))
    throw py::type_error(origin + ": expected a list of Edge objects or (n, 2) arrays of points");
  std::vector<Edge> values;
  size_t index = 0;
  for (const py::handle item : edges) {
    const std::string where = origin + "[" + std::to_string(index++) + "]";
    if (py::isinstance<Edge>(item)) {
      // An Edge is copied with its trap record, whereas an array below starts from a default Edge
      // and supplies only points and bounds.
      values.push_back(item.cast<const Edge&>());
    } else if (py::isinstance<py::array>(item)) {
      // The reference stays valid because nothing else is appended before SetPoints has finished
      // with it.
      Edge& edge = values.emplace_back();
      SetPoints(edge, item, where);
    } else {
      throw py::type_error(where + ": expected an Edge or an (n, 2) array of points");
    }
  }
  return values;
}

std::vector<uint8_t> EdgeStream(const std::vector<Edge>& edges) {
  // The list only borrows the elements of `edges`, so that vector must not grow or go away while
  // the list is in use. EdgeList takes non-const pointers, hence the cast.
  EdgeList pointers;
  for (const Edge& edge : edges)
    pointers.push_back(const_cast<Edge*>(&edge));
  return host::WriteEdgeStream(pointers);
}

py::list ReadEdges(const std::filesystem::path& file) {
  // Declared outside the released block because the parsed edges are still needed once the GIL is
  // back.
  cli::EdgeListOwner owner;
  {
    const py::gil_scoped_release released;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) host::ThrowImageIoError(file, "cannot open the file");
    const std::vector<char> bytes{std::istreambuf_iterator<char>(stream), {}};
    if (stream.bad()) host::ThrowImageIoError(file, "cannot read the file");
    // BuildEdgeVector takes the length as int32_t, so the size is tested before it is narrowed.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      host::ThrowImageIoError(file, "too large for an edge stream");
    if (!BuildEdgeVector(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
                         owner.ListHandle()))
      host::ThrowImageIoError(
          file, "not an edge stream, or damaged after " + std::to_string(owner.Edges().size()) + " edges");
  }
  // Building Python objects needs the GIL, so the copying waits until the block above has closed.
  // The owner outlives the copying.
  return EdgeCopies(owner.Edges());
}

void WriteEdges(const std::filesystem::path& file, const py::handle& edges) {
  // Everything taken from Python is turned into plain bytes here, before the GIL is released; the
  // rest works on those bytes alone.
  const std::vector<uint8_t> stream = EdgeStream(EdgeValues(edges, "write_edges: edges"));
  const py::gil_scoped_release released;
  cli::OutputSet output({});
  output.StageBytes(file, stream);
  output.CommitAll();
}

}  // namespace

void LendEdges(const py::handle& edges, const std::string& origin, int32_t width, int32_t height,
               cli::EdgeListOwner& owner) {
  // The edges make a round trip through bytes, so the owner's list shares no memory with the
  // Python objects, and later changes to those do not affect a running call.
  const std::vector<uint8_t> stream = EdgeStream(EdgeValues(edges, origin));
  if (stream.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw py::value_error(origin + ": too many points for the library");
  if (!BuildEdgeVector(stream.data(), static_cast<int32_t>(stream.size()), owner.ListHandle()))
    throw py::value_error(origin + ": the library refused the edges");
  // The grid indexes the list, so it is built last, once the list is filled.
  BuildGridMap(owner.ListHandle(), width, height, owner.GridHandle());
}

py::list EdgeCopies(const EdgeList& edges) {
  py::list copies;
  // Null entries are skipped, so the result can be shorter than the list. Casting a copy matters:
  // given the raw pointer, pybind11 would by default take ownership and delete an edge that
  // belongs to the list.
  for (const Edge* edge : edges)
    if (edge != nullptr) copies.append(py::cast(Edge(*edge)));
  return copies;
}

void BindEdges(py::module_& module) {
  // Makes a getter for any one-byte field of the trap record. The member pointer is captured by
  // value, so the getter remains usable after BindEdges returns.
  const auto trapField = [](uint8_t TrapSpec::*field) {
    return [field](const Edge& edge) { return edge.trapSpec.*field; };
  };
  py::class_<Edge>(module, "Edge", kEdgeDoc)
      .def(py::init([](const py::handle& points) {
             Edge edge;
             SetPoints(edge, points, "Edge");
             return edge;
           }),
           py::arg("points"))
      .def_property("points", &Points,
                    [](Edge& edge, const py::handle& points) { SetPoints(edge, points, "Edge.points"); })
      .def_property_readonly(
          "bounds",
          [](const Edge& edge) { return py::make_tuple(edge.left, edge.top, edge.right, edge.bottom); })
      .def_property_readonly("is_new", [](const Edge& edge) { return edge.isNew; })
      .def_property_readonly("trap_mode", trapField(&TrapSpec::trapMode))
      .def_property_readonly("trap_width", trapField(&TrapSpec::trapWidth))
      .def_property_readonly("trap_direction", trapField(&TrapSpec::trapDirection))
      .def_property_readonly("previous_width", trapField(&TrapSpec::previousWidth))
      .def_property_readonly("previous_direction", trapField(&TrapSpec::previousDirection))
      .def_property_readonly("ink_threshold", trapField(&TrapSpec::thresholdByte))
      .def_property_readonly("normal_tag", trapField(&TrapSpec::normalTagByte))
      .def_property_readonly("holdback_tag", trapField(&TrapSpec::holdbackTagByte))
      .def_property_readonly("holdback_ink", trapField(&TrapSpec::holdbackInk))
      .def_property_readonly("ink_table",
                             [](const Edge& edge) {
                               // The length is passed explicitly because zero is a valid table
                               // entry; a plain C string conversion would stop at the first one.
                               return py::bytes(reinterpret_cast<const char*>(edge.trapSpec.inkTable),
                                                sizeof edge.trapSpec.inkTable);
                             })
      .def("__repr__", [](const Edge& edge) {
        return "<inktrap.Edge of " + std::to_string(edge.points.size()) + " points in (" +
               std::to_string(edge.left) + ", " + std::to_string(edge.top) + ", " +
               std::to_string(edge.right) + ", " + std::to_string(edge.bottom) + "), trap mode " +
               std::to_string(edge.trapSpec.trapMode) + ", width " + std::to_string(edge.trapSpec.trapWidth) +
               ">";
      });

  module.def("read_edges", &ReadEdges, py::arg("path"),
             "The edges of an edge stream file, as `inktrap edges --edges-out` and `inktrap manual "
             "--edges-out` write it. Raises OSError naming the file.");
  module.def(
      "write_edges", &WriteEdges, py::arg("path"), py::arg("edges"),
      "Writes edges (Edge objects or (n, 2) arrays of points) as an edge stream file, which `inktrap "
      "manual --edges-in` reads; the file appears whole or not at all. Raises OSError naming the file.");
}

}  // namespace inktrap::python
