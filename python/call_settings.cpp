/*
 * Turns the Python keywords of a call into the settings, parameters and page facts that the
 * trapping code takes. Each value is checked for its Python type first and for its range next, so
 * a wrong type becomes a TypeError and a bad value mostly a ValueError, both prefixed with the
 * origin text. Automatic and manual trapping each have their own entry, while ink equivalents,
 * break point and bounds are applied separately. All of it handles Python objects and so needs the
 * GIL.
 */
#include "call_settings.h"

#include <pybind11/stl.h>

#include "ink_options.h"
#include "length.h"
#include "manual_settings.h"
#include "setting_values.h"
#include "trap_settings.h"

namespace inktrap::python {

namespace {

// A number of pixels, or a text with a unit ("0.25pt"), read as the tool reads its width options.
std::optional<cli::Length> WidthArgument(const py::handle& value, const std::string& origin) {
  if (value.is_none()) return std::nullopt;
  // In Python bool is a subclass of int, so True would pass the integer test; it has to be turned
  // away first.
  if (py::isinstance<py::bool_>(value) ||
      !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value) ||
        py::isinstance<py::str>(value)))
    throw py::type_error(origin + ": expected a number of pixels or a text with a unit (\"0.25pt\")");
  // Numbers take the same road as texts: 3 is parsed as "3" and 0.5 as "0.5".
  return cli::ParseLength(std::string(py::str(value)), origin);
}

std::vector<int32_t> Integers(const py::handle& value, size_t count, const std::string& origin) {
  const std::string expected = origin + ": expected " + std::to_string(count) + " integers";
  // A str is a sequence as well, so without this test it would be taken apart into characters.
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value)) throw py::type_error(expected);
  const auto sequence = py::reinterpret_borrow<py::sequence>(value);
  if (sequence.size() != count) throw py::value_error(expected);
  std::vector<int32_t> integers;
  for (const py::handle item : sequence) {
    if (!py::isinstance<py::int_>(item) || py::isinstance<py::bool_>(item)) throw py::type_error(expected);
    try {
      // Python integers have no upper limit: 2147483648 does not fit int32_t, so the cast throws
      // and the caller gets a ValueError.
      integers.push_back(item.cast<int32_t>());
    } catch (const py::cast_error&) {
      throw py::value_error(origin + ": " + std::string(py::str(item)) + " is out of range");
    }
  }
  return integers;
}

std::string SizeText(const host::SeparatedImage& page) {
  return std::to_string(page.width) + " x " + std::to_string(page.height);
}

}  // namespace

// Copies the keywords into the settings, checking as it goes; the page serves only for its
// resolution, to which the widths are held at the end.
AutoCall AutoTrapSettings(const AutoKeywords& keywords, const host::SeparatedImage& page,
                          const std::string& origin) {
  AutoCall call;
  cli::TrapSettings& settings = call.settings;
  // None leaves the trap width unset, whereas a second width of None becomes a default Length.
  settings.trapWidth = WidthArgument(keywords.trapWidth, origin + ": trap_width");
  settings.secondWidth =
      WidthArgument(keywords.secondWidth, origin + ": second_width").value_or(cli::Length{});
  settings.processTrap = keywords.processTrap;
  cli::CheckRange(keywords.processLevel, 0, 100, origin + ": process_level", "a percentage");
  settings.processLevel = keywords.processLevel;
  // The limit holds for each list by itself: 64 rules plus 64 extra rules pass, 65 in either one
  // do not.
  for (const auto& [rules, name] :
       {std::pair{&keywords.rules, "rules"}, {&keywords.extraRules, "extra_rules"}})
    if (rules->size() > 64) throw py::value_error(origin + ": " + name + ": at most 64 rules");
  settings.spotRules = keywords.rules;
  settings.extraRules = keywords.extraRules;
  settings.imageDetection = keywords.imageDetection;
  settings.imagePlacement = cli::ImagePlacementNamed(keywords.imagePlacement, origin + ": image_placement");
  // Set before the inks are parsed, because ParseInkOption below takes its message prefix from
  // these names.
  call.inputs.names = {origin + ": rules", origin + ": extra_rules", origin + ": inks"};
  for (const std::string& ink : keywords.inks)
    call.inputs.inks.push_back(cli::ParseInkOption(ink, call.inputs.names.inks));
  call.inputs.refuseSkippedRules = true;
  // Checked under the keywords' names first; the tool's own checks name its options.
  const std::optional<double> ppi = cli::PixelsPerInch(page);
  // The resolved width is dropped; the call is made for its check, and the settings keep the
  // Length as given.
  if (settings.trapWidth) cli::ResolveWidth(*settings.trapWidth, ppi, origin + ": trap_width");
  cli::ResolveWidth(settings.secondWidth, ppi, origin + ": second_width");
  return call;
}

