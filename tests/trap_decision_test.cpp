/*
 * Checks how edge decisions are made. DecideSegment takes one pair of side values and fills a
 * TrapSpec; DecideEdgeTrap reads samples per point, cuts the edge into stretches and combines
 * their results by vote; HoldbackTester chooses the key ink and marks the inks to take back. A
 * last test runs ManualTrapEngine from a filled raster to a finished edge. Samples must be
 * attached to the edge before a decider reads them and stay alive until it is done, which
 * DecideScene arranges.
 */
#include "manual/trap_decision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ink_color_converter.h"
#include "manual/edge_scratch.h"
#include "manual/holdback_tester.h"
#include "manual/side_sampler.h"
#include "manual_scene.h"

namespace inktrap {
namespace {

// Side values of channels {0, 1}, then reference and mask. Channel 0 is richer on the positive side,
// channel 1 on the negative side; the negative side is the lighter one (reference 220 against 30) and the
// mask is higher there.
const std::vector<int32_t> kOrdinaryN{255, 90, 220, 200};
// Lower values mean more ink and 255 is none. Channel 0 has 40 here against 255 opposite, recorded
// in the ink table as 2; channel 1 has 255 against 90, recorded as 1. Inks richer on opposite
// sides are what an ordinary trap needs.
const std::vector<int32_t> kOrdinaryP{40, 255, 30, 10};
// A rich blue of cyan and magenta on the darker negative side against paper.
const std::vector<int32_t> kHoldbackN{20, 20, 40, 0};
const std::vector<int32_t> kHoldbackP{255, 255, 250, 0};

// Switches both trap kinds on; a test turns off the one it wants out of the way. The two kinds get
// different widths and tags, so a result shows which of them was written.
ManualTrapSettings Settings(int32_t rule) {
  ManualTrapSettings settings;
  settings.normalTrapOn = 1;
  settings.holdbackOn = 1;
  // Widths and tags here exceed one byte and the spec keeps the low byte: 260 is 256 + 4 and gives
  // 4, 0x107 gives 7, 0x1234 gives 0x34 and 0x2A9 gives 0xA9.
  settings.trapWidth = 260;
  settings.directionRule = rule;
  settings.normalTrapTag = 0x1234;
  settings.inkThreshold = 20;
  settings.holdbackWidth = 0x107;
  settings.holdbackTag = 0x2A9;
  return settings;
}

struct RuleCase {
  int32_t rule;
  uint8_t previousDirection;
  uint8_t direction;
};

class DirectionRule : public testing::TestWithParam<RuleCase> {};

TEST_P(DirectionRule, PlacesTheOrdinaryTrap) {
  const RuleCase& c = GetParam();
  const ManualTrapSettings settings = Settings(c.rule);
  const std::vector<uint8_t> channels{0, 1};
  host::InkColorConverter converter;
  EdgeDecider decider(settings, channels, &converter);
  TrapSpec trapSpec;
  // The old direction and width go in through the very fields the decision overwrites, so they
  // must be saved as previousDirection and previousWidth first.
  trapSpec.trapDirection = c.previousDirection;
  trapSpec.trapWidth = 9;
  decider.DecideSegment(kOrdinaryN, kOrdinaryP, trapSpec);
  EXPECT_EQ(trapSpec.trapMode, 1);
  EXPECT_EQ(trapSpec.trapDirection, c.direction);
  EXPECT_EQ(trapSpec.previousDirection, c.previousDirection);
  EXPECT_EQ(trapSpec.previousWidth, 9);
  EXPECT_EQ(trapSpec.inkTable[0], 2);
  EXPECT_EQ(trapSpec.inkTable[1], 1);
  EXPECT_EQ(trapSpec.trapWidth, 4);  // low byte of 260
  EXPECT_EQ(trapSpec.normalTagByte, 0x34);
  EXPECT_EQ(trapSpec.holdbackTagByte, 0);
}

// Rule 4 turns a previous 2 into 1, and 0, 1 or 3 into 2. Rule 5 keeps 2 and 3 and turns 0 into 1.
// Rule 6 gives direction 0, yet the trap mode is still 1.
INSTANTIATE_TEST_SUITE_P(TrapDecision, DirectionRule,
                         testing::Values(RuleCase{0, 0, 1}, RuleCase{1, 0, 2}, RuleCase{2, 0, 1},
                                         RuleCase{3, 0, 3}, RuleCase{3, 1, 3}, RuleCase{4, 1, 2},
                                         RuleCase{4, 2, 1}, RuleCase{4, 0, 2}, RuleCase{4, 3, 2},
                                         RuleCase{5, 2, 2}, RuleCase{5, 3, 3}, RuleCase{5, 0, 1},
                                         RuleCase{6, 0, 0}));

TEST(TrapDecision, InksDifferingOneWayOnlyGiveNoOrdinaryTrap) {
  for (const int32_t rule : {0, 1, 2, 3, 4, 5}) {
    ManualTrapSettings settings = Settings(rule);
    settings.holdbackOn = 0;
    const std::vector<uint8_t> channels{0, 1};
    host::InkColorConverter converter;
    EdgeDecider decider(settings, channels, &converter);
    TrapSpec trapSpec;
    decider.DecideSegment(std::vector<int32_t>{255, 255, 220, 0}, std::vector<int32_t>{40, 90, 30, 0},
                          trapSpec);
    EXPECT_EQ(trapSpec.trapMode, 0) << rule;
    EXPECT_EQ(trapSpec.trapDirection, 0) << rule;
    // The ink entries still record which side holds more.
    EXPECT_EQ(trapSpec.inkTable[0], 2);
    EXPECT_EQ(trapSpec.inkTable[1], 2);
    // The width is written although no trap results, so a nonzero width alone does not mean that
    // there is a trap.
    EXPECT_EQ(trapSpec.trapWidth, 4);
  }
}

TEST(TrapDecision, HoldbackTakesBackTheSupportingInksOnTheDarkSide) {
  const ManualTrapSettings settings = Settings(0);
  const std::vector<uint8_t> channels{0, 1};
  host::InkColorConverter converter;
  EdgeDecider decider(settings, channels, &converter);
  TrapSpec trapSpec;
  decider.DecideSegment(kHoldbackN, kHoldbackP, trapSpec);
  EXPECT_EQ(trapSpec.trapMode, 2);
  EXPECT_EQ(trapSpec.trapDirection, 2);  // the positive reference is the lighter by more than the threshold
  EXPECT_EQ(decider.Tester().KeyInkIndex(), 0);
  EXPECT_EQ(trapSpec.inkTable[0], 1);  // the key ink keeps its side
  // Both inks are richer on the negative side, so both would be recorded as 1; hold-back changes
  // only the supporting ink, to the direction's value 2.
  EXPECT_EQ(trapSpec.inkTable[1], 2);
  EXPECT_EQ(trapSpec.trapWidth, 7);
  EXPECT_EQ(trapSpec.holdbackTagByte, 0xA9);
  EXPECT_EQ(trapSpec.normalTagByte, 0);
}

TEST(TrapDecision, BothKindsOffGiveNoTrap) {
  ManualTrapSettings settings = Settings(0);
  settings.normalTrapOn = 0;
  settings.holdbackOn = 0;
  const std::vector<uint8_t> channels{0, 1};
  host::InkColorConverter converter;
  EdgeDecider decider(settings, channels, &converter);
  // With the switches on, the first pair gives an ordinary trap and the second a hold-back, so
  // mode 0 here comes from the switches alone.
  for (const auto& [n, p] : {std::pair{kOrdinaryN, kOrdinaryP}, std::pair{kHoldbackN, kHoldbackP}}) {
    TrapSpec trapSpec;
    decider.DecideSegment(n, p, trapSpec);
    EXPECT_EQ(trapSpec.trapMode, 0);
    EXPECT_EQ(trapSpec.trapDirection, 0);
  }
}

TEST(TrapDecision, SpotChannelsNeverEnterTheHoldbackColours) {
  const ManualTrapSettings settings = Settings(0);
  // Only channels 0 to 3 have a place in the four process colours. Values of channels 4 and 5
  // leave both colours at 255, as if each side were bare paper.
  const std::vector<uint8_t> channels{4, 5};
  host::InkColorConverter converter;
  EdgeDecider decider(settings, channels, &converter);
  TrapSpec trapSpec;
  decider.DecideSegment(kHoldbackN, kHoldbackP, trapSpec);
  EXPECT_EQ(decider.Tester().Dark(), (ProcessColour{255, 255, 255, 255}));
  EXPECT_EQ(decider.Tester().Light(), (ProcessColour{255, 255, 255, 255}));
  EXPECT_EQ(trapSpec.trapMode, 0);
  EXPECT_EQ(converter.CallCount(), 0);  // four pale inks fail before any conversion
}

TEST(HoldbackTester, ConvertsEachInkAloneWithTheHostsElevenArguments) {
  host::InkColorConverter converter;
  HoldbackTester tester(&converter);
  // Black alone is dark enough to be the key at once.
  const std::optional<KeyInk> key = tester.ChooseKeyInk({200, 210, 220, 100});
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->ink, 3);
  EXPECT_EQ(converter.CallCount(), 4);
  const host::ConvertColorCall& call = converter.LastCall();
  EXPECT_EQ(call.a, 1);
  EXPECT_EQ(call.b, 5);
  EXPECT_EQ(call.c, 0);
  EXPECT_EQ(call.d, 1);
  EXPECT_TRUE(call.inksConsecutive);
  // The last call tests ink 3 by itself: the other three are set to 255, no ink, and its own 100
  // is kept.
  EXPECT_EQ(call.inks, (std::array<uint8_t, 4>{255, 255, 255, 100}));
  EXPECT_NEAR(key->value, 100 / 255.0, 1e-12);
}

TEST(HoldbackTester, ConvertsTheWholeColourWhenNoInkStandsOut) {
  host::InkColorConverter converter;
  // Every colour pale grey: no ink stands out and no pass finds a winner.
  converter.SetFixedResult(host::InkHsv{0, 0, 255});
  HoldbackTester tester(&converter);
  EXPECT_FALSE(tester.ChooseKeyInk({20, 30, 40, 50}).has_value());
  EXPECT_EQ(converter.CallCount(), 5);
  EXPECT_EQ(converter.LastCall().inks, (std::array<uint8_t, 4>{20, 30, 40, 50}));
}

TEST(HoldbackTester, KeyInkByHueWhenValuesAreAlike) {
  host::InkColorConverter converter;
  HoldbackTester tester(&converter);
  // Cyan and magenta alone are both as light as paper; the blue they make is nearer cyan's hue.
  const std::optional<KeyInk> key = tester.ChooseKeyInk({20, 20, 255, 255});
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->ink, 0);
}

