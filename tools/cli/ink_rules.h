// Trap rules written the way a person names inks: "PANTONE 185 C>process", and what each compiles to in
// the library's rule tables for one page.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli_error.h"
#include "inktrap/inktrap.h"
#include "io/separated_image.h"

namespace inktrap::cli {

// Codes of the library's rule tables besides channel indices.
inline constexpr int32_t kProcessGroup = -1;
inline constexpr int32_t kAllSpots = -2;
// Entries of each rule table.
inline constexpr size_t kRuleTableSize = 64;

// A rule or option names an ink that the image does not have, or comes to nothing on this page: on a page
// of a longer document that is no mistake, since other pages may have what it needs.
class UnknownInkError : public CliError {
 public:
  explicit UnknownInkError(const std::string& message) : CliError(kExitUsageError, message) {}
};

std::string_view TrimSpace(std::string_view text);

// An ink of `image`: its channel index, or its ink name from the file (ignoring case), or cyan, magenta,
// yellow, black for channels 0 to 3; "process" for the process inks together (kProcessGroup) and "spots"
// for every spot ink (kAllSpots). Throws UnknownInkError for a name or index the image does not have, a
// usage CliError for anything else; both start with `origin`.
int32_t ResolveInk(std::string_view text, const host::SeparatedImage& image, const std::string& origin);

// The spot inks of a page as rules see them.
struct RuleInks {
  // The spot channels that trap, ascending: what "spots" stands for and what a rule may name.
  std::vector<int32_t> spots;
  // Spot channels that take no part in trapping, with the reason ("transparent, by its name").
  std::map<int32_t, std::string> leftOut;
  // Trapping spot channels that never spread.
  std::set<int32_t> opaque;
};

// One ink spreading into another; kProcessGroup on either side is the four process inks together.
struct Spread {
  int32_t source = 0;
  int32_t target = 0;
  friend auto operator<=>(const Spread&, const Spread&) = default;
};

// Which table a rule goes to: --spot-rule to the trap rules, which decide; --extra-rule to the extra rules,
// the defaults between one spot ink and the process inks that any trap rule pairing the two overrides.
enum class RuleTable { kTrapRules, kExtraRules };

// "A>B": A spreads into B; "A<B": B spreads into A; "A<>B": both; spaces around the inks are ignored. The
// spreads the rule asks for on `page`, "spots" taken one by one, in a fixed order. Opaque inks reached
// through "spots" do not spread. Throws a usage CliError, starting with `origin`, for a rule that can
// never trap anything: a malformed one, one that names a single process ink (they trap each other by the
// process level and spot inks as the group "process"), an ink with itself, a left-out ink, an opaque ink
// as the one that spreads, or two spot inks in the extra rules. Throws UnknownInkError for an ink the page
// lacks and for a rule that comes to no spread on this page.
std::vector<Spread> ExpandRule(std::string_view text, const host::SeparatedImage& page, const RuleInks& inks,
                               RuleTable table, const std::string& origin);

// The library's entries for spreads: between two spot inks an order rule (mode 3 when both ways), between
// a spot ink and the process inks a rule with kProcessGroup, which the extra rules take one way per entry.
std::vector<InkRule> EncodeSpreads(const std::vector<Spread>& spreads, RuleTable table);

}  // namespace inktrap::cli
