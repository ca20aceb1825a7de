// The default rules: of every pair of inks that meets, the lighter spreads into the darker, both ways when
// close, never out of an opaque ink; clear inks take no part; the user's rules override pair by pair.
#include "trap_plan.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ink_options.h"
#include "page_inks.h"

namespace inktrap::cli {
namespace {

// Columns of 10 pixels: cyan | A | B | black, so that A meets cyan and B, and B meets A and black.
host::SeparatedImage FourColumns() {
  host::SeparatedImage page = host::BlankSeparatedImage(40, 12, 6);
  page.inkNames = {"Cyan", "Magenta", "Yellow", "Black", "A", "B"};
  constexpr size_t kColumns[] = {0, 4, 5, 3};
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x)
      page.planes[kColumns[x / 10]][static_cast<size_t>(y * page.width + x)] = 0;
  return page;
}

TrapPlan Plan(const std::vector<std::string>& inks, const std::vector<std::string>& spotRules = {},
              const std::vector<std::string>& extraRules = {}) {
  const host::SeparatedImage page = FourColumns();
  std::vector<InkOption> options;
  for (const std::string& ink : inks)
    options.push_back(ParseInkOption(ink, "--ink"));
  const DensityMeter meter({});
  const InkSettingNames names;
  return PlanTraps(page, DescribePageInks(page, options, meter, names.inks), meter, 3, spotRules, extraRules,
                   names);
}

std::vector<std::string> Directions(const TrapPlan& plan) {
  std::vector<std::string> directions;
  for (const PairDecision& pair : plan.pairs)
    directions.push_back(pair.direction);
  return directions;
}

TEST(TrapPlan, TheLighterInkOfEveryPairThatMeetsSpreadsIntoTheDarker) {
  struct Case {
    const char* what;
    std::vector<std::string> inks;
    std::vector<std::string> directions;
  };
  // Cyan reads 0.61, black 1.70.
  const std::vector<Case> cases = {
      {"light A, mid B", {"A=nd:0.3", "B=nd:1.2"}, {"A>process", "A>B", "B>process"}},
      {"dark A, light B", {"A=nd:1.4", "B=nd:0.2"}, {"process>A", "B>A", "B>process"}},
      {"close densities", {"A=nd:0.65", "B=nd:0.7"}, {"A<>process", "A<>B", "B>process"}},
      {"B opaque though lighter", {"A=nd:1.0", "B=nd:0.3", "B=opaque"}, {"process>A", "A>B", "process>B"}},
      {"both opaque", {"A=nd:1.0", "A=opaque", "B=nd:0.3", "B=opaque"}, {"process>A", "B>A", "process>B"}},
      {"B clear", {"A=nd:1.0", "B=transparent"}, {"process>A"}},
      {"B underprint", {"A=nd:0.3", "B=opaque-ignore"}, {"A>process"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Directions(Plan(c.inks)), c.directions);
  }
}

TEST(TrapPlan, PairsCarryTheirDensitiesAndTheDefaultsCompileToEntries) {
  const TrapPlan plan = Plan({"A=nd:0.3", "B=nd:1.2"});
  ASSERT_EQ(plan.pairs.size(), 3u);
  EXPECT_DOUBLE_EQ(*plan.pairs[0].firstDensity, 0.3);
  EXPECT_NEAR(*plan.pairs[0].secondDensity, 0.61, 1e-9);  // the cyan A meets
  EXPECT_NEAR(*plan.pairs[2].secondDensity, 1.70, 1e-9);  // the black B meets
  EXPECT_EQ(plan.pairs[1].reason, "the lighter spreads into the darker");
  EXPECT_GT(plan.pairs[1].contactPixels, 0);
  EXPECT_EQ(plan.inkList, (std::vector<int32_t>{4, 5}));
  ASSERT_EQ(plan.trapRules.size(), 1u);
  EXPECT_EQ(plan.trapRules[0].first, 4);
  EXPECT_EQ(plan.trapRules[0].second, 5);
  EXPECT_EQ(plan.trapRules[0].mode, 1);
  ASSERT_EQ(plan.extraRules.size(), 2u);
  EXPECT_EQ(plan.extraRules[0].first, 4);
  EXPECT_EQ(plan.extraRules[0].second, kProcessGroup);
  EXPECT_EQ(plan.extraRules[1].first, 5);
  EXPECT_EQ(plan.extraRules[1].second, kProcessGroup);

  // A clear ink is not in the ink list: the library never reads or writes it.
  EXPECT_EQ(Plan({"B=transparent"}).inkList, (std::vector<int32_t>{4}));
}

TEST(TrapPlan, UserRulesOverrideTheDefaultsPairByPair) {
  // By density A spreads into B and into the process inks.
  const TrapPlan plan = Plan({"A=nd:0.3", "B=nd:1.2"}, {"B>A"}, {"A<>process"});
  EXPECT_EQ(Directions(plan), (std::vector<std::string>{"A<>process", "B>A", "B>process"}));
  EXPECT_EQ(plan.pairs[0].reason, "--extra-rule 'A<>process'");
  EXPECT_EQ(plan.pairs[1].reason, "--spot-rule 'B>A'");
  // The default the user's rule overrides is left out of the table.
  ASSERT_EQ(plan.trapRules.size(), 1u);
  EXPECT_EQ(plan.trapRules[0].first, 5);
  EXPECT_EQ(plan.trapRules[0].second, 4);
  // The default between A and the process inks gave way to the user's extra rule.
  EXPECT_EQ(plan.extraRules.size(), 3u);

  // A trap rule pairing an ink with the process inks overrides the extra rules, default or given.
  EXPECT_EQ(Directions(Plan({"A=nd:0.3", "B=nd:1.2"}, {"process>A"}, {"A>process"}))[0], "process>A");

  const TrapPlan skipped = Plan({}, {"Gold>process"});
  ASSERT_EQ(skipped.skippedRules.size(), 1u);
  EXPECT_EQ(skipped.skippedRules[0].rule, "Gold>process");
}

TEST(TrapPlan, AnInkWithoutEquivalentIsAssumedDarkAndAClearOneIsNamedByItsName) {
  const host::SeparatedImage page = FourColumns();
  const DensityMeter meter({});
  const PageInks inks = DescribePageInks(page, {}, meter, "--ink");
  EXPECT_DOUBLE_EQ(inks.inks[4].density, kAssumedSpotDensity);
  EXPECT_EQ(inks.inks[4].densitySource, "assumed: no equivalent");
  ASSERT_EQ(inks.notes.size(), 2u);
  EXPECT_NE(inks.notes[0].find("A has no colour equivalent, so its density is taken as 1.00, and previews "
                               "show it in the fixed palette's orange"),
            std::string::npos)
      << inks.notes[0];

  const struct {
    const char* name;
    std::optional<InkType> type;
  } names[] = {
      {"Spot Varnish", InkType::kTransparent},
      {"UV-VARNISH", InkType::kTransparent},
      {"Dieline", InkType::kTransparent},
      {"Kiss cut", InkType::kTransparent},
      {"Opaque White", InkType::kOpaque},
      {"White Underprint", InkType::kOpaqueIgnore},
      {"Metallic Gold", InkType::kOpaque},
      {"Silver 877", InkType::kOpaque},
      {"PANTONE 185 C", std::nullopt},
      {"Indie Blue", std::nullopt},
      {"Goldenrod", std::nullopt},
      {"Executive Red", std::nullopt},
  };
  for (const auto& [name, type] : names)
    EXPECT_EQ(InkTypeOfName(name), type) << name;
}

}  // namespace
}  // namespace inktrap::cli