struct LightCase {
  uint8_t lightest;
  bool candidate;
};

class LightSide : public testing::TestWithParam<LightCase> {};

TEST_P(LightSide, MustBeNearlyFreeOfProcessInk) {
  host::InkColorConverter converter;
  HoldbackTester tester(&converter);
  // The dark side is the same in both cases, two strong inks and two absent, so the outcome hangs
  // on ink 1 of the light side: 243 passes and 242 does not.
  tester.SetColours({20, 20, 255, 255}, {255, GetParam().lightest, 255, 255});
  EXPECT_EQ(tester.IsHoldbackCandidate(5), GetParam().candidate);
}

INSTANTIATE_TEST_SUITE_P(HoldbackTester, LightSide,
                         testing::Values(LightCase{242, false}, LightCase{243, true}));

TEST(HoldbackTester, MoreThanTwoPaleDarkInksFail) {
  host::InkColorConverter converter;
  HoldbackTester tester(&converter);
  // An ink counts as pale from 231 on. This colour has three such inks, 231 and two of 255, one
  // more than is allowed; with 230 below, the count drops to two and the colour passes.
  tester.SetColours({20, 231, 255, 255}, {255, 255, 255, 255});
  EXPECT_FALSE(tester.IsHoldbackCandidate(5));
  tester.SetColours({20, 230, 255, 255}, {255, 255, 255, 255});
  EXPECT_TRUE(tester.IsHoldbackCandidate(5));
}

