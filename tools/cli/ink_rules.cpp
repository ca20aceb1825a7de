/*
 * Turns a written rule such as "A>B" into the one-way spreads it means on a given page, and those
 * spreads into the rule table's entries. A rule is split at its operator, each side is resolved to
 * a channel or a group code, and the pair is checked before groups are opened into their members.
 * The spreads pass through a set, so overlapping directions leave no duplicates. Malformed or
 * forbidden rules are usage errors, while those that fail because of the page's inks raise
 * UnknownInkError.
 */
#include "ink_rules.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "render/ascii_case.h"

namespace inktrap::cli {

namespace {

// Words that work on a page whatever its ink names are. ResolveInk tries them last, so an ink
// really named "black" on channel 5 wins over channel 3.
constexpr std::array<std::pair<std::string_view, int32_t>, 6> kInkWords{{
    {"cyan", 0},
    {"magenta", 1},
    {"yellow", 2},
    {"black", 3},
    {"process", kProcessGroup},
    {"spots", kAllSpots},
}};

bool IsProcessInk(int32_t code) {
  return code >= 0 && code < 4;
}

// The two sides are views into the rule's text and are valid only as long as it is.
struct ParsedRule {
  std::string_view first;
  std::string_view second;
  // 1: first spreads into second, 2: the other way, 3: both.
  int32_t mode = 0;
};

ParsedRule ParseOperator(std::string_view text, const std::string& origin) {
  // The two-character operator first, so that "<>" is not read as "<" followed by an ink named ">B".
  static constexpr std::array<std::pair<std::string_view, int32_t>, 3> kOperators{
      {{"<>", 3}, {">", 1}, {"<", 2}}};
  for (const auto& [symbol, mode] : kOperators) {
    const size_t at = text.find(symbol);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = text.substr(at + symbol.size());
    // A second operator on either side makes the rule ambiguous: "A>B>C" and "A<B>C" both leave
    // the loop here and reach the error.
    if (text.substr(0, at).find_first_of("<>") != std::string_view::npos ||
        rest.find_first_of("<>") != std::string_view::npos)
      break;
    return {text.substr(0, at), rest, mode};
  }
  ThrowUsageError(origin + ": \"" + std::string(text) +
                  "\" is not a rule INK>INK (spreads into), INK<INK (spreads from) or INK<>INK (both)");
}

// Checks one rule in its constructor and expands it in Spreads(). It keeps references to the page
// and the inks, so it must not outlive them; ExpandRule uses it as a temporary.
class RuleExpander {
 public:
  RuleExpander(std::string_view text, const host::SeparatedImage& page, const RuleInks& inks, RuleTable table,
               const std::string& origin)
      : page_(page), inks_(inks), where_(origin + ": \"" + std::string(text) + "\"") {
    const ParsedRule rule = ParseOperator(text, origin);
    first_ = ResolveInk(rule.first, page, origin);
    second_ = ResolveInk(rule.second, page, origin);
    mode_ = rule.mode;
    // Both sides go through the same refusals. "1>5" fails because channel 1 is a single process
    // ink, whereas "process>5" passes this test.
    for (const int32_t code : {first_, second_}) {
      if (IsProcessInk(code))
        ThrowUsageError(where_ + ": " + Name(code) +
                        " is one process ink; the process inks trap each other by --process-level and trap "
                        "spot inks together, as 'process'");
      if (const auto left = inks.leftOut.find(code); left != inks.leftOut.end())
        ThrowUsageError(where_ + ": " + Name(code) + " takes no part in trapping (" + left->second +
                        "); --ink '" + Name(code) + "=normal' lets it trap");
    }
    // Comes before the check for extra rules, so that "process<>process" is answered with the hint
    // about --process-level.
    if (first_ == second_) CheckSelfRule();
    if (table == RuleTable::kExtraRules && first_ != kProcessGroup && second_ != kProcessGroup)
      ThrowUsageError(where_ +
                      ": an extra rule pairs one spot ink with 'process'; two spot inks take a "
                      "--spot-rule");
  }

  std::vector<Spread> Spreads() const {
    // "spots<>spots" adds each ordered pair in both calls; the set keeps one of each and gives the
    // result a fixed order.
    std::set<Spread> spreads;
    if (mode_ == 1 || mode_ == 3) Add(first_, second_, spreads);
    if (mode_ == 2 || mode_ == 3) Add(second_, first_, spreads);
    if (spreads.empty())
      throw UnknownInkError(where_ + ": comes to nothing on this page (" +
                            (inks_.spots.empty() ? "it has no spot ink that traps"
                                                 : "its only spot inks that would spread are opaque") +
                            ")");
    return {spreads.begin(), spreads.end()};
  }

 private:
  std::string Name(int32_t code) const {
    if (code == kProcessGroup) return "process";
    if (code == kAllSpots) return "spots";
    if (static_cast<size_t>(code) < page_.inkNames.size() && !page_.inkNames[code].empty())
      return page_.inkNames[code];
    return "channel " + std::to_string(code);
  }

