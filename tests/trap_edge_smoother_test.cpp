/*
 * Exercises TrapEdgeSmoother on small synthetic tiles, after checking the lookup tables it uses.
 * The order of use is Init for a largest size, then an analysis, which leaves a direction class, a
 * magnitude and a 3 by 3 weight pattern per pixel, then Smooth, which moves one channel's bytes by
 * those patterns and marks the pixels it treats. State stays in the smoother between tiles, so the
 * last test compares a reused one with a fresh one. Tile supplies the planes, the edge and the
 * distances per pixel.
 */
#include "manual/trap_edge_smoother.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "counting_memory.h"
#include "manual/smoother_tables.h"

namespace inktrap {
namespace {

using host::CountingMemory;

// A tile split by one straight vertical edge between columns kEdgeColumn - 1 and kEdgeColumn, walked
// downward: the columns to its left have positive distances 1, 2, ..., those to its right -1, -2, ...
constexpr int32_t kWidth = 24;
constexpr int32_t kHeight = 16;
constexpr int32_t kEdgeColumn = 12;
// How far the fringe extends from the edge on the side opposite the core: 2 gives distances 1 and
// 2, or -1 and -2.
constexpr int32_t kReach = 2;
constexpr int32_t kPasses = 50;

// No pixel gets distance 0: column 11 has 1 and column 12 has -1. A range in the tests that starts
// at 0 therefore begins in effect at column 11.
double DistanceAt(int32_t x) {
  return x < kEdgeColumn ? kEdgeColumn - x : -(x - kEdgeColumn + 1);
}

// Every plane starts at 255, bare paper, and is packed by rows. The pixels point at the edge and
// the channel list points into the planes, so a copy would still refer to the first tile; copying
// is deleted for that reason.
struct Tile {
  Tile(uint8_t trapMode, uint8_t trapDirection, uint8_t trapWidth, uint8_t sideCode, int32_t channelCount = 1)
      : planes(channelCount, std::vector<uint8_t>(kWidth * kHeight, 255)) {
    // One point more than there are rows, so that each of the 16 rows has its own step between two
    // points.
    for (int32_t y = 0; y <= kHeight; ++y) {
      edge.AppendPoint({double{kEdgeColumn}, double(y)});
    }
    edge.trapSpec.trapMode = trapMode;
    edge.trapSpec.trapDirection = trapDirection;
    edge.trapSpec.trapWidth = trapWidth;
    edge.trapSpec.inkTable[0] = sideCode;
    for (int32_t y = 0; y < kHeight; ++y) {
      // The step from point y to point y + 1 is the one beside row y.
      for (int32_t x = 0; x < kWidth; ++x) {
        pixels.push_back({DistanceAt(x), &edge, y + 1});
      }
    }
    for (const std::vector<uint8_t>& plane : planes) {
      channels.push_back(plane.data());
    }
  }
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;

  void Fill(int32_t plane, const std::function<uint8_t(int32_t x, int32_t y)>& byteAt) {
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        planes[plane][y * kWidth + x] = byteAt(x, y);
      }
    }
  }
  void FillSides(int32_t plane, uint8_t positiveSide, uint8_t negativeSide) {
    Fill(plane, [&](int32_t x, int32_t) { return x < kEdgeColumn ? positiveSide : negativeSide; });
  }
  int32_t ChannelCount() const { return static_cast<int32_t>(planes.size()); }

  Edge edge;
  std::vector<TrapPixel> pixels;
  std::vector<std::vector<uint8_t>> planes;
  std::vector<const uint8_t*> channels;
};

int32_t Analyse(TrapEdgeSmoother& smoother, const Tile& tile, bool twoPass = false) {
  return smoother.Analyse(kWidth, kHeight, tile.ChannelCount(), tile.channels.data(), tile.pixels.data(),
                          kReach, twoPass);
}

// Nine floats per pixel, row by row, so the middle one, index 4, is the pixel's own weight.
std::vector<float> PatternAt(const TrapEdgeSmoother& smoother, int32_t x, int32_t y) {
  const float* first = smoother.Patterns() + (y * kWidth + x) * kPatternCells;
  return {first, first + kPatternCells};
}