TEST(HoldbackTester, ApplyHoldbackMarksTheDifferingInksButTheKey) {
  host::InkColorConverter converter;
  HoldbackTester tester(&converter);
  tester.SetColours({20, 20, 252, 100}, {255, 255, 255, 255});
  // The candidate test chooses the key as it runs, so it must come before KeyInkIndex is read and
  // before ApplyHoldback, which leaves that ink out.
  ASSERT_TRUE(tester.IsHoldbackCandidate(5));
  const uint8_t key = tester.KeyInkIndex();
  TrapSpec trapSpec;
  trapSpec.trapDirection = 1;
  tester.ApplyHoldback(6, 5, trapSpec);
  EXPECT_EQ(trapSpec.trapMode, 2);
  EXPECT_EQ(trapSpec.trapWidth, 6);
  for (int32_t i = 0; i < 4; ++i) {
    // Yellow differs by 3, within the tolerance.
    const uint8_t expected = i == key || i == 2 ? 0 : 1;
    EXPECT_EQ(trapSpec.inkTable[i], expected) << i;
  }
}

// Side values per point: points in [first, last] get one pixel of N and one of P.
void FillSamples(SideSampleList& list, int32_t first, int32_t last, const std::vector<int32_t>& n,
                 const std::vector<int32_t>& p) {
  // With one pixel per side the sums equal the side values themselves, so plain values can be
  // handed in. Points outside the range stay without samples and count for nothing.
  for (int32_t i = first; i <= last; ++i) {
    list[i] = {1, 1};
    std::copy(n.begin(), n.end(), list.NegativeSums(i));
    std::copy(p.begin(), p.end(), list.PositiveSums(i));
  }
}