  // Lets through only "spots<>spots", which Add can open into pairs of different inks; the other
  // rules of an ink or group with itself throw.
  void CheckSelfRule() const {
    if (first_ == kAllSpots && mode_ == 3) return;
    if (first_ == kAllSpots)
      ThrowUsageError(where_ +
                      ": every spot ink one way into every other has no direction; 'spots<>spots' "
                      "traps them both ways");
    if (first_ == kProcessGroup)
      ThrowUsageError(where_ + ": the process inks trap each other by --process-level");
    ThrowUsageError(where_ + ": pairs " + Name(first_) + " with itself");
  }

  // Only "spots" is opened up here. "process" stays a single code, so a rule with it gives one
  // spread per spot ink and not four.
  std::vector<int32_t> Members(int32_t code) const {
    if (code == kAllSpots) return inks_.spots;
    return {code};
  }

  // An opaque ink named as the source is an error, but as a target it is accepted. With spots 4, 5
  // and 6, of which 5 is opaque, "spots>process" gives spreads from 4 and 6, and "spots<>spots"
  // gives 4 to 5, 4 to 6, 6 to 4 and 6 to 5.
  void Add(int32_t from, int32_t to, std::set<Spread>& spreads) const {
    if (from >= 0 && inks_.opaque.count(from) != 0)
      ThrowUsageError(where_ + ": " + Name(from) + " is opaque and never spreads; --ink '" + Name(from) +
                      "=normal' lets it");
    for (const int32_t source : Members(from))
      for (const int32_t target : Members(to)) {
        // Opaque inks reached through "spots" are passed over rather than refused.
        if (source == target || inks_.opaque.count(source) != 0) continue;
        spreads.insert({source, target});
      }
  }

  const host::SeparatedImage& page_;
  const RuleInks& inks_;
  std::string where_;
  int32_t first_ = 0;
  int32_t second_ = 0;
  int32_t mode_ = 0;
};

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  // isspace is undefined for negative values, which a plain char may hold for bytes above 127,
  // hence the cast.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Tries a channel index first, then the page's ink names, then the fixed words; the first match
// wins. An ink whose name is a bare number can therefore be reached only by its index.
int32_t ResolveInk(std::string_view text, const host::SeparatedImage& image, const std::string& origin) {
  const std::string_view ink = TrimSpace(text);
  const auto channels = static_cast<int32_t>(image.planes.size());
  int32_t index = -1;
  const auto [end, error] = std::from_chars(ink.data(), ink.data() + ink.size(), index);
  // Only text that is a number to its last character counts as an index: "12th" goes on to the
  // names. "-1" does parse, and is refused as a channel the image lacks.
  if (error == std::errc() && end == ink.data() + ink.size() && !ink.empty()) {
    if (index < 0 || index >= channels)
      throw UnknownInkError(origin + ": the image has no channel " + std::string(ink) + " (it has " +
                            std::to_string(channels) + ")");
    return index;
  }
  for (size_t channel = 0; channel < image.inkNames.size(); ++channel)
    if (render::EqualIgnoringCase(image.inkNames[channel], ink)) return static_cast<int32_t>(channel);
  for (const auto& [word, code] : kInkWords)
    if (render::EqualIgnoringCase(word, ink)) return code;
  std::string known;
  for (const std::string& name : image.inkNames)
    known += (known.empty() ? "" : ", ") + ("\"" + name + "\"");
  throw UnknownInkError(origin + ": no ink named \"" + std::string(ink) + "\"" +
                        (known.empty() ? std::string() : " (the image has " + known + ")"));
}

std::vector<Spread> ExpandRule(std::string_view text, const host::SeparatedImage& page, const RuleInks& inks,
                               RuleTable table, const std::string& origin) {
  return RuleExpander(text, page, inks, table, origin).Spreads();
}

// Spreads 4 to 5 and 5 to 4 become the single entry {4, 5, 3} in the trap rules, but {4, 5, 1} and
// {5, 4, 1} in another table. A lone spread puts its source first with mode 1, so mode 2 is not
// produced. Entries come out ordered by pair, whatever the order of the spreads.
std::vector<InkRule> EncodeSpreads(const std::vector<Spread>& spreads, RuleTable table) {
  // Per pair, lower code first: whether the lower spreads into the higher, and the other way.
  std::map<std::pair<int32_t, int32_t>, std::pair<bool, bool>> pairs;
  for (const Spread& spread : spreads) {
    const bool forward = spread.source < spread.target;
    // Both directions of a pair share one key, and each sets its own flag, so a repeated spread
    // changes nothing.
    auto& ways = pairs[std::minmax(spread.source, spread.target)];
    (forward ? ways.first : ways.second) = true;
  }
  std::vector<InkRule> rules;
  for (const auto& [pair, ways] : pairs) {
    const auto [low, high] = pair;
    if (ways.first && ways.second && table == RuleTable::kTrapRules) {
      rules.push_back({low, high, 3});
      continue;
    }
    if (ways.first) rules.push_back({low, high, 1});
    if (ways.second) rules.push_back({high, low, 1});
  }
  return rules;
}

}  // namespace inktrap::cli
