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

// The rule written out walk by walk, on differences, as the oracle for the engine's vector code.
std::vector<std::vector<uint8_t>> TrapProcessByWalks(const std::vector<std::vector<uint8_t>>& planes,
                                                     int32_t width, int32_t height, int32_t w,
                                                     int32_t threshold) {
  std::vector<std::vector<uint8_t>> result = planes;
  const int32_t border = std::max(w, 1);
  const int32_t walks[3] = {border, std::max(w / 2, 1), std::max((w + 1) / 2, 1)};
  const int32_t steps[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
  for (int32_t y = border; y < height - border; ++y) {
    for (int32_t x = border; x < width - border; ++x) {
      auto value = [&](int32_t ink, int32_t s, const int32_t* step) {
        return planes[ink][(y + s * step[1]) * width + x + s * step[0]];
      };
      int32_t acc[3] = {0, 0, 0};
      for (const auto& step : steps) {
        // least[walk][ink] and most[walk][ink] of the differences over each walk.
        int32_t least[3][4], most[3][4];
        for (int32_t walk = 0; walk < 3; ++walk) {
          for (int32_t ink = 0; ink < 4; ++ink) {
            least[walk][ink] = 255;
            most[walk][ink] = -255;
            for (int32_t s = 1; s <= walks[walk]; ++s) {
              const int32_t d = value(ink, s, step) - value(ink, 0, step);
              least[walk][ink] = std::min(least[walk][ink], d);
              most[walk][ink] = std::max(most[walk][ink], d);
            }
          }
        }
        int32_t cDir = least[0][0] <= -threshold && most[0][3] >= threshold ? -least[0][0] : 0;
        int32_t mDir = least[0][1] <= -threshold && most[0][3] >= threshold ? -least[0][1] : 0;
        const int32_t lighter = std::max({most[0][0], most[0][1], most[0][3], 0});
        const int32_t yDir = least[0][2] <= -threshold && lighter >= threshold ? -least[0][2] : 0;
        if (least[1][0] <= -threshold && most[1][1] >= threshold) cDir = std::max(cDir, -least[1][0]);
        if (least[2][1] <= -threshold && most[2][0] >= threshold) mDir = std::max(mDir, -least[2][1]);
        acc[0] = std::max(acc[0], cDir);
        acc[1] = std::max(acc[1], mDir);
        acc[2] = std::max(acc[2], yDir);
      }
      if (acc[0] > 0 || acc[1] > 0 || acc[2] > 0) {
        for (int32_t ink = 0; ink < 3; ++ink)
          result[ink][y * width + x] = static_cast<uint8_t>(planes[ink][y * width + x] - acc[ink]);
      }
    }
  }
  return result;
}

struct WalkCase {
  double trapWidth;
  uint8_t levelPercent;
};

class ProcessWalks : public testing::TestWithParam<WalkCase> {};

// Random inks from values that sit on and beside the thresholds, on a width that leaves a ragged tail of
// every row to the scalar code.
TEST_P(ProcessWalks, MatchesTheRuleWalkByWalk) {
  const WalkCase& c = GetParam();
  constexpr int32_t kRandomWidth = 61;
  constexpr int32_t kRandomHeight = 29;
  const uint8_t values[] = {0, 1, 50, 51, 52, 127, 128, 203, 204, 254, 255};
  AutoTrapScene scene(kRandomWidth, kRandomHeight, 4);
  scene.params.autoTrapWidth = c.trapWidth;
  scene.params.autoLevelPercent = c.levelPercent;
  uint32_t seed = 12345;
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(kRandomWidth * kRandomHeight));
  for (int32_t ink = 0; ink < 4; ++ink) {
    for (uint8_t& byte : planes[ink]) {
      seed = seed * 1103515245u + 12345u;
      // Runs of equal values, so that walks meet both flat areas and steps.
      byte = (seed >> 16) % 3 == 0 ? values[(seed >> 20) % std::size(values)] : 255;
    }
    scene.raster.SetPlane(ink, planes[ink]);
  }
  const int32_t threshold = static_cast<uint8_t>(static_cast<int32_t>(c.levelPercent * 2.55));
  const auto expected =
      TrapProcessByWalks(planes, kRandomWidth, kRandomHeight, static_cast<int32_t>(c.trapWidth), threshold);
  ASSERT_EQ(scene.Run(), 0);
  for (int32_t ink = 0; ink < 4; ++ink)
    EXPECT_EQ(scene.Plane(ink), expected[ink]) << "ink " << ink;
}

INSTANTIATE_TEST_SUITE_P(AutoTrapEngine, ProcessWalks,
                         testing::Values(WalkCase{0, 20}, WalkCase{1, 20}, WalkCase{2, 0}, WalkCase{3, 20},
                                         WalkCase{4, 20}, WalkCase{4, 0}, WalkCase{7, 50}, WalkCase{10, 100}),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                           return "Width" + std::to_string(static_cast<int32_t>(info.param.trapWidth)) +
                                  "Level" + std::to_string(info.param.levelPercent);
                         });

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