// Owns one edge and what is needed to decide it. The decision works from the samples and the
// number of points, so the points are given no coordinates.
struct DecideScene {
  explicit DecideScene(int32_t points, int32_t rule = 0) : settings(Settings(rule)) {
    edges[0]->points.resize(points);
  }
  ~DecideScene() { delete edges[0]; }

  // Decides the edge with the samples `fill` put into its table.
  template <typename Fill>
  void Decide(Fill fill) {
    // Four values per side: the two channels, then reference and mask, the layout FillSamples
    // copies. The table belongs to this object, which must therefore outlive the decider's work on
    // the edge.
    EdgeScratch<SideSampleList> samples(edges,
                                        [](const Edge& e) { return SideSampleList(e.points.size(), 4); });
    fill(EdgeScratch<SideSampleList>::Of(edge()));
    EdgeDecider decider(settings, channels, &converter);
    decider.DecideEdgeTrap(edge(), 0, static_cast<int32_t>(edge().points.size()) - 1);
  }
  Edge& edge() { return *edges[0]; }

  ManualTrapSettings settings;
  std::vector<uint8_t> channels{0, 1};
  host::InkColorConverter converter;
  EdgeList edges{new Edge};
};

// Probes come in pairs around a limit. With 101 points the stretch from 80 to 100 is measured six
// points in from each end, at 86 to 94, so point 94 counts and 95 does not.
struct StretchCase {
  int32_t points;
  int32_t probe;
  bool trapped;
};

class Stretches : public testing::TestWithParam<StretchCase> {};

// Only the probe point has samples: the edge is trapped exactly when a stretch measures it.
TEST_P(Stretches, CutTheEdgeIntoAtMostFiveStretches) {
  const StretchCase& c = GetParam();
  DecideScene scene(c.points);
  scene.Decide([&](SideSampleList& list) { FillSamples(list, c.probe, c.probe, kOrdinaryN, kOrdinaryP); });
  EXPECT_EQ(scene.edge().trapSpec.trapMode, c.trapped ? 1 : 0);
}