TEST(SmootherTables, DirectionKernelOfHorizontalClassFavoursItsRow) {
  DirectionKernel kernel;
  BuildDirectionKernel(kernel);
  // An entry is found by its cell in the 5 by 5 window and then by class. The pixel itself is cell
  // 2 * 5 + 2 = 12, and class 7 is the horizontal one.
  const auto entry = [&](int32_t dx, int32_t dy) { return kernel[((dy + 2) * 5 + dx + 2) * 16 + 7]; };
  const float row[5] = {0.8f, 1.0f, 0.0f, 1.0f, 0.8f};
  const float column[5] = {0.404f, 0.506f, 0.0f, 0.506f, 0.404f};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(entry(i - 2, 0), row[i], 1e-6) << "dx " << i - 2;
    EXPECT_NEAR(entry(0, i - 2), column[i], 5e-4) << "dy " << i - 2;
  }
  for (int32_t c = 0; c < kDirectionClasses; ++c) {
    EXPECT_EQ(kernel[12 * 16 + c], 0.0f) << "class " << c;
  }
}

// The entries say how much a neighbour is weakened, not its weight: class 15, vertical, has 0
// above and below, and a strong vertical pixel ends up with weight 1 there. Opposite neighbours
// are equal in every row.
TEST(SmootherTables, CrossPatternsMatchTheTable) {
  // Per class: top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
  const float expected[16][8] = {
      {0.625f, 0.125f, 0.375f, 0.875f, 0.875f, 0.375f, 0.125f, 0.625f},
      {0.75f, 0.25f, 0.25f, 0.75f, 0.75f, 0.25f, 0.25f, 0.75f},
      {0.875f, 0.375f, 0.125f, 0.625f, 0.625f, 0.125f, 0.375f, 0.875f},
      {1.0f, 0.5f, 0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 1.0f},
      {0.875f, 0.625f, 0.125f, 0.375f, 0.375f, 0.125f, 0.625f, 0.875f},
      {0.75f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f, 0.75f, 0.75f},
      {0.625f, 0.875f, 0.375f, 0.125f, 0.125f, 0.375f, 0.875f, 0.625f},
      {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
      {0.375f, 0.875f, 0.625f, 0.125f, 0.125f, 0.625f, 0.875f, 0.375f},
      {0.25f, 0.75f, 0.75f, 0.25f, 0.25f, 0.75f, 0.75f, 0.25f},
      {0.125f, 0.625f, 0.875f, 0.375f, 0.375f, 0.875f, 0.625f, 0.125f},
      {0.0f, 0.5f, 1.0f, 0.5f, 0.5f, 1.0f, 0.5f, 0.0f},
      {0.125f, 0.375f, 0.875f, 0.625f, 0.625f, 0.875f, 0.375f, 0.125f},
      {0.25f, 0.25f, 0.75f, 0.75f, 0.75f, 0.75f, 0.25f, 0.25f},
      {0.375f, 0.125f, 0.625f, 0.875f, 0.875f, 0.625f, 0.125f, 0.375f},
      {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f},
  };
  CrossPatterns patterns;
  BuildCrossPatterns(patterns);
  for (int32_t c = 0; c < 16; ++c) {
    for (int32_t i = 0; i < 8; ++i) {
      // Skips index 4, the middle cell, which the table above leaves out: neighbour 4, the right
      // one, is cell 5.
      const int32_t k = i < 4 ? i : i + 1;
      EXPECT_EQ(patterns[c * 9 + k], expected[c][i]) << "class " << c << " neighbour " << i;
    }
  }
}

TEST(TrapEdgeSmoother, InitRefusedAtAnyRequestLeavesNothingOutstanding) {
  int64_t requests = 0;
  {
    // An undisturbed run first counts the requests Init makes; the loop below then refuses each of
    // them in turn. The memory is declared before the smoother so that it still exists when the
    // smoother's destructor gives its blocks back.
    CountingMemory memory;
    TrapEdgeSmoother smoother(&memory);
    ASSERT_EQ(smoother.Init(kWidth, kHeight), 0);
    requests = memory.Requests();
    EXPECT_EQ(memory.OutstandingBlocks(), requests);
  }
  ASSERT_EQ(requests, 8);
  const Tile tile(1, 2, 3, 2);
  for (int64_t k = 1; k <= requests; ++k) {
    CountingMemory memory;
    memory.RefuseRequest(k);
    TrapEdgeSmoother smoother(&memory);
    EXPECT_EQ(smoother.Init(kWidth, kHeight), 2) << "request " << k;
    // Init stops at the first refusal: no request follows number k, and the k - 1 blocks already
    // held are given back before it returns 2.
    EXPECT_EQ(memory.Requests(), k);
    EXPECT_EQ(memory.OutstandingBlocks(), 0) << "request " << k;
    EXPECT_EQ(memory.BadReleases(), 0);
    // A released smoother fits no tile, so an analysis computes nothing.
    EXPECT_EQ(Analyse(smoother, tile), 1);
  }
}

TEST(TrapEdgeSmoother, ReleaseTwiceAndDestructionGiveEverythingBackOnce) {
  CountingMemory memory;
  {
    TrapEdgeSmoother smoother(&memory);
    ASSERT_EQ(smoother.Init(kWidth, kHeight), 0);
    smoother.Release();
    smoother.Release();
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    // Init must work again after Release, and the blocks it takes are left for the destructor at
    // the end of the scope.
    ASSERT_EQ(smoother.Init(kWidth, kHeight), 0);
  }
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
  EXPECT_EQ(memory.BadReleases(), 0);
}

TEST(TrapEdgeSmoother, AnalyseResults) {
  // A centred trap, direction 3, since a two-pass analysis treats its two halves in separate runs.
  const Tile tile(1, 3, 3, 2);
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    bool twoPass;
    bool refuseSave;
    int32_t result;
  };
  // Result 0 means analysed, 1 that the area is empty or exceeds the size given to Init, 2 that
  // memory was refused. The too wide case must be turned away before the pixels are read, as the
  // tile has only 24 columns.
  const Case cases[] = {
      {"one pass", kWidth, kHeight, false, false, 0},
      {"two passes", kWidth, kHeight, true, false, 0},
      {"empty", kWidth, 0, false, false, 1},
      {"wider than Init", kWidth + 1, kHeight, false, false, 1},
      {"save buffer refused", kWidth, kHeight, true, true, 2},
  };
  for (const Case& c : cases) {
    CountingMemory memory;
    TrapEdgeSmoother smoother(&memory);
    ASSERT_EQ(smoother.Init(kWidth, kHeight), 0);
    const int64_t initRequests = memory.Requests();
    if (c.refuseSave) memory.RefuseFromRequest(initRequests + 1);
    EXPECT_EQ(
        smoother.Analyse(c.width, c.height, 1, tile.channels.data(), tile.pixels.data(), kReach, c.twoPass),
        c.result)
        << c.name;
    std::vector<uint8_t> bytes = tile.planes[0];
    std::vector<uint8_t> marks(bytes.size(), 0);
    // Smooth is called after failed analyses too and must take no memory of its own. A refused
    // request is counted as well, so both two-pass cases show one more than Init.
    smoother.Smooth(0, bytes.data(), marks.data(), kPasses, nullptr, false, false, false, false);
    // Only the save buffer of a two-pass analysis is taken after Init, and it goes back at once.
    EXPECT_EQ(memory.Requests(), initRequests + (c.twoPass ? 1 : 0)) << c.name;
    EXPECT_EQ(memory.OutstandingBlocks(), initRequests) << c.name;
  }
}

