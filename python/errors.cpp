/*
 * Maps C++ failures to Python exceptions: it raises MemoryError directly and registers the
 * translations that pybind11 applies when a bound function throws.
 */
#include "errors.h"

#include "cli_error.h"
#include "io/image_io_error.h"

namespace inktrap::python {

void ThrowMemoryError(const std::string& message) {
  // error_already_set takes over the pending Python error, so the error has to be set first.
  PyErr_SetString(PyExc_MemoryError, message.c_str());
  throw py::error_already_set();
}

void RegisterErrors(py::module_& module) {
  py::register_exception<TrapError>(module, "TrapError", PyExc_RuntimeError).attr("__doc__") =
      "The library trapped nothing: trap rules that select nothing, a selection without edges, or a "
      "manual trap that failed without saying why.";
  py::register_exception_translator([](std::exception_ptr error) {
    // An exception that matches neither catch leaves the translator, and pybind11 then offers it
    // to those registered earlier.
    try {
      if (error) std::rethrow_exception(error);
    } catch (const cli::CliError& settings) {
      PyErr_SetString(PyExc_ValueError, settings.what());
    } catch (const host::ImageIoError& file) {
      PyErr_SetString(PyExc_OSError, file.what());
    }
  });
}

}  // namespace inktrap::python
