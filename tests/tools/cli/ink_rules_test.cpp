// Every ink expression the tool documents against the library entries it must compile to, and on a small
// page of stripes the pixels those entries must change; the expressions that can trap nothing are refused.
#include "ink_rules.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_session.h"
#include "inktrap/inktrap.h"
#include "io/separated_image.h"
#include "page_bands.h"
#include "second_spreads.h"
#include "terminal_progress.h"

namespace inktrap::cli {
namespace {

// These are channel numbers, not free labels: they index the planes and must agree with the order
// of inkNames in StripePage, where 0 to 3 are the process inks.
constexpr int32_t kPantone = 4;
constexpr int32_t kGold = 5;
constexpr int32_t kVarnish = 6;
constexpr int32_t kLightBlue = 7;

// Stripes 8 pixels wide, each one ink, so that every pair the rules below name meets along a column;
// the varnish overprints the first three.
constexpr int32_t kStripe = 8;
// An entry of 0 is the Cyan plane. The neighbours 0-4, 4-7, 7-5, 5-4, 0-7 and 0-5 cover the six
// pairs that Cyan and the three spot inks can form, so a changed order must still bring those six
// together.
constexpr int32_t kStripes[] = {0, kPantone, kLightBlue, kGold, kPantone, 0, kLightBlue, 0, kGold};
constexpr int32_t kHeight = 24;

host::SeparatedImage StripePage() {
  constexpr int32_t width = kStripe * static_cast<int32_t>(std::size(kStripes));
  host::SeparatedImage page = host::BlankSeparatedImage(width, kHeight, 8);
  // Position in this list is the channel number: "Light Blue" is eighth and therefore channel 7,
  // after the varnish at 6.
  page.inkNames = {"Cyan",          "Magenta", "Yellow",       "Black",
                   "PANTONE 185 C", "Gold",    "Spot Varnish", "Light Blue"};
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // Planes are stored row by row. With nine stripes the width is 72, so x = 10 on row 1 is
      // index 82 and lies in stripe 1, PANTONE 185 C. The value 0 is full ink; the varnish is laid
      // on x = 0 to 23 without removing what is beneath.
      const size_t i = static_cast<size_t>(y * width + x);
      page.planes[static_cast<size_t>(kStripes[x / kStripe])][i] = 0;
      if (x < 3 * kStripe) page.planes[kVarnish][i] = 0;
    }
  return page;
}

// Gold stands in both spots and opaque: it may receive a spread but not make one. The varnish is
// left out with its reason, which a refusal is expected to quote.
RuleInks StripeInks() {
  RuleInks inks;
  inks.spots = {kPantone, kGold, kLightBlue};
  inks.leftOut = {{kVarnish, "transparent, by its name"}};
  inks.opaque = {kGold};
  return inks;
}

// Low values mean ink, and 245 to 255 count as bare. Looking at plane 0 is enough for the process
// group because Cyan is the one process ink StripePage paints.
bool HasInk(const host::SeparatedImage& page, int32_t code, size_t i) {
  if (code == kProcessGroup) return page.planes[0][i] < 245;
  return page.planes[static_cast<size_t>(code)][i] < 245;
}

// Ink was gained where the value fell, by however little: 255 to 250 counts here although HasInk
// would still call the pixel bare. For the process group a fall in one of the four planes is
// enough.
bool GainedInk(const host::SeparatedImage& before, const host::SeparatedImage& after, int32_t code,
               size_t i) {
  if (code == kProcessGroup) {
    for (size_t ink = 0; ink < 4; ++ink)
      if (after.planes[ink][i] < before.planes[ink][i]) return true;
    return false;
  }
  return after.planes[static_cast<size_t>(code)][i] < before.planes[static_cast<size_t>(code)][i];
}

// The spreads that trapping with `rules`, and the passes the tool adds for `seconds`, laid on the stripe
// page, among the pairs in `scope`.
std::set<Spread> SpreadsLaid(const std::vector<InkRule>& rules, RuleTable table,
                             const std::vector<Spread>& seconds,
                             const std::set<std::pair<int32_t, int32_t>>& scope) {
  const host::SeparatedImage before = StripePage();
  TerminalProgress progress("", true);
  TrapParams params;
  params.autoTrapWidth = 2;
  params.autoProcessTrapOn = 0;
  // The varnish is not in the spots, so it stays out of the ink list; the comparison of its plane
  // further down relies on that.
  for (const int32_t spot : StripeInks().spots)
    params.inkList[params.inkCount++] = spot;
  // The two tables are filled by the same loop. The count is taken by reference so that count++
  // advances the field in params itself and not a local copy.
  InkRule* entries = table == RuleTable::kTrapRules ? params.trapRules : params.extraRules;
  int32_t& count = table == RuleTable::kTrapRules ? params.trapRuleCount : params.extraRuleCount;
  for (const InkRule& rule : rules)
    entries[count++] = rule;
  MapIntoDestination(params, static_cast<int32_t>(before.planes.size()));
  const Rect page{0, 0, before.width, before.height};
  // The result starts as a copy, and the page before trapping is kept unchanged, since HasInk and
  // GainedInk need both states.
  host::SeparatedImage after = before;
  EXPECT_EQ(TrapInBands(PlanesOf(before, after), page, params, 1, 1, progress, nullptr), 0);
  // The second spreads come after the main pass and are given both states of the page, in the
  // order SecondSpreads listed them.
  RowStore untrapped = StoreOf(before);
  RowStore trapped = StoreOf(after);
  for (const Spread& second : seconds)
    EXPECT_EQ(LaySecondSpread(untrapped, trapped, params, page, 1, {}, second, 1, progress, nullptr), 0);
  // A plane that takes no part must come through byte for byte, including under the three stripes
  // where spreads of other inks may cross it.
  EXPECT_EQ(after.planes[kVarnish], before.planes[kVarnish]);

  // Each pair is tried in both directions, so a spread laid the wrong way round is found too. For
  // source 4 and target 7, a pixel proves the spread if it held Light Blue, held no PANTONE 185 C
  // and then gained some. One such pixel is enough; the break leaves the pixel loop and not the
  // loops over the pairs.
  std::set<Spread> laid;
  for (const auto& [a, b] : scope)
    for (const auto& [source, target] : {std::pair{a, b}, std::pair{b, a}})
      for (size_t i = 0; i < before.planes[0].size(); ++i)
        if (HasInk(before, target, i) && !HasInk(before, source, i) && GainedInk(before, after, source, i)) {
          laid.insert({source, target});
          break;
        }
  return laid;
}

struct Case {
  std::string rule;
  RuleTable table;
  std::vector<InkRule> entries;
};

// Entries are compared as text, so a mismatch prints readable numbers. At the start or after a '}'
// a new brace opens, otherwise a comma follows: {4,7,3} and {7,5,1} become "{4,7,3}{7,5,1}", and
// no entries give an empty string.
std::string Describe(const std::vector<InkRule>& rules) {
  std::string text;
  for (const InkRule& rule : rules) {
    for (const int32_t value : {rule.first, rule.second, rule.mode})
      text.append(text.empty() || text.back() == '}' ? "{" : ",").append(std::to_string(value));
    text += '}';
  }
  return text;
}

TEST(InkRules, EveryDocumentedExpressionCompilesToTheEntriesAndChangesThePixelsItNames) {
  constexpr RuleTable kTrap = RuleTable::kTrapRules;
  constexpr RuleTable kExtra = RuleTable::kExtraRules;
  // In the trap rules a two-way pair is one entry with mode 3, and with an opaque ink in it
  // shrinks to mode 1 towards that ink. In the extra rules both directions need entries of their
  // own, so "PANTONE 185 C<>process" gives two with mode 1.
  const std::vector<Case> cases = {
      {"PANTONE 185 C>Light Blue", kTrap, {{kPantone, kLightBlue, 1}}},
      {"Light Blue>PANTONE 185 C", kTrap, {{kLightBlue, kPantone, 1}}},
      {" pantone 185 c < LIGHT BLUE ", kTrap, {{kLightBlue, kPantone, 1}}},
      {"PANTONE 185 C<>Light Blue", kTrap, {{kPantone, kLightBlue, 3}}},
      {"4>7", kTrap, {{kPantone, kLightBlue, 1}}},
      {"Light Blue>Gold", kTrap, {{kLightBlue, kGold, 1}}},
      {"PANTONE 185 C>process", kTrap, {{kPantone, kProcessGroup, 1}}},
      {"process>PANTONE 185 C", kTrap, {{kProcessGroup, kPantone, 1}}},
      {"PANTONE 185 C<>process", kTrap, {{kProcessGroup, kPantone, 3}}},
      {"PANTONE 185 C>process", kExtra, {{kPantone, kProcessGroup, 1}}},
      {"process<PANTONE 185 C", kExtra, {{kPantone, kProcessGroup, 1}}},
      {"PANTONE 185 C<>process", kExtra, {{kProcessGroup, kPantone, 1}, {kPantone, kProcessGroup, 1}}},
      // The opaque Gold takes ink but never spreads.
      {"spots>process", kTrap, {{kPantone, kProcessGroup, 1}, {kLightBlue, kProcessGroup, 1}}},
      {"process>spots",
       kTrap,
       {{kProcessGroup, kPantone, 1}, {kProcessGroup, kGold, 1}, {kProcessGroup, kLightBlue, 1}}},
      {"spots<>process",
       kExtra,
       {{kProcessGroup, kPantone, 1},
        {kPantone, kProcessGroup, 1},
        {kProcessGroup, kGold, 1},
        {kProcessGroup, kLightBlue, 1},
        {kLightBlue, kProcessGroup, 1}}},
      {"spots>Gold", kTrap, {{kPantone, kGold, 1}, {kLightBlue, kGold, 1}}},
      {"spots<>spots", kTrap, {{kPantone, kGold, 1}, {kPantone, kLightBlue, 3}, {kLightBlue, kGold, 1}}},
  };
  const host::SeparatedImage page = StripePage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The text becomes spreads first, then table entries. The spreads are kept because the pixel
    // check below needs them as the expected result and as the input of SecondSpreads.
    const std::vector<Spread> spreads = ExpandRule(c.rule, page, StripeInks(), c.table, "--rule");
    const std::vector<InkRule> entries = EncodeSpreads(spreads, c.table);
    EXPECT_EQ(Describe(entries), Describe(c.entries));
    std::set<std::pair<int32_t, int32_t>> scope;
    // Ordering the two inks makes 4>7 and 7>4 the same pair, so a rule that names both directions
    // has its pair examined once.
    for (const Spread& spread : spreads)
      scope.insert(std::minmax(spread.source, spread.target));
    // Comparing whole sets catches a spread that was not laid as well as one laid against the
    // rule's direction.
    EXPECT_EQ(SpreadsLaid(entries, c.table, SecondSpreads(spreads), scope),
              std::set<Spread>(spreads.begin(), spreads.end()));
  }
}