TEST(TrapEdgeSmoother, InkBoundaryBeyondTheEdgeGivesItsDirectionClass) {
  struct Case {
    const char* name;
    std::function<uint8_t(int32_t, int32_t)> byteAt;
    int32_t row;  // a row of column 6, in the measured band, where the boundary passes
    int32_t directionClass;
  };
  // Classes divide half a turn into 16 steps of 11.25 degrees: from horizontal, 7, four steps lead
  // to the falling diagonal, 11, and eight to the vertical, 15.
  const Case cases[] = {
      {"vertical", [](int32_t x, int32_t) { return x <= 6 ? 0 : 255; }, 8, 15},
      {"horizontal", [](int32_t, int32_t y) { return y < 8 ? 0 : 255; }, 8, 7},
      {"falling diagonal", [](int32_t x, int32_t y) { return x > y ? 255 : 0; }, 6, 11},
      {"rising diagonal", [](int32_t x, int32_t y) { return x + y > 13 ? 255 : 0; }, 7, 3},
  };
  for (const Case& c : cases) {
    // The trap lies right of the edge, so the directions are measured 4 to 7 pixels to its left.
    Tile tile(1, 2, 3, 2);
    tile.Fill(0, c.byteAt);
    CountingMemory memory;
    TrapEdgeSmoother smoother(&memory);
    ASSERT_EQ(smoother.Init(kWidth, kHeight), 0);
    ASSERT_EQ(Analyse(smoother, tile), 0);
    const int32_t p = c.row * kWidth + 6;
    EXPECT_EQ(smoother.DirectionClasses()[p], c.directionClass) << c.name;
    EXPECT_GT(smoother.Magnitudes()[p], 100.0f) << c.name;
  }
}

