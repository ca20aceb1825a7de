#include "ink_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "cli_error.h"

namespace inktrap::cli {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

constexpr std::array<std::pair<std::string_view, int32_t>, 6> kInkWords{{
    {"cyan", 0},
    {"magenta", 1},
    {"yellow", 2},
    {"black", 3},
    {"process", -1},
    {"spots", -2},
}};

}  // namespace

int32_t ResolveInk(std::string_view text, const host::SeparatedImage& image, const std::string& origin) {
  const std::string_view ink = Trim(text);
  const auto channels = static_cast<int32_t>(image.planes.size());
  int32_t index = -1;
  const auto [end, error] = std::from_chars(ink.data(), ink.data() + ink.size(), index);
  if (error == std::errc() && end == ink.data() + ink.size() && !ink.empty()) {
    if (index < 0 || index >= channels)
      throw UnknownInkError(origin + ": the image has no channel " + std::string(ink) + " (it has " +
                            std::to_string(channels) + ")");
    return index;
  }
  for (size_t channel = 0; channel < image.inkNames.size(); ++channel)
    if (SameIgnoringCase(image.inkNames[channel], ink)) return static_cast<int32_t>(channel);
  for (const auto& [word, code] : kInkWords)
    if (SameIgnoringCase(word, ink)) return code;
  std::string known;
  for (const std::string& name : image.inkNames)
    known += (known.empty() ? "" : ", ") + ("\"" + name + "\"");
  throw UnknownInkError(origin + ": no ink named \"" + std::string(ink) + "\"" +
                        (known.empty() ? std::string() : " (the image has " + known + ")"));
}

InkRule ParseInkRule(std::string_view text, const host::SeparatedImage& image, const std::string& origin) {
  // The two-character operator first, so that "<>" is not read as "<" followed by an ink named ">B".
  static constexpr std::array<std::pair<std::string_view, int32_t>, 3> kOperators{
      {{"<>", 3}, {">", 1}, {"<", 2}}};
  for (const auto& [symbol, mode] : kOperators) {
    const size_t at = text.find(symbol);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = text.substr(at + symbol.size());
    if (text.substr(0, at).find_first_of("<>") != std::string_view::npos ||
        rest.find_first_of("<>") != std::string_view::npos)
      break;
    return {ResolveInk(text.substr(0, at), image, origin), ResolveInk(rest, image, origin), mode};
  }
  ThrowUsageError(origin + ": \"" + std::string(text) +
                  "\" is not a rule INK>INK (spreads into), INK<INK (spreads from) or INK<>INK (both)");
}

}  // namespace inktrap::cli