// 21 points: one stretch 0-20 measured at 6-14. 101: five of 20, the last measured at 86-94. 1001: five
// of 200, the last at 806-994. 50: two of 24, measured at 6-18 and 30-42.
INSTANTIATE_TEST_SUITE_P(TrapDecision, Stretches,
                         testing::Values(StretchCase{21, 14, true}, StretchCase{21, 15, false},
                                         StretchCase{101, 94, true}, StretchCase{101, 95, false},
                                         StretchCase{101, 66, true}, StretchCase{101, 65, false},
                                         StretchCase{1001, 994, true}, StretchCase{1001, 995, false},
                                         StretchCase{1001, 806, true}, StretchCase{1001, 805, false},
                                         StretchCase{50, 42, true}, StretchCase{50, 43, false},
                                         StretchCase{50, 19, false}, StretchCase{50, 30, true}));

TEST(TrapDecision, EdgeWritesOnlyItsDecisionFields) {
  DecideScene scene(101);
  TrapSpec& trap = scene.edge().trapSpec;
  trap.trapSource = 9;
  trap.thresholdByte = 8;
  trap.holdbackInk = 7;
  trap.spareByte = 6;
  trap.trapDirection = 2;
  trap.trapWidth = 11;
  trap.inkTable[3] = 1;
  scene.Decide([](SideSampleList& list) { FillSamples(list, 0, 100, kOrdinaryN, kOrdinaryP); });
  EXPECT_EQ(trap.trapMode, 1);
  EXPECT_EQ(trap.trapDirection, 1);
  EXPECT_EQ(trap.trapWidth, 4);
  EXPECT_EQ(trap.previousDirection, 2);
  EXPECT_EQ(trap.previousWidth, 11);
  EXPECT_EQ(trap.normalTagByte, 0x34);
  EXPECT_EQ(trap.inkTable[0], 2);
  EXPECT_EQ(trap.inkTable[1], 1);
  EXPECT_EQ(trap.inkTable[3], 1);
  EXPECT_EQ(trap.trapSource, 9);
  EXPECT_EQ(trap.thresholdByte, 8);
  EXPECT_EQ(trap.holdbackInk, 7);
  EXPECT_EQ(trap.spareByte, 6);
}

TEST(TrapDecision, DirectionIsTheMajorityOfTheStretches) {
  DecideScene scene(101);
  // Stretches 0 to 2 have the lighter side negative, 3 and 4 positive.
  const std::vector<int32_t> swappedN{255, 90, 30, 0};
  const std::vector<int32_t> swappedP{40, 255, 220, 0};
  scene.Decide([&](SideSampleList& list) {
    // The switch at 60 lies between the spans measured for stretches 2 and 3, 46 to 54 and 66 to
    // 74, so no stretch mixes both kinds. Direction 1 then wins by three votes to two.
    FillSamples(list, 0, 59, kOrdinaryN, kOrdinaryP);
    FillSamples(list, 60, 100, swappedN, swappedP);
  });
  EXPECT_EQ(scene.edge().trapSpec.trapDirection, 1);
}

TEST(TrapDecision, OrdinaryStretchOutweighsEarlierHoldbackStretches) {
  for (const bool holdbackFirst : {true, false}) {
    DecideScene scene(50);
    scene.Decide([&](SideSampleList& list) {
      // The split at 24 separates the two measured spans, 6 to 18 and 30 to 42, so one stretch is
      // purely hold-back and the other purely ordinary, in either order.
      FillSamples(list, 0, 23, holdbackFirst ? kHoldbackN : kOrdinaryN,
                  holdbackFirst ? kHoldbackP : kOrdinaryP);
      FillSamples(list, 24, 49, holdbackFirst ? kOrdinaryN : kHoldbackN,
                  holdbackFirst ? kOrdinaryP : kHoldbackP);
    });
    const TrapSpec& trap = scene.edge().trapSpec;
    EXPECT_EQ(trap.trapMode, 1) << holdbackFirst;
    EXPECT_EQ(trap.trapDirection, 1) << holdbackFirst;
    // The hold-back stretch voted the other way for both inks; its votes are gone.
    EXPECT_EQ(trap.inkTable[0], 2) << holdbackFirst;
    EXPECT_EQ(trap.inkTable[1], 1) << holdbackFirst;
    EXPECT_EQ(trap.trapWidth, 4) << holdbackFirst;
  }
}

