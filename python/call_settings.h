// The keywords of auto_trap and manual_trap turned into the library's parameter block by the tool's own
// settings code, so that a call traps exactly as `inktrap auto` and `inktrap manual` do; messages name the
// keywords.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "inktrap/inktrap.h"
#include "io/separated_image.h"
#include "page_trap.h"
#include "trap_settings.h"

namespace inktrap::python {

namespace py = pybind11;

struct AutoKeywords {
  py::object trapWidth;
  py::object secondWidth;
  bool processTrap = true;
  int32_t processLevel = cli::TrapSettings{}.processLevel;
  std::vector<std::string> rules;
  std::vector<std::string> extraRules;
  // As the tool's --ink takes them.
  std::vector<std::string> inks;
  bool imageDetection = true;
  std::string imagePlacement;
};

struct AutoCall {
  cli::TrapSettings settings;
  // Messages name the keywords; a rule or ink option that names an ink the page lacks is refused, since a
  // call has one page.
  cli::PlanInputs inputs;
};

// The settings `inktrap auto` would have for the keywords, or ValueError or TypeError starting with
// `origin` for a width, level or placement the tool would refuse. Rules and ink options are checked
// against the page when it is planned.
AutoCall AutoTrapSettings(const AutoKeywords& keywords, const host::SeparatedImage& page,
                          const std::string& origin);

// `value`, unless None, as the page's ink equivalents: one entry per ink, None or the four amounts of
// cyan, magenta, yellow and black from 0 to 1 that look like the ink. TypeError or ValueError starting
// with `origin` otherwise.
void SetInkEquivalents(const py::handle& value, host::SeparatedImage& page, const std::string& origin);

struct ManualKeywords {
  py::object trapWidth;
  py::object holdbackWidth;
  bool normalTrap = true;
  bool holdback = true;
  py::object direction;
  int32_t inkThreshold = 20;
  int32_t normalTag = 1;
  int32_t holdbackTag = 1;
};

// The manual part of the block, as `inktrap manual` builds it: an unset trap width is the default width, or,
// when untrapping, the widest trap of `edges`.
TrapParams ManualTrapParams(const ManualKeywords& keywords, const host::SeparatedImage& page,
                            const EdgeList& edges, bool untrap, const std::string& origin);

// `value` (x, y) inside the page, frame excluded, as the tool's --break-point; ValueError otherwise.
void SetBreakPoint(const py::handle& value, const host::SeparatedImage& page, TrapParams& params,
                   const std::string& origin);

// `value` (left, top, right, bottom) as a non-empty rectangle inside the page, or nothing for None.
std::optional<Rect> BoundsArgument(const py::handle& value, const host::SeparatedImage& page,
                                   const std::string& origin);

}  // namespace inktrap::python