TEST(TrapEdgeSmoother, VerticalBoundaryIsCarriedIntoTheTrap) {
  Tile tile(1, 2, 3, 2);
  tile.Fill(0, [](int32_t x, int32_t) { return x <= 6 ? 0 : 255; });
  CountingMemory memory;
  TrapEdgeSmoother smoother(&memory);
  ASSERT_EQ(smoother.Init(kWidth, kHeight), 0);
  ASSERT_EQ(Analyse(smoother, tile), 0);
  for (int32_t y = 2; y < kHeight - 2; ++y) {
    // Columns 9 to 14 have distances 3 to -3, outside the band of columns 5 to 8 where directions
    // are measured, so a class found here has been carried over from there.
    for (int32_t x = 9; x <= 14; ++x) {
      const int32_t p = y * kWidth + x;
      EXPECT_EQ(smoother.DirectionClasses()[p], 15) << x << "," << y;
      EXPECT_GE(smoother.Magnitudes()[p], 10.0f) << x << "," << y;
    }
    // A strong fringe pixel takes the full cross pattern: only its column and itself.
    EXPECT_EQ(PatternAt(smoother, 10, y), (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0})) << y;
    // A core pixel running straight with the edge stays uniform.
    EXPECT_EQ(PatternAt(smoother, 13, y), (std::vector<float>{1, 1, 1, 1, 0, 1, 1, 1, 1})) << y;
  }
}

TEST(TrapEdgeSmoother, UniformTileGivesUniformWeightsAndUntrappedEdgesNone) {
  Tile tile(1, 2, 3, 2);
  tile.FillSides(0, 128, 128);
  // This edge has a direction and a width but keeps trap mode 0, so the row given to it shows that
  // the mode alone switches the weights off.
  Edge untrapped;
  untrapped.points = tile.edge.points;
  untrapped.trapSpec.trapDirection = 2;
  untrapped.trapSpec.trapWidth = 3;
  for (int32_t x = 0; x < kWidth; ++x) {
    tile.pixels[(kHeight - 1) * kWidth + x].edge = &untrapped;
  }
  CountingMemory memory;
  TrapEdgeSmoother smoother(&memory);
  ASSERT_EQ(smoother.Init(kWidth, kHeight), 0);
  ASSERT_EQ(Analyse(smoother, tile), 0);
  const std::vector<float> core{1, 1, 1, 1, 0, 1, 1, 1, 1};
  const std::vector<float> fringe(9, 1.0f);
  for (int32_t y = 0; y < kHeight - 1; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const double d = DistanceAt(x);
      // Patterns are checked one pixel beyond the trap and the fringe: to -4 for width 3, and to 3
      // for a reach of 2.
      if (d < -4 || d > kReach + 1) continue;
      // A core pixel leaves itself out, with weight 0 in the middle, while a fringe pixel includes
      // itself.
      EXPECT_EQ(PatternAt(smoother, x, y), d < 0 ? core : fringe) << x << "," << y;
    }
  }
  for (int32_t x = 0; x < kWidth; ++x) {
    EXPECT_EQ(PatternAt(smoother, x, kHeight - 1), std::vector<float>(9, 0.0f)) << x;
  }
}

