#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "auto_trap_scene.h"

namespace inktrap {
namespace {

constexpr int32_t kSpotA = 4;
constexpr int32_t kSpotB = 5;

struct Band {
  int32_t channel;
  int32_t first, end;  // the columns that change along the middle of the boundary
};

// The common boundary of the inks runs down lattice column x from row top to row bottom. Every change
// lowers a byte within `reach` of that boundary; along its middle exactly the band's columns change;
// channels without a band keep every byte.
struct Boundary {
  int32_t x, top, bottom;
  double reach;
};

void ExpectChangesOnlyInBands(const AutoTrapScene& scene, const std::vector<std::vector<uint8_t>>& before,
                              const Boundary& boundary, const std::vector<Band>& bands) {
  const int32_t width = scene.raster.width();
  const int32_t height = scene.raster.height();
  for (int32_t channel = 0; channel < scene.raster.ChannelCount(); ++channel) {
    const Band* band = nullptr;
    for (const Band& b : bands)
      if (b.channel == channel) band = &b;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t old = before[channel][y * width + x];
        const uint8_t now = scene.raster.Pixel(channel, x, y);
        const double cx = x + 0.5, cy = y + 0.5;
        const double nearestY =
            std::clamp(cy, static_cast<double>(boundary.top), static_cast<double>(boundary.bottom));
        const double distance = std::hypot(cx - boundary.x, cy - nearestY);
        const bool middle = y >= boundary.top + 10 && y < boundary.bottom - 10;
        const bool inBand = band != nullptr && x >= band->first && x < band->end;
        if (band == nullptr || distance > boundary.reach || (middle && !inBand)) {
          ASSERT_EQ(now, old) << "channel " << channel << " at " << x << ", " << y;
        } else if (middle) {
          ASSERT_LT(now, old) << "channel " << channel << " at " << x << ", " << y;
        } else {
          ASSERT_LE(now, old) << "channel " << channel << " at " << x << ", " << y;
        }
      }
    }
  }
}

std::vector<std::vector<uint8_t>> Planes(const AutoTrapScene& scene) {
  std::vector<std::vector<uint8_t>> planes;
  for (int32_t channel = 0; channel < scene.raster.ChannelCount(); ++channel)
    planes.push_back(scene.Plane(channel));
  return planes;
}

struct RuleCase {
  std::string name;
  std::vector<InkRule> rules;
  std::vector<Band> bands;
};

class SpotBoundary : public testing::TestWithParam<RuleCase> {};

// Spot A fills columns 10..39 and spot B columns 40..69 of rows 10..49; trap width 3. Both ways, spot B's
// zone is decided after spot A has spread over the boundary, so that spot B finds no boundary to trap.
TEST_P(SpotBoundary, InkSpreadsThreeColumnsIntoItsPartner) {
  AutoTrapScene scene(80, 60, 6);
  scene.SetSpotInks({kSpotA, kSpotB});
  for (const InkRule& rule : GetParam().rules)
    scene.AddRule(rule.first, rule.second, rule.mode);
  scene.raster.Fill(kSpotA, {10, 10, 40, 50}, kFullInk);
  scene.raster.Fill(kSpotB, {40, 10, 70, 50}, kFullInk);
  const auto before = Planes(scene);
  ASSERT_EQ(scene.Run(), 0);
  ExpectChangesOnlyInBands(scene, before, {40, 10, 50, 6.0}, GetParam().bands);
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    AutoTrapEngine, SpotBoundary,
    testing::Values(RuleCase{"LowerChannelIntoHigher", {}, {{kSpotA, 40, 43}}},
                    RuleCase{"RuleTurnsItAround", {{kSpotB, kSpotA, 1}}, {{kSpotB, 37, 40}}},
                    RuleCase{"BothWaysFirstInkFirst", {{kSpotA, kSpotB, 3}}, {{kSpotA, 40, 43}}}),
    [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST(AutoTrapEngine, ProcessInksSpreadIntoASpotAndASpotIntoThem) {
  struct Case {
    InkRule rule;
    Band band;
  };
  for (const Case& c : {Case{{-1, kSpotB, 1}, {kCyan, 30, 33}}, Case{{kSpotB, -1, 1}, {kSpotB, 27, 30}}}) {
    AutoTrapScene scene(60, 60, 6);
    scene.SetSpotInks({kSpotB});
    scene.AddRule(c.rule.first, c.rule.second, c.rule.mode);
    scene.raster.Fill(kCyan, {10, 10, 30, 50}, kFullInk);
    scene.raster.Fill(kSpotB, {30, 10, 50, 50}, kFullInk);
    const auto before = Planes(scene);
    ASSERT_EQ(scene.Run(), 0);
    ExpectChangesOnlyInBands(scene, before, {30, 10, 50, 6.0}, {c.band});
  }
}

// Spot B encloses a paper gap to the right of spot A: above, below and beyond it.
void PaintGap(AutoTrapScene& scene, int32_t gap) {
  scene.SetSpotInks({kSpotA, kSpotB});
  const int32_t right = 40 + gap + 30;
  scene.raster.Fill(kSpotA, {10, 10, 40, 50}, kFullInk);
  scene.raster.Fill(kSpotB, {10, 5, right, 10}, kFullInk);
  scene.raster.Fill(kSpotB, {10, 50, right, 55}, kFullInk);
  scene.raster.Fill(kSpotB, {40 + gap, 10, right, 50}, kFullInk);
}

TEST(AutoTrapEngine, NarrowPaperGapIsFilled) {
  AutoTrapScene scene(100, 60, 6);
  PaintGap(scene, 2);
  ASSERT_EQ(scene.Run(), 0);
  for (int32_t x = 40; x < 45; ++x)
    EXPECT_LT(scene.raster.Pixel(kSpotA, x, 30), kPaper) << x;
  EXPECT_EQ(scene.raster.Pixel(kSpotA, 45, 30), kPaper);
}

TEST(AutoTrapEngine, DeepPaperGapGetsNoTrap) {
  AutoTrapScene scene(100, 60, 6);
  PaintGap(scene, 10);
  ASSERT_EQ(scene.Run(), 0);
  for (int32_t y = 15; y < 45; ++y) {
    for (int32_t x = 40; x < 60; ++x)
      ASSERT_EQ(scene.raster.Pixel(kSpotA, x, y), kPaper) << x << ", " << y;
  }
}

struct QuietCase {
  std::string name;
  double trapWidth;
  bool partnerPresent;
};

class SpotQuiet : public testing::TestWithParam<QuietCase> {};

TEST_P(SpotQuiet, NothingChanges) {
  AutoTrapScene scene(80, 60, 6);
  scene.params.autoTrapWidth = GetParam().trapWidth;
  scene.SetSpotInks({kSpotA, kSpotB});
  scene.raster.Fill(kSpotA, {10, 10, 40, 50}, kFullInk);
  if (GetParam().partnerPresent) scene.raster.Fill(kSpotB, {40, 10, 70, 50}, kFullInk);
  const auto before = Planes(scene);
  ASSERT_EQ(scene.Run(), 0);
  EXPECT_EQ(Planes(scene), before);
}

// Below one pixel the edges carry trap width 0; an absent partner gives an empty zone.
INSTANTIATE_TEST_SUITE_P(AutoTrapEngine, SpotQuiet,
                         testing::Values(QuietCase{"WidthBelowOnePixel", 0.5, true},
                                         QuietCase{"PartnerAbsent", 3, false}),
                         [](const testing::TestParamInfo<QuietCase>& info) { return info.param.name; });

}  // namespace
}  // namespace inktrap
