// The Python module `inktrap`: the trapping library on numpy arrays, with the tool's TIFF files, widths
// and ink rules.
#include <pybind11/pybind11.h>

#include "edge_objects.h"
#include "errors.h"
#include "inktrap/inktrap.h"
#include "separations.h"
#include "trap_calls.h"

namespace {

// This text becomes the module's __doc__. Several of its rules restate checks made elsewhere and
// have to change with them: the range of 4 to 64 inks is enforced by the PlanesArray constructor,
// the reversed ink convention is applied by Complement, and a name count that differs from the ink
// count is refused in ReadPageArgument. The literal ends at the first closing parenthesis directly
// followed by a double quote, so the text must not contain that pair.
constexpr const char* kModuleDoc = R"(Trapping for separated colour pages, on numpy arrays.

Rules a caller must know:

* Planes are a numpy.ndarray of dtype uint8, shape (inks, height, width), C-contiguous: one plane per
  ink holding ink amounts as TIFF stores CMYK, 0 no ink and 255 full ink (the C library's own
  convention is the reverse; the module converts as it reads and writes). Inks 0 to 3 are cyan,
  magenta, yellow and black, inks 4 and up spot inks; 4 to 64 inks. A Separations (read_separations)
  may stand for the planes and brings its ink names, resolution and ICC profile with it.
* Masks and marker planes are uint8 arrays of shape (height, width): a mask byte of 128 or more is
  selected, a marker byte above 20 marks a break point. Rectangles are (left, top, right, bottom) in
  pixels, right and bottom exclusive; points are (x, y).
* Widths are pixels (a number) or physical widths ("0.25pt", "0.1mm", "0.004in") at the page's
  resolution (resolution=, in pixels per inch), rounded to the nearest pixel; a physical width without
  a resolution is a ValueError. The default is 0.25pt, or 2 px without a resolution.
* auto_trap traps a page the way `inktrap auto` does, through the tool's own code: the lighter ink of
  every pair that meets (by neutral density: the process table, a spot ink's `inks` entry or
  ink_equivalents) spreads into the darker, ink types from `inks` or the inks' names (a varnish takes no
  part), photographs and vignettes found on the page left untrapped inside (image_detection,
  image_placement), no_trap_mask's pixels never changed, and the process inks trapped where they differ
  by process_level percent (default 5). A rule or `inks` entry that names an ink the planes lack is a
  ValueError, as the tool refuses it on a page of one.
* A call traps a copy and returns it; with out=, it traps into that array instead (out=planes traps in
  place). Inputs are never written otherwise. Results are the same bytes `inktrap auto`, `inktrap
  manual` and `inktrap edges` write for the same page and settings.
* Wrong input raises, never crashes: TypeError or ValueError for arrays of the wrong dtype, shape or
  layout and for settings the tool would refuse, each naming the argument; OSError naming the file;
  MemoryError; TrapError when the library traps nothing (rules that select nothing, a selection with
  no edge, a manual trap that failed without saying why).
* The GIL is released while a call traps, reads or writes, so calls from several threads run at once.
  Calls on separate arrays are independent; two calls must not write the same out array, nor one write
  an array that another reads. Ctrl-C stops a call from the main thread at its next report point with
  KeyboardInterrupt; an out array is then left partly trapped.
* Edge objects are copies: the library's own edges never leave a call, and changing a copy changes
  nothing until it is passed back.

Functions: auto_trap, manual_trap, break_edges; read_separations, write_separations, page_count;
read_edges, write_edges. Classes: Separations, Edge. Exception: TrapError.)";

}  // namespace

// Python finds the module through an init function built from this name, so the name has to match
// the extension file's. An exception that leaves this body makes the import fail with ImportError.
PYBIND11_MODULE(inktrap, module) {
  namespace python = inktrap::python;
  module.doc() = kModuleDoc;
  // The project's version until the library's header carries its own.
  module.attr("__version__") = INKTRAP_VERSION;
  // These calls run during the import, before Python code can reach a bound function. Conversions
  // depend on that: EdgeCopies can cast an Edge to Python, and ReadSeparations can return a
  // Separations, only once the class is registered; without it pybind11 raises TypeError at the
  // call.
  python::RegisterErrors(module);
  python::BindSeparations(module);
  python::BindEdges(module);
  python::BindTrapCalls(module);
}