TEST(InkRules, RulesThatCanTrapNothingAreRefusedSayingWhy) {
  struct Refusal {
    std::string rule;
    RuleTable table;
    std::string message;
  };
  // Some refusals depend on the table: "PANTONE 185 C>Light Blue" is accepted as a trap rule in
  // the test above and refused as an extra rule here.
  const std::vector<Refusal> refusals = {
      {"cyan>magenta", RuleTable::kTrapRules, "Cyan is one process ink; the process inks trap each other by"},
      {"black>process", RuleTable::kTrapRules, "Black is one process ink"},
      {"PANTONE 185 C>yellow", RuleTable::kExtraRules, "Yellow is one process ink"},
      {"process<>process", RuleTable::kTrapRules, "the process inks trap each other by --process-level"},
      {"spots>spots", RuleTable::kTrapRules, "has no direction; 'spots<>spots' traps them both ways"},
      {"PANTONE 185 C>pantone 185 c", RuleTable::kTrapRules, "pairs PANTONE 185 C with itself"},
      {"PANTONE 185 C>Spot Varnish", RuleTable::kTrapRules,
       "Spot Varnish takes no part in trapping (transparent, by its name); --ink 'Spot Varnish=normal'"},
      {"Gold>process", RuleTable::kTrapRules, "Gold is opaque and never spreads"},
      {"PANTONE 185 C>Light Blue", RuleTable::kExtraRules, "two spot inks take a --spot-rule"},
      {"spots>Gold", RuleTable::kExtraRules, "two spot inks take a --spot-rule"},
      {"PANTONE 185 C>>process", RuleTable::kTrapRules, "is not a rule INK>INK"},
      {"PANTONE 185 C process", RuleTable::kTrapRules, "is not a rule INK>INK"},
  };
  const host::SeparatedImage page = StripePage();
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.rule);
    try {
      ExpandRule(refusal.rule, page, StripeInks(), refusal.table, "--spot-rule");
      ADD_FAILURE() << "accepted";
    } catch (const UnknownInkError& error) {
      // These rules are wrong whichever page they meet, so the error that lets a caller go on to
      // the next page would be the wrong type even with the right words. Its handler stands ahead
      // of the one for CliError so that it gets the first chance to match.
      ADD_FAILURE() << "taken for a difference between pages: " << error.what();
    } catch (const CliError& error) {
      EXPECT_EQ(error.code(), kExitUsageError);
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("--spot-rule: \"" + refusal.rule + "\"", 0), 0u) << message;
      EXPECT_NE(message.find(refusal.message), std::string::npos) << message;
    }
  }
}

