// inktrap.Edge: a copy of one of the library's edges (its points and the trap it carries), and the
// conversions between Python lists of them and the edge lists lent to the library.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "edge_list_owner.h"
#include "inktrap/inktrap.h"

namespace inktrap::python {

namespace py = pybind11;

// Appends `edges`, a sequence of Edge objects or of (n, 2) arrays of points, to the owner's list as the
// library's own edges (through the edge stream, since only the library makes them), and indexes them for
// a raster of width × height. Raises TypeError or ValueError starting with `origin`.
void LendEdges(const py::handle& edges, const std::string& origin, int32_t width, int32_t height,
               cli::EdgeListOwner& owner);

// Copies of the edges, for Python.
py::list EdgeCopies(const EdgeList& edges);

// inktrap.Edge, read_edges and write_edges.
void BindEdges(py::module_& module);

}  // namespace inktrap::python