TEST(TrapEdgeSmoother, CentredTrapInOnePassIsANegativeSideTrap) {
  Tile tile(1, 2, 3, 2);
  tile.Fill(0, [](int32_t x, int32_t y) { return x + 2 * y > 20 ? 0 : 255; });
  CountingMemory memory;
  TrapEdgeSmoother smoother(&memory);
  ASSERT_EQ(smoother.Init(kWidth, kHeight), 0);
  std::vector<std::vector<float>> patterns;
  // Results are stored in this order: index 0 for the negative side, 1 for the centred trap, 2 for
  // the positive side. The pixels point at the edge, so changing its direction is enough for the
  // next analysis.
  for (const uint8_t direction : {2, 3, 1}) {
    tile.edge.trapSpec.trapDirection = direction;
    ASSERT_EQ(Analyse(smoother, tile), 0);
    patterns.emplace_back(smoother.Patterns(), smoother.Patterns() + kWidth * kHeight * kPatternCells);
  }
  bool differsFromPositive = false;
  for (int32_t p = 0; p < kWidth * kHeight; ++p) {
    // A centred trap votes one pixel less deep: its half width is 2, not 3.
    if (DistanceAt(p % kWidth) < -3) continue;
    for (int32_t k = 0; k < kPatternCells; ++k) {
      EXPECT_EQ(patterns[1][p * 9 + k], patterns[0][p * 9 + k]) << p;
      differsFromPositive |= patterns[1][p * 9 + k] != patterns[2][p * 9 + k];
    }
  }
  EXPECT_TRUE(differsFromPositive);
}

TEST(TrapEdgeSmoother, TwoPassesGiveTheNegativeHalfOfACentredTrapTheSecondRun) {
  // Different ink edges on the two sides, so that the runs measure different directions.
  Tile tile(1, 3, 3, 2);
  tile.Fill(0, [](int32_t x, int32_t y) {
    if (x < kEdgeColumn) return y < 8 ? 0 : 255;
    return x <= 16 ? 0 : 255;
  });
  CountingMemory memory;
  TrapEdgeSmoother smoother(&memory);
  ASSERT_EQ(smoother.Init(kWidth, kHeight), 0);
  const auto run = [&](uint8_t direction, bool twoPass) {
    tile.edge.trapSpec.trapDirection = direction;
    EXPECT_EQ(Analyse(smoother, tile, twoPass), 0);
    return std::vector<float>(smoother.Patterns(), smoother.Patterns() + kWidth * kHeight * kPatternCells);
  };
  // A positive-side trap stands for the first run and a one-pass centred trap, treated as
  // negative-side, for the second; the merged patterns must be pieced together from these two.
  const std::vector<float> positiveRun = run(1, false);
  const std::vector<float> negativeRun = run(3, false);
  const std::vector<float> merged = run(3, true);
  // Half width 2: the negative half spans -3 <= d < 0, the first run's core 0 <= d <= 3.
  for (int32_t p = 0; p < kWidth * kHeight; ++p) {
    const double d = DistanceAt(p % kWidth);
    if (d < -3 || d > 3) continue;
    const std::vector<float>& expected = d < 0 ? negativeRun : positiveRun;
    for (int32_t k = 0; k < kPatternCells; ++k) {
      EXPECT_EQ(merged[p * 9 + k], expected[p * 9 + k]) << p;
    }
  }
  // If both runs agreed, a merge that took the wrong half would go unnoticed.
  EXPECT_NE(positiveRun, negativeRun);
}

struct SmoothResult {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> marks;
};

// Differs from the 255 and 128 that Smooth writes, so the pixels it leaves alone can be told
// apart.
constexpr uint8_t kUnmarked = 7;