// What a page lacks may be on the next page of the document: left to the caller to skip.
TEST(InkRules, InksThePageLacksAndRulesThatComeToNothingOnItAreTheDocumentsToJudge) {
  // The page has channels 0 to 7, which is why a rule naming channel 9 is expected to report that
  // it has 8.
  const host::SeparatedImage page = StripePage();
  // A default RuleInks has no spot inks. Together with onlyGold it shows "spots>process" coming to
  // nothing for two reasons: no spot ink at all, or none that may spread.
  RuleInks noSpots;
  RuleInks onlyGold;
  onlyGold.spots = {kGold};
  onlyGold.opaque = {kGold};
  const struct {
    std::string rule;
    const RuleInks* inks;
    std::string message;
  } cases[] = {
      {"Silver>process", &onlyGold, "no ink named \"Silver\" (the image has \"Cyan\""},
      {"9>process", &onlyGold, "the image has no channel 9 (it has 8)"},
      {"spots>process", &noSpots, "comes to nothing on this page (it has no spot ink that traps)"},
      {"spots>process", &onlyGold, "its only spot inks that would spread are opaque"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    try {
      // Just UnknownInkError is caught here, so an error of another type leaves the test body and
      // fails the test.
      ExpandRule(c.rule, page, *c.inks, RuleTable::kTrapRules, "--spot-rule");
      ADD_FAILURE() << "accepted";
    } catch (const UnknownInkError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace inktrap::cli
