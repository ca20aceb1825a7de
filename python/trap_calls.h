// auto_trap, manual_trap and break_edges: the library's exports on numpy planes.
#pragma once

#include <pybind11/pybind11.h>

namespace inktrap::python {

namespace py = pybind11;

void BindTrapCalls(py::module_& module);

}  // namespace inktrap::python
