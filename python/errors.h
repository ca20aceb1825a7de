// How the module's failures reach Python: each as one exception whose message names what was wrong.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace inktrap::python {

namespace py = pybind11;

// The library trapped nothing: rules that select nothing, a selection without edges, or a manual trap
// that failed without saying why. Raised as inktrap.TrapError.
class TrapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises MemoryError with `message`, for memory the library was refused rather than the heap's bad_alloc.
[[noreturn]] void ThrowMemoryError(const std::string& message);

// Registers inktrap.TrapError, and raises the tool's settings errors as ValueError and its file errors as
// OSError.
void RegisterErrors(py::module_& module);

}  // namespace inktrap::python