// Smooths a copy of plane 0, so the tile still holds the earlier bytes for comparison. Each call
// uses a new smoother, since side marks once used stay in use and would affect later calls.
SmoothResult SmoothChannel0(Tile& tile, bool withSides, int32_t passes = kPasses,
                            bool useTrapDirection = false, bool skipPasses = false) {
  CountingMemory memory;
  TrapEdgeSmoother smoother(&memory);
  EXPECT_EQ(smoother.Init(kWidth, kHeight), 0);
  SmoothResult result{tile.planes[0], std::vector<uint8_t>(kWidth * kHeight, kUnmarked)};
  if (withSides) {
    EXPECT_EQ(smoother.AnalyseWithSides(kWidth, kHeight, 0, 0, tile.ChannelCount(), tile.channels.data(),
                                        result.marks.data(), tile.pixels.data(), kReach, false),
              0);
  } else {
    EXPECT_EQ(Analyse(smoother, tile), 0);
  }
  smoother.Smooth(0, result.bytes.data(), result.marks.data(), passes, nullptr, false, false,
                  useTrapDirection, skipPasses);
  return result;
}

// A lower byte is more ink. A trap spreads ink into the lighter side, so core bytes may only fall;
// hold-back draws ink back on the darker side, so they may only rise. In the first case the core
// is columns 12 to 14, which start at 255.
TEST(TrapEdgeSmoother, SmoothMovesBytesOnlyInTheCoreAndOnlyOneWay) {
  struct Case {
    const char* name;
    uint8_t trapMode;
    uint8_t trapDirection;
    uint8_t trapWidth;
    uint8_t sideCode;
    uint8_t positiveSide;
    uint8_t negativeSide;
  };
  const Case cases[] = {
      {"trap to the negative side", 1, 2, 3, 2, 0, 255},
      {"trap to the positive side", 1, 1, 3, 1, 255, 0},
      {"centred trap, negative half", 1, 3, 5, 2, 40, 220},
      {"centred trap, positive half", 1, 3, 5, 1, 220, 40},
      {"hold-back on the negative side", 2, 2, 3, 2, 255, 0},
      {"hold-back on the positive side", 2, 1, 3, 1, 0, 255},
  };
  for (const Case& c : cases) {
    Tile tile(c.trapMode, c.trapDirection, c.trapWidth, c.sideCode);
    tile.FillSides(0, c.positiveSide, c.negativeSide);
    const SmoothResult result = SmoothChannel0(tile, false);
    int32_t changed = 0;
    for (int32_t p = 0; p < kWidth * kHeight; ++p) {
      const uint8_t before = tile.planes[0][p];
      if (result.bytes[p] == before) continue;
      ++changed;
      EXPECT_EQ(result.marks[p], 255) << c.name << " at " << p;
      EXPECT_EQ(result.bytes[p] < before, c.trapMode == 1) << c.name << " at " << p;
    }
    EXPECT_GT(changed, 0) << c.name;
  }
}

