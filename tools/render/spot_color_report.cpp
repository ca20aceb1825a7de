/*
 * Picks the ink colour lines out of mixed program output and turns them into a map from ink name
 * to CMYK fractions. ParseSpotEquivalents splits the text into lines and finds where the name
 * ends; ParseAmounts judges whether what follows is a complete report.
 */
#include "render/spot_color_report.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace inktrap::render {

namespace {

constexpr std::string_view kReport = "%%SeparationColor: \"";
constexpr std::string_view kNameEnd = "\" 100% ink = ";
constexpr std::string_view kSuffix = " CMYK";
constexpr int32_t kFullInk = 32760;

// "C M Y K CMYK", the whole of `text`.
std::optional<host::CmykEquivalent> ParseAmounts(std::string_view text) {
  if (!text.ends_with(kSuffix)) return std::nullopt;
  text.remove_suffix(kSuffix.size());
  host::CmykEquivalent equivalent{};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (size_t i = 0; i < equivalent.size(); ++i) {
    // Exactly one space goes before the second to fourth amounts; from_chars skips no blanks, so a
    // doubled space fails the parse.
    if (i > 0 && (at == end || *at++ != ' ')) return std::nullopt;
    int32_t amount = 0;
    const auto [next, error] = std::from_chars(at, end, amount);
    if (error != std::errc() || amount < 0 || amount > kFullInk) return std::nullopt;
    // Scales to 0 to 1: 29811 becomes about 0.91.
    equivalent[i] = static_cast<double>(amount) / kFullInk;
    at = next;
  }
  if (at != end) return std::nullopt;
  return equivalent;
}

}  // namespace

std::map<std::string, host::CmykEquivalent> ParseSpotEquivalents(std::string_view output) {
  std::map<std::string, host::CmykEquivalent> equivalents;
  for (size_t begin = 0; begin < output.size();) {
    // A last line without a newline ends at the end of the output; begin then passes the size and
    // the loop stops.
    const size_t end = std::min(output.find('\n', begin), output.size());
    const std::string_view line = output.substr(begin, end - begin);
    begin = end + 1;
    if (!line.starts_with(kReport)) continue;
    // Quotes in a name are printed as they are, so the name ends where the rest of a report follows.
    for (size_t nameEnd = line.find(kNameEnd, kReport.size()); nameEnd != std::string_view::npos;
         nameEnd = line.find(kNameEnd, nameEnd + 1)) {
      const std::optional<host::CmykEquivalent> equivalent =
          ParseAmounts(line.substr(nameEnd + kNameEnd.size()));
      // This match was part of the name itself, so the next one is tried.
      if (!equivalent) continue;
      equivalents.try_emplace(std::string(line.substr(kReport.size(), nameEnd - kReport.size())),
                              *equivalent);
      break;
    }
  }
  return equivalents;
}

}  // namespace inktrap::render
