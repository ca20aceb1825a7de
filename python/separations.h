// inktrap.Separations: one page of a separated TIFF as numpy planes with what the file says about them,
// and the page a call traps, taken from a Separations or from planes and keywords.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "io/separated_image.h"
#include "numpy_planes.h"

namespace inktrap::python {

namespace py = pybind11;

struct Separations {
  // (inks, height, width) uint8, ink amounts (0 no ink).
  py::object planes;
  // Everything else the file gave: ink names, resolution, ICC profile, descriptive tags; no planes.
  host::SeparatedImage header;
};

// The page a call works on: its planes, and what the tool's settings and colour converter read of a page
// besides its pixels (channel count, ink names, resolution, ICC profile, tags), in `facts`, whose planes are
// empty vectors, one per ink.
struct PageArgument {
  PlanesArray planes;
  host::SeparatedImage facts;
};

// `planes` is a Separations or an array of planes; `inkNames`, `resolution` and `iccProfile`, unless
// None, stand in for the Separations' own (or give them, for an array). Raises TypeError or ValueError
// starting with `function` for anything else.
PageArgument ReadPageArgument(const py::handle& planes, const py::handle& inkNames,
                              const py::handle& resolution, const py::handle& iccProfile,
                              const std::string& function);

// inktrap.Separations, read_separations, write_separations and page_count.
void BindSeparations(py::module_& module);

}  // namespace inktrap::python