// None leaves the page's equivalents as they are; a sequence replaces them all, and a None entry
// within it leaves that ink without one.
void SetInkEquivalents(const py::handle& value, host::SeparatedImage& page, const std::string& origin) {
  if (value.is_none()) return;
  const std::string expected =
      origin + ": expected one entry per ink, None or (cyan, magenta, yellow, black)";
  if (!py::isinstance<py::sequence>(value) || py::isinstance<py::str>(value)) throw py::type_error(expected);
  const auto entries = py::reinterpret_borrow<py::sequence>(value);
  if (entries.size() != page.planes.size())
    throw py::value_error(origin + ": " + std::to_string(entries.size()) + " entries for " +
                          std::to_string(page.planes.size()) + " inks");
  // Done only after the count matches, so a sequence of the wrong length leaves the page
  // untouched.
  page.inkEquivalents.assign(page.planes.size(), std::nullopt);
  for (size_t ink = 0; ink < entries.size(); ++ink) {
    const py::object entry = entries[ink];
    if (entry.is_none()) continue;
    const std::string where = origin + "[" + std::to_string(ink) + "]";
    // The text test matters here too, since "CMYK" is a sequence of exactly four items.
    if (!py::isinstance<py::sequence>(entry) || py::isinstance<py::str>(entry) ||
        py::reinterpret_borrow<py::sequence>(entry).size() != 4)
      throw py::type_error(where + ": expected None or four amounts (cyan, magenta, yellow, black)");
    const auto values = py::reinterpret_borrow<py::sequence>(entry);
    host::CmykEquivalent amounts{};
    for (size_t i = 0; i < amounts.size(); ++i) {
      const py::object amount = values[i];
      if (py::isinstance<py::bool_>(amount) ||
          !(py::isinstance<py::int_>(amount) || py::isinstance<py::float_>(amount)))
        throw py::type_error(where + ": amounts must be numbers");
      amounts[i] = amount.cast<double>();
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // as well.
      if (!(amounts[i] >= 0 && amounts[i] <= 1))
        throw py::value_error(where + ": " + std::string(py::str(amount)) + " is not an amount from 0 to 1");
    }
    page.inkEquivalents[ink] = amounts;
  }
}

// Settles the trap width first, since the block is built from it, and sets the mode last, on the
// finished block.
TrapParams ManualTrapParams(const ManualKeywords& keywords, const host::SeparatedImage& page,
                            const EdgeList& edges, bool untrap, const std::string& origin) {
  cli::ManualSettings settings;
  settings.trapWidth = WidthArgument(keywords.trapWidth, origin + ": trap_width");
  settings.holdbackWidth = WidthArgument(keywords.holdbackWidth, origin + ": holdback_width");
  settings.normalTrap = keywords.normalTrap;
  settings.holdback = keywords.holdback;
  // A rule's name and its number are both accepted, and both reach the parser as text, so the
  // number 2 arrives as "2".
  if (!py::isinstance<py::str>(keywords.direction) &&
      (!py::isinstance<py::int_>(keywords.direction) || py::isinstance<py::bool_>(keywords.direction)))
    throw py::type_error(origin + ": direction: expected a rule name (\"darker-side\") or its number");
  settings.direction =
      cli::ParseDirectionRule(std::string(py::str(keywords.direction)), origin + ": direction");
  cli::CheckRange(keywords.inkThreshold, 0, 255, origin + ": ink_threshold", "a difference");
  settings.inkThreshold = keywords.inkThreshold;
  settings.normalTag = keywords.normalTag;
  settings.holdbackTag = keywords.holdbackTag;
  // A width given by the caller wins, even when untrapping; the edges are consulted only when none
  // is given.
  const double trapWidth =
      settings.trapWidth ? cli::ManualTrapWidth(*settings.trapWidth, page, origin + ": trap_width")
                         : (untrap ? cli::WidestTrap(edges) : cli::DefaultManualTrapWidth(page, origin));
  // Called for its check alone: the holdback width travels to the block inside the settings.
  if (settings.holdbackWidth)
    cli::ManualTrapWidth(*settings.holdbackWidth, page, origin + ": holdback_width");
  TrapParams params = cli::MakeManualTrapParams(settings, trapWidth, page, origin);
  params.manualMode = untrap ? 1 : 0;
  return params;
}

// Writes the point only once both coordinates have passed, so a refused one leaves params
// unchanged.
void SetBreakPoint(const py::handle& value, const host::SeparatedImage& page, TrapParams& params,
                   const std::string& origin) {
  const std::vector<int32_t> point = Integers(value, 2, origin);
  // The library silently ignores a point outside.
  if (point[0] <= 0 || point[1] <= 0 || point[0] >= page.width || point[1] >= page.height)
    throw py::value_error(origin + ": (" + std::to_string(point[0]) + ", " + std::to_string(point[1]) +
                          ") is not inside the " + SizeText(page) + " planes (frame excluded)");
  params.breakPointX = point[0];
  params.breakPointY = point[1];
}

std::optional<Rect> BoundsArgument(const py::handle& value, const host::SeparatedImage& page,
                                   const std::string& origin) {
  if (value.is_none()) return std::nullopt;
  const std::vector<int32_t> b = Integers(value, 4, origin);
  // Right and bottom may equal the page's width and height, so (0, 0, width, height) is the whole
  // page; equal left and right, or top and bottom, make an empty rectangle and are refused.
  const Rect bounds{b[0], b[1], b[2], b[3]};
  if (bounds.left < 0 || bounds.top < 0 || bounds.right > page.width || bounds.bottom > page.height ||
      bounds.left >= bounds.right || bounds.top >= bounds.bottom)
    throw py::value_error(origin + ": (" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " +
                          std::to_string(b[2]) + ", " + std::to_string(b[3]) +
                          ") is not a non-empty rectangle inside the " + SizeText(page) + " planes");
  return bounds;
}

}  // namespace inktrap::python