TEST(TrapDecision, EdgeWithoutSamplesGetsNoTrap) {
  DecideScene scene(30);
  // Values left from an earlier decision: mode, direction and tag must be cleared, and the old
  // direction must still reach previousDirection.
  scene.edge().trapSpec.trapMode = 1;
  scene.edge().trapSpec.trapDirection = 3;
  scene.edge().trapSpec.normalTagByte = 5;
  scene.edge().trapSpec.inkTable[1] = 2;
  scene.Decide([](SideSampleList&) {});
  const TrapSpec& trap = scene.edge().trapSpec;
  EXPECT_EQ(trap.trapMode, 0);
  EXPECT_EQ(trap.trapDirection, 0);
  EXPECT_EQ(trap.trapWidth, 0);
  EXPECT_EQ(trap.normalTagByte, 0);
  EXPECT_EQ(trap.previousDirection, 3);
  // No stretch voted on this ink, so its entry is kept and not reset.
  EXPECT_EQ(trap.inkTable[1], 2);
}

// Rule 5 carries over whatever direction the edge had, which the edge stream may set to any byte; only
// directions 1 to 3 can win the vote.
TEST(TrapDecision, CarriedOverDirectionOutsideOneToThreeWinsNoVote) {
  DecideScene scene(101, 5);
  scene.edge().trapSpec.trapDirection = 200;
  scene.Decide([](SideSampleList& list) { FillSamples(list, 0, 100, kOrdinaryN, kOrdinaryP); });
  // The mode is settled apart from the direction: it stays 1 although no direction won.
  EXPECT_EQ(scene.edge().trapSpec.trapMode, 1);
  EXPECT_EQ(scene.edge().trapSpec.trapDirection, 0);
  EXPECT_EQ(scene.edge().trapSpec.previousDirection, 200);
}

TEST(TrapDecision, ClassifyEdgesDecidesTheTwoColourEdge) {
  ManualScene scene(100, 100);
  scene.raster.Fill(0, {0, 0, 50, 100}, 40);
  scene.raster.Fill(1, {50, 0, 100, 100}, 90);
  // Channel 2 plays the reference's part: 30 on the left and 220 on the right, so the right side
  // is the lighter one.
  scene.raster.Fill(2, {0, 0, 50, 100}, 30);
  scene.raster.Fill(2, {50, 0, 100, 100}, 220);
  // Walked with growing y, the edge has its positive side on the left, so the 40 of channel 0 lies
  // on the positive side and the 90 of channel 1 on the negative.
  Edge* edge = scene.AddEdge(Walk({{50, 10}, {50, 90}}), true);
  ManualTrapEngine& engine = scene.Build();
  ASSERT_EQ(engine.ClassifyEdges(), 0);
  EXPECT_EQ(edge->trapSpec.trapMode, 1);
  EXPECT_EQ(edge->trapSpec.trapDirection, 1);
  EXPECT_EQ(edge->trapSpec.trapWidth, 3);
  EXPECT_EQ(edge->trapSpec.inkTable[0], 2);
  EXPECT_EQ(edge->trapSpec.inkTable[1], 1);
  // The sample table is attached only while the edges are classified; a link left behind would
  // outlive the table.
  EXPECT_EQ(edge->scratchLink, nullptr);
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 2);
}

}  // namespace
}  // namespace inktrap
