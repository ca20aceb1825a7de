/*
 * Turns the text of one --ink option into an InkOption that holds either an ink type or a colour.
 * The text is split into name and setting, and the setting is compared first with the type names
 * and then with the prefixes of the colour forms. Both sets are tables, which also supply the
 * limits and part of the error messages. Anything that does not fit ends in a usage error that
 * quotes the option as given.
 */
#include "ink_options.h"

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "cli_error.h"
#include "ink_rules.h"

namespace inktrap::cli {

namespace {

// Read in both directions, by InkTypeName and by ParseInkOption, so a new type needs only one
// entry here for both.
constexpr std::pair<std::string_view, InkType> kTypeNames[] = {
    {"normal", InkType::kNormal},
    {"transparent", InkType::kTransparent},
    {"opaque", InkType::kOpaque},
    {"opaque-ignore", InkType::kOpaqueIgnore},
};

// One way to write a colour. Only the first count ranges apply; the rest are padding. The ranges
// are in the user's units, before scaling, and wanted completes the message '"..." is not ...'.
struct ColourForm {
  std::string_view prefix;
  InkColour::Kind kind;
  size_t count;
  // Each value's range, and the scale to its stored form.
  std::array<std::pair<double, double>, 4> ranges;
  double scale;
  const char* wanted;
};

constexpr ColourForm kColourForms[] = {
    {"cmyk:",
     InkColour::Kind::kCmyk,
     4,
     {{{0, 100}, {0, 100}, {0, 100}, {0, 100}}},
     0.01,
     "four percentages C,M,Y,K from 0 to 100"},
    {"lab:",
     InkColour::Kind::kLab,
     3,
     {{{0, 100}, {-128, 127}, {-128, 127}, {0, 0}}},
     1,
     "L*,a*,b* with L* from 0 to 100 and a*, b* from -128 to 127"},
    {"nd:",
     InkColour::Kind::kDensity,
     1,
     {{{0, 10}, {0, 0}, {0, 0}, {0, 0}}},
     1,
     "a neutral density from 0 to 10"},
};

// Returns an empty list for any malformed item, which a caller can tell from success because
// success holds at least one number. "1,2," fails, since the last comma leaves an empty item.
std::vector<double> ParseNumbers(std::string_view text) {
  std::vector<double> numbers;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = TrimSpace(text.substr(0, comma));
    double value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    // The comparison with the end refuses trailing characters, as in "50%". from_chars accepts
    // "inf" and "nan", hence the test for a finite value.
    if (item.empty() || error != std::errc() || end != item.data() + item.size() || !std::isfinite(value))
      return {};
    numbers.push_back(value);
    if (comma == std::string_view::npos) return numbers;
    text.remove_prefix(comma + 1);
  }
}

InkColour ParseColour(const ColourForm& form, std::string_view values, const std::string& where) {
  const std::vector<double> numbers = ParseNumbers(values);
  // The count is settled first, so a list that is too long never indexes past the ranges. An empty
  // list from ParseNumbers fails here too.
  bool fits = numbers.size() == form.count;
  for (size_t i = 0; fits && i < numbers.size(); ++i)
    fits = numbers[i] >= form.ranges[i].first && numbers[i] <= form.ranges[i].second;
  if (!fits) ThrowUsageError(where + ": \"" + std::string(values) + "\" is not " + form.wanted);
  InkColour colour;
  colour.kind = form.kind;
  // cmyk:0,91,76,6 is stored as 0, 0.91, 0.76 and 0.06. Values beyond those given keep their 0.
  for (size_t i = 0; i < numbers.size(); ++i)
    colour.values[i] = numbers[i] * form.scale;
  return colour;
}

}  // namespace

std::string_view InkTypeName(InkType type) {
  for (const auto& [name, known] : kTypeNames)
    if (known == type) return name;
  return "normal";
}

InkOption ParseInkOption(std::string_view text, const std::string& origin) {
  // The last '=' splits, so that a name may hold one; a setting never does.
  const size_t equals = text.rfind('=');
  // Starts each message below with the option's origin and its full text.
  const std::string where = origin + ": \"" + std::string(text) + "\"";
  if (equals == std::string_view::npos || TrimSpace(text.substr(0, equals)).empty())
    ThrowUsageError(where +
                    " is not NAME=SETTING (SETTING: cmyk:C,M,Y,K, lab:L,a,b, nd:D, normal, transparent, "
                    "opaque or opaque-ignore)");
  InkOption option;
  // For "A=B=opaque" the ink is "A=B" and the setting "opaque".
  option.ink = std::string(TrimSpace(text.substr(0, equals)));
  option.text = std::string(text);
  const std::string_view setting = TrimSpace(text.substr(equals + 1));
  // The whole setting must match, in lower case: "Opaque" is refused.
  for (const auto& [name, type] : kTypeNames)
    if (setting == name) {
      option.type = type;
      return option;
    }
  for (const ColourForm& form : kColourForms)
    if (setting.starts_with(form.prefix)) {
      option.colour = ParseColour(form, setting.substr(form.prefix.size()), where);
      return option;
    }
  ThrowUsageError(where + ": \"" + std::string(setting) +
                  "\" is neither a colour (cmyk:C,M,Y,K, lab:L,a,b, nd:D) nor an ink type (normal, "
                  "transparent, opaque, opaque-ignore)");
}

}  // namespace inktrap::cli