TEST(TrapEdgeSmoother, BandMarksFollowDirectionWidthAndSideCode) {
  struct Case {
    const char* name;
    uint8_t trapDirection;
    uint8_t trapWidth;
    uint8_t sideCode;
    double coreFrom, coreTo;      // inclusive distances
    double fringeFrom, fringeTo;  // inclusive; from > to for none
  };
  // A centred width of 5 gives -3 to -1 on the negative half and 0 to 2 on the positive half; with
  // no pixel at 0, the latter covers columns 10 and 11. A side code that is 0 or contradicts the
  // direction marks nothing, written as the empty range from 1 to 0.
  const Case cases[] = {
      {"negative side", 2, 3, 2, -3, -1, 1, kReach},
      {"positive side", 1, 3, 1, 1, 3, -kReach, -1},
      {"centred, side code 1", 3, 5, 1, 0, 2, -kReach, -1},
      {"centred, side code 2", 3, 5, 2, -3, -1, 0, kReach},
      {"side code against the direction", 1, 3, 2, 1, 0, 1, 0},
      {"no side code", 2, 3, 0, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    Tile tile(1, c.trapDirection, c.trapWidth, c.sideCode);
    tile.FillSides(0, 60, 200);
    const SmoothResult result = SmoothChannel0(tile, false);
    for (int32_t x = 0; x < kWidth; ++x) {
      const double d = DistanceAt(x);
      const uint8_t expected = d >= c.coreFrom && d <= c.coreTo       ? 255
                               : d >= c.fringeFrom && d <= c.fringeTo ? 128
                                                                      : kUnmarked;
      for (int32_t y = 0; y < kHeight; ++y) {
        EXPECT_EQ(result.marks[y * kWidth + x], expected) << c.name << " at " << x << "," << y;
      }
    }
  }
}

TEST(TrapEdgeSmoother, SkippedOrNoPassesKeepBytesAndMarks) {
  struct Case {
    const char* name;
    int32_t passes;
    bool skipPasses;
  };
  // Either way the marks must stay untouched along with the bytes: no bands are marked when no
  // pass runs.
  for (const Case& c : {Case{"skip passes", kPasses, true}, Case{"no passes", 0, false}}) {
    Tile tile(1, 2, 3, 2);
    tile.FillSides(0, 0, 255);
    const SmoothResult result = SmoothChannel0(tile, false, c.passes, false, c.skipPasses);
    EXPECT_EQ(result.bytes, tile.planes[0]) << c.name;
    EXPECT_EQ(result.marks, std::vector<uint8_t>(kWidth * kHeight, kUnmarked)) << c.name;
  }
}

// An ink table entry of 0 keeps the channel out of smoothing, as the first half shows. With
// useTrapDirection the edge's own direction, 2, is used in its place.
TEST(TrapEdgeSmoother, TrapDirectionReplacesAMissingInkTableEntry) {
  Tile tile(1, 2, 3, 0);
  tile.FillSides(0, 0, 255);
  const SmoothResult byInkTable = SmoothChannel0(tile, false);
  EXPECT_EQ(byInkTable.bytes, tile.planes[0]);
  EXPECT_EQ(byInkTable.marks, std::vector<uint8_t>(kWidth * kHeight, kUnmarked));

  const SmoothResult byDirection = SmoothChannel0(tile, false, kPasses, true);
  EXPECT_NE(byDirection.bytes, tile.planes[0]);
  for (int32_t p = 0; p < kWidth * kHeight; ++p) {
    const double d = DistanceAt(p % kWidth);
    // The fringe shrinks to the pixels on the edge itself, of which this tile has none.
    EXPECT_EQ(byDirection.marks[p], d >= -3 && d < 0 ? 255 : kUnmarked) << p;
    EXPECT_LE(byDirection.bytes[p], tile.planes[0][p]) << p;
  }
}

TEST(TrapEdgeSmoother, SideMarksLimitSmoothingToPixelsFacingCrossingsOrPaper) {
  struct Case {
    const char* name;
    uint8_t trapMode;
    uint8_t positiveSide[2];  // channel bytes left of the edge
    uint8_t negativeSide[2];  // and right of it, where the trap lies
    bool smoothed;
  };
  // An ordinary trap needs one ink that rises and one that falls across the edge; hold-back needs
  // both inks on the trap side and paper opposite. In the two failing cases only channel 0 differs
  // between the sides.
  const Case cases[] = {
      {"inks cross", 1, {0, 255}, {255, 0}, true},
      {"one ink only falls", 1, {0, 255}, {255, 255}, false},
      {"hold-back of two inks against paper", 2, {255, 255}, {0, 0}, true},
      {"hold-back with one ink", 2, {255, 255}, {0, 255}, false},
  };
  for (const Case& c : cases) {
    Tile tile(c.trapMode, 2, 3, 2, 2);
    for (int32_t i = 0; i < 2; ++i) {
      tile.FillSides(i, c.positiveSide[i], c.negativeSide[i]);
    }
    const SmoothResult result = SmoothChannel0(tile, true);
    EXPECT_EQ(result.bytes != tile.planes[0], c.smoothed) << c.name;
  }
}

// What one analysis and Smooth of channel 0 leave, over the analysed area.
struct TileOutcome {
  std::vector<float> patterns;
  std::vector<float> magnitudes;
  std::vector<uint8_t> classes;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> marks;

  // Floats are compared exactly: the same steps on the same input must give the same values, so a
  // difference points to state left from an earlier tile.
  bool operator==(const TileOutcome&) const = default;
};

struct TileRun {
  uint8_t trapMode;
  uint8_t trapDirection;
  uint8_t trapWidth;
  uint8_t sideCode;
  uint8_t positiveSide[2];
  uint8_t negativeSide[2];
  bool twoPass;
  int32_t width;  // analysed width; the tile's rows stay packed at kWidth
};

TileOutcome RunTile(TrapEdgeSmoother& smoother, const TileRun& run) {
  Tile tile(run.trapMode, run.trapDirection, run.trapWidth, run.sideCode, 2);
  for (int32_t i = 0; i < 2; ++i) {
    // A ramp beyond the edge, so that the directions measured there are not all the same.
    tile.Fill(i, [&](int32_t x, int32_t y) {
      // With 255 on the positive side the rows cycle through 255, 127 and 85; a side at 0 stays 0.
      return x < kEdgeColumn ? static_cast<uint8_t>(run.positiveSide[i] / (1 + y % 3)) : run.negativeSide[i];
    });
  }
  const int32_t area = run.width * kHeight;
  TileOutcome outcome{{}, {}, {}, tile.planes[0], std::vector<uint8_t>(kWidth * kHeight, kUnmarked)};
  smoother.AnalyseWithSides(run.width, kHeight, 0, 0, 2, tile.channels.data(), outcome.marks.data(),
                            tile.pixels.data(), kReach, run.twoPass);
  smoother.Smooth(0, outcome.bytes.data(), outcome.marks.data(), kPasses, nullptr, false, false, false,
                  false);
  outcome.patterns.assign(smoother.Patterns(), smoother.Patterns() + area * kPatternCells);
  outcome.magnitudes.assign(smoother.Magnitudes(), smoother.Magnitudes() + area);
  outcome.classes.assign(smoother.DirectionClasses(), smoother.DirectionClasses() + area);
  return outcome;
}

TEST(TrapEdgeSmoother, ATileAnalysedAfterAnotherComesOutAsOnAFreshSmoother) {
  // Side marks, once used, stay in use: every run takes them, so that a fresh smoother compares.
  const TileRun crossing{1, 2, 3, 2, {0, 255}, {255, 0}, false, kWidth};
  // In the side mark case, crossing inks are followed by a tile where one ink only falls: marks
  // left from the first would allow smoothing where the second has none. The narrower width occurs
  // only in a first run, whose outcome is not compared.
  const struct {
    const char* name;
    TileRun first;
    TileRun second;
  } cases[] = {
      {"trap on the other side", {1, 1, 5, 1, {255, 0}, {0, 255}, false, kWidth}, crossing},
      {"after a two-pass centred trap", {1, 3, 5, 2, {0, 255}, {255, 0}, true, kWidth}, crossing},
      {"two-pass after a one-pass", crossing, {1, 3, 5, 2, {0, 255}, {255, 0}, true, kWidth}},
      {"after a narrower analysis", {1, 2, 3, 2, {0, 255}, {255, 0}, false, kWidth - 5}, crossing},
      {"side marks of the tile before", crossing, {1, 2, 3, 2, {0, 255}, {255, 255}, false, kWidth}},
      {"hold-back after a trap", crossing, {2, 2, 3, 2, {255, 255}, {0, 0}, false, kWidth}},
  };
  for (const auto& c : cases) {
    CountingMemory memory;
    TrapEdgeSmoother reused(&memory);
    ASSERT_EQ(reused.Init(kWidth, kHeight), 0);
    // Run for what it leaves behind in the smoother; its outcome is dropped.
    RunTile(reused, c.first);
    TrapEdgeSmoother fresh(&memory);
    ASSERT_EQ(fresh.Init(kWidth, kHeight), 0);
    const TileOutcome expected = RunTile(fresh, c.second);
    EXPECT_TRUE(RunTile(reused, c.second) == expected) << c.name;
  }
}

}  // namespace
}  // namespace inktrap
