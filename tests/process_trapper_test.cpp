#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "auto_trap_scene.h"

namespace inktrap {
namespace {

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 20;

struct Ink {
  int32_t channel;
  uint8_t value;
};

// Left half (x < 20) and right half of the raster, each a set of ink values over paper.
struct BoundaryCase {
  std::string name;
  double trapWidth;
  std::vector<Ink> left;
  std::vector<Ink> right;
  // Channel whose bytes change, and the columns that change, all to `newValue`.
  int32_t changedChannel;
  int32_t firstColumn;
  int32_t endColumn;
  uint8_t newValue;
};

class ProcessBoundary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(ProcessBoundary, ChangesOnlyTheBandTheInksSay) {
  const BoundaryCase& c = GetParam();
  AutoTrapScene scene(kWidth, kHeight, 4);
  scene.params.autoTrapWidth = c.trapWidth;
  for (const Ink& ink : c.left)
    scene.raster.Fill(ink.channel, {0, 0, kWidth / 2, kHeight}, ink.value);
  for (const Ink& ink : c.right)
    scene.raster.Fill(ink.channel, {kWidth / 2, 0, kWidth, kHeight}, ink.value);
  std::vector<std::vector<uint8_t>> before;
  for (int32_t channel = 0; channel < 4; ++channel)
    before.push_back(scene.Plane(channel));

  ASSERT_EQ(scene.Run(), 0);

  const int32_t border = std::max(static_cast<int32_t>(c.trapWidth), 1);
  for (int32_t channel = 0; channel < 4; ++channel) {
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool inBand = channel == c.changedChannel && x >= c.firstColumn && x < c.endColumn &&
                            y >= border && y < kHeight - border;
        const uint8_t expected = inBand ? c.newValue : before[channel][y * kWidth + x];
        ASSERT_EQ(scene.raster.Pixel(channel, x, y), expected)
            << "channel " << channel << " at " << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    AutoTrapEngine, ProcessBoundary,
    testing::Values(
        // Cyan and magenta go under black; black itself never moves.
        BoundaryCase{"CyanUnderBlack", 2, {{kBlack, 0}}, {{kCyan, 0}}, kCyan, 18, 20, 0},
        BoundaryCase{"MagentaUnderBlack", 3, {{kBlack, 0}}, {{kMagenta, 40}}, kMagenta, 17, 20, 40},
        BoundaryCase{"YellowUnderCyan", 3, {{kCyan, 0}}, {{kYellow, 0}}, kYellow, 17, 20, 0},
        BoundaryCase{"YellowUnderMagenta", 2, {{kMagenta, 0}}, {{kYellow, 10}}, kYellow, 18, 20, 10},
        // With no width every walk is still one pixel long.
        BoundaryCase{"ZeroWidthStillOnePixel", 0.4, {{kCyan, 0}}, {{kYellow, 0}}, kYellow, 19, 20, 0},
        // Paper next to ink: nothing has less of any ink than paper, so nothing spreads.
        BoundaryCase{"PaperBesideYellow", 3, {}, {{kYellow, 0}}, -1, 0, 0, 0}),
    [](const testing::TestParamInfo<BoundaryCase>& info) { return info.param.name; });

TEST(AutoTrapEngine, MagentaAndCyanSpreadIntoEachOtherByHalfTheWidthEach) {
  AutoTrapScene scene(kWidth, kHeight, 4);
  scene.params.autoTrapWidth = 3;
  scene.raster.Fill(kMagenta, {0, 0, 20, kHeight}, 0);
  scene.raster.Fill(kCyan, {20, 0, kWidth, kHeight}, 0);
  ASSERT_EQ(scene.Run(), 0);
  const int32_t y = kHeight / 2;
  // One magenta column takes the cyan, two cyan columns take the magenta: together three.
  for (int32_t x = 0; x < kWidth; ++x) {
    EXPECT_EQ(scene.raster.Pixel(kCyan, x, y), x >= 19 ? 0 : 255) << x;
    EXPECT_EQ(scene.raster.Pixel(kMagenta, x, y), x < 22 ? 0 : 255) << x;
  }
}

struct LevelCase {
  uint8_t levelPercent;
  uint8_t yellow;  // the neighbour's yellow; paper is 255
  uint8_t expected;
};

class ProcessLevel : public testing::TestWithParam<LevelCase> {};

// The threshold is trunc(percent x 2.55); a difference of exactly the threshold counts.
TEST_P(ProcessLevel, DifferencesFromTheThresholdOnCount) {
  const LevelCase& c = GetParam();
  AutoTrapScene scene(kWidth, kHeight, 4);
  scene.params.autoTrapWidth = 1;
  scene.params.autoLevelPercent = c.levelPercent;
  scene.raster.Fill(kCyan, {0, 0, 20, kHeight}, 0);
  scene.raster.Fill(kYellow, {20, 0, kWidth, kHeight}, c.yellow);
  ASSERT_EQ(scene.Run(), 0);
  EXPECT_EQ(scene.raster.Pixel(kYellow, 19, kHeight / 2), c.expected);
  EXPECT_EQ(scene.raster.Pixel(kYellow, 18, kHeight / 2), 255);
}

INSTANTIATE_TEST_SUITE_P(AutoTrapEngine, ProcessLevel,
                         testing::Values(LevelCase{20, 255 - 51, 255 - 51}, LevelCase{20, 255 - 50, 255},
                                         LevelCase{50, 255 - 127, 255 - 127}, LevelCase{50, 255 - 126, 255},
                                         LevelCase{100, 1, 1}, LevelCase{100, 2, 255}));

TEST(AutoTrapEngine, ProcessTrappingOffLeavesTheProcessInksAndTakesNoTrapPlanes) {
  AutoTrapScene scene(kWidth, kHeight, 4);
  scene.params.autoProcessTrapOn = 0;
  scene.raster.Fill(kCyan, {0, 0, 20, kHeight}, 0);
  scene.raster.Fill(kYellow, {20, 0, kWidth, kHeight}, 0);
  const auto cyan = scene.Plane(kCyan);
  const auto yellow = scene.Plane(kYellow);
  ASSERT_EQ(scene.Run(), 0);
  EXPECT_EQ(scene.Plane(kCyan), cyan);
  EXPECT_EQ(scene.Plane(kYellow), yellow);
  // No spot inks: the plane block holds the four process planes and the six work planes.
  ASSERT_FALSE(scene.memory.RequestSizes().empty());
  EXPECT_EQ(scene.memory.RequestSizes()[0], 10 * kWidth * kHeight);
}

}  // namespace
}  // namespace inktrap
