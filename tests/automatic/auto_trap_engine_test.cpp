#include "automatic/auto_trap_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "auto_trap_scene.h"

namespace inktrap {
namespace {

using host::ProgressReport;
using host::RasterCall;
using host::RasterOp;

constexpr int32_t kSpotA = 4;
constexpr int32_t kSpotB = 5;

// A cyan square with yellow to its right and spot B below it, and spot A beside spot B; the process inks
// spread into spot B, spot A into spot B (lower channel into higher). Every stage of a tile runs.
void PaintScene(AutoTrapScene& scene, int32_t left, int32_t top) {
  scene.raster.Fill(kCyan, {left, top, left + 20, top + 20}, kFullInk);
  scene.raster.Fill(kYellow, {left + 20, top, left + 30, top + 20}, kFullInk);
  scene.raster.Fill(kSpotB, {left, top + 20, left + 20, top + 35}, kFullInk);
  scene.raster.Fill(kSpotA, {left + 20, top + 20, left + 30, top + 35}, 60);
  scene.SetSpotInks({kSpotA, kSpotB});
  scene.AddRule(-1, kSpotB, 1);
}

struct GeometryCase {
  double trapWidth;
  double secondWidth;
  int32_t margin;
  int32_t distanceRange;
};

class EngineGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(EngineGeometry, TakesEveryBufferOnceForTheLargestTile) {
  const GeometryCase& c = GetParam();
  AutoTrapScene scene(2500, 50, 6);
  scene.SetSpotInks({kSpotA, kSpotB});
  scene.AddRule(-1, kSpotB, 1);
  scene.params.autoTrapWidth = c.trapWidth;
  scene.params.autoSecondWidth = c.secondWidth;
  AutoTrapEngine& engine = scene.Build();
  ASSERT_EQ(engine.Run(), 0);
  EXPECT_EQ(engine.Margin(), c.margin);
  EXPECT_EQ(engine.DistanceRange(), c.distanceRange);
  EXPECT_EQ(engine.TileCols(), 3);
  EXPECT_EQ(engine.TileRows(), 1);
  const int32_t planeWidth = 1200 + 2 * c.margin;
  EXPECT_EQ(engine.PlaneWidth(), planeWidth);
  EXPECT_EQ(engine.PlaneHeight(), 50);
  const int32_t planeSize = planeWidth * 50;
  const auto pointer = static_cast<int32_t>(sizeof(void*));
  // Process trap planes, plane block (six inks, six work planes), plane table, fill queue, the untrapped
  // margin columns of the six inks (one row of tiles keeps no rows); then the spreader's two planes with
  // their row tables. The tiles ask only for the tracers' bands after that.
  const std::vector<int32_t> expected{4 * planeSize, 12 * planeSize,    6 * pointer,
                                      8 * planeSize, 6 * c.margin * 50, 50 * pointer,
                                      4 * planeSize, 50 * pointer,      4 * planeSize};
  const std::vector<int32_t>& sizes = scene.memory.RequestSizes();
  ASSERT_GE(sizes.size(), expected.size());
  EXPECT_EQ(std::vector<int32_t>(sizes.begin(), sizes.begin() + 9), expected);
  engine.ReleaseAll();
  engine.ReleaseAll();
  scene.engine.reset();
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
  EXPECT_EQ(scene.memory.BadReleases(), 0);
}

// The margin is the reach of one decision after the process inks' walk of the trap width.
INSTANTIATE_TEST_SUITE_P(AutoTrapEngine, EngineGeometry,
                         testing::Values(GeometryCase{3, 0, 56, 20}, GeometryCase{30, 0, 174, 30},
                                         GeometryCase{3.9, 25.2, 105, 25}));

TEST(AutoTrapEngine, RefusedRequestGivesTwoForBuffersAndOneForTracingWithNothingLeft) {
  int64_t requests = 0;
  {
    AutoTrapScene scene(60, 60, 6);
    PaintScene(scene, 10, 10);
    ASSERT_EQ(scene.Run(), 0);
    requests = scene.memory.Requests();
  }
  // Four set-up buffers, four spreader buffers, then one band per tracing.
  ASSERT_EQ(requests, 8 + 5);
  for (int64_t k = 1; k <= requests; ++k) {
    AutoTrapScene scene(60, 60, 6);
    PaintScene(scene, 10, 10);
    const auto before = scene.Plane(kCyan);
    scene.memory.RefuseRequest(k);
    EXPECT_EQ(scene.Run(), k <= 8 ? 2 : 1) << "request " << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << "request " << k;
    EXPECT_EQ(scene.memory.BadReleases(), 0) << "request " << k;
    // The failing tile is not written back.
    EXPECT_EQ(scene.raster.CountOf(RasterOp::kWriteChannel), 0) << "request " << k;
    EXPECT_EQ(scene.Plane(kCyan), before);
  }
}

struct CancelCase {
  int64_t cancelFromPoll;
  int32_t result;
  std::vector<ProgressReport> reports;
  int64_t writes;
};

class EngineCancel : public testing::TestWithParam<CancelCase> {};

TEST_P(EngineCancel, StopsAtEachCheckpointWithTheReportsSoFar) {
  const CancelCase& c = GetParam();
  AutoTrapScene scene(60, 60, 6);
  PaintScene(scene, 10, 10);
  scene.progress.CancelFromPoll(c.cancelFromPoll);
  EXPECT_EQ(scene.Run(), c.result);
  EXPECT_EQ(scene.progress.Reports(), c.reports);
  EXPECT_EQ(scene.raster.CountOf(RasterOp::kWriteChannel), c.writes);
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
}

// One tile: step 30. Polls: before the first tile, after the fields, after the process inks, after the
// write-back.
INSTANTIATE_TEST_SUITE_P(AutoTrapEngine, EngineCancel,
                         testing::Values(CancelCase{1, 3, {}, 0}, CancelCase{2, 3, {}, 0},
                                         CancelCase{3, 3, {{40, 100}}, 0},
                                         CancelCase{4, 3, {{40, 100}, {70, 100}}, 6},
                                         CancelCase{5, 0, {{40, 100}, {70, 100}, {100, 100}}, 6},
                                         CancelCase{0, 0, {{40, 100}, {70, 100}, {100, 100}}, 6}));

TEST(AutoTrapEngine, ReportsThreeTimesPerTileInStepsOfNinetyOverThreeTiles) {
  AutoTrapScene scene(1300, 30, 4);
  ASSERT_EQ(scene.Run(), 0);
  const std::vector<ProgressReport> expected{{25, 100}, {40, 100}, {55, 100},
                                             {70, 100}, {85, 100}, {100, 100}};
  EXPECT_EQ(scene.progress.Reports(), expected);
  EXPECT_EQ(scene.progress.Polls(), 7);
}

// The k-th of the 3 x tiles reports is 10 + 90 k / (3 x tiles), truncated: it rises to 100 for any number
// of tiles, also where 90 / (3 x tiles) truncates to 0, and is the old fixed step where that divides.
TEST(AutoTrapEngine, ReportsRiseToAHundredForAnyTileCount) {
  struct Case {
    int32_t tiles;
    std::vector<int32_t> firstReports;
  };
  const Case cases[] = {{1, {40, 70, 100}},
                        {2, {25, 40, 55, 70, 85, 100}},
                        {30, {11, 12, 13, 14}},
                        {31, {10, 11, 12, 13, 14, 15}},
                        {100, {10, 10, 10, 11, 11, 11, 12}}};
  constexpr int32_t kTile = 8;
  for (const Case& c : cases) {
    // Without rules nothing spreads, so the margin is the process inks' walk and tiles may be this small.
    AutoTrapScene scene(kTile * c.tiles, kTile, 4);
    ASSERT_EQ(scene.Build({}, {}, kTile).Run(), 0) << c.tiles;
    ASSERT_EQ(scene.engine->TileCols(), c.tiles);
    const std::vector<ProgressReport>& reports = scene.progress.Reports();
    ASSERT_EQ(reports.size(), static_cast<size_t>(3 * c.tiles)) << c.tiles;
    for (size_t k = 0; k < reports.size(); ++k) {
      if (k < c.firstReports.size()) {
        EXPECT_EQ(reports[k].done, c.firstReports[k]) << c.tiles << ", " << k;
      }
      if (k > 0) {
        EXPECT_GE(reports[k].done, reports[k - 1].done) << c.tiles << ", " << k;
      }
      EXPECT_EQ(reports[k].total, 100);
    }
    EXPECT_EQ(reports.back().done, 100) << c.tiles;
  }
}

TEST(AutoTrapEngine, WritesOnlyTheTrapAreaIntoTheMappedChannel) {
  AutoTrapScene scene(60, 40, 6);
  scene.raster.Fill(kCyan, {10, 10, 30, 30}, kFullInk);
  scene.raster.Fill(kYellow, {30, 10, 45, 30}, kFullInk);
  scene.params.channelMap = {{kYellow, 5}};
  const auto yellow = scene.Plane(kYellow);
  const Rect trapArea{25, 15, 40, 25};
  // The reference host refuses channel -1, and a refused write-back is reported.
  ASSERT_EQ(scene.Run(trapArea), 4);

  // Every channel is written once, as the core, to its mapped channel or to -1.
  std::vector<int32_t> targets;
  for (const RasterCall& call : scene.raster.CallsOf(RasterOp::kWriteChannel)) {
    targets.push_back(call.channel);
    EXPECT_EQ(call.rect.left, trapArea.left);
    EXPECT_EQ(call.rect.top, trapArea.top);
    EXPECT_EQ(call.rect.right, trapArea.right);
    EXPECT_EQ(call.rect.bottom, trapArea.bottom);
  }
  EXPECT_EQ(targets, (std::vector<int32_t>{-1, -1, 5, -1}));
  EXPECT_EQ(scene.Plane(kYellow), yellow);
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      const bool inside =
          x >= trapArea.left && x < trapArea.right && y >= trapArea.top && y < trapArea.bottom;
      // Yellow goes under the three cyan columns next to it; the mapped channel holds the trapped yellow.
      const bool trapped = x >= 27 && x < 30;
      const uint8_t expected = !inside ? kPaper : trapped ? kFullInk : yellow[y * 60 + x];
      ASSERT_EQ(scene.raster.Pixel(5, x, y), expected) << x << ", " << y;
    }
  }
}

TEST(AutoTrapEngine, TileOutsideTheTrapAreaIsWrittenAsAnEmptyCore) {
  AutoTrapScene scene(1300, 30, 4);
  scene.raster.Fill(kCyan, {1250, 0, 1300, 30}, kFullInk);
  scene.raster.Fill(kYellow, {1220, 0, 1250, 30}, kFullInk);
  const auto yellow = scene.Plane(kYellow);
  scene.Build({0, 0, 100, 30}, {0, 0, 1300, 30});
  ASSERT_EQ(scene.engine->Run(), 0);
  scene.engine.reset();
  const auto writes = scene.raster.CallsOf(RasterOp::kWriteChannel);
  ASSERT_EQ(writes.size(), 8u);
  for (size_t i = 4; i < 8; ++i) {
    EXPECT_EQ(writes[i].rect.left, 1200);
    EXPECT_EQ(writes[i].rect.right, 100);
  }
  EXPECT_EQ(scene.Plane(kYellow), yellow);
}

TEST(AutoTrapEngine, InvertedWorkAreaHasNoTiles) {
  AutoTrapScene scene(60, 30, 4);
  AutoTrapEngine& engine = scene.Build({40, 0, 50, 30}, {100, 0, 50, 30});
  EXPECT_EQ(engine.Run(), 0);
  EXPECT_EQ(engine.TileCols(), 0);
  EXPECT_EQ(scene.raster.CountOf(RasterOp::kReadChannel), 0);
  EXPECT_EQ(scene.raster.CountOf(RasterOp::kWriteChannel), 0);
  EXPECT_TRUE(scene.progress.Reports().empty());
  scene.engine.reset();
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
}

TEST(AutoTrapEngine, PlanesBeyondAThirtyTwoBitRequestAreRefusedWithoutAsking) {
  AutoTrapScene scene(60, 30, 4);
  AutoTrapEngine& engine = scene.Build({0, 0, 60, 30}, {0, 0, 40000, 40000});
  EXPECT_EQ(engine.SetUp(1200, 1200, 30000), 2);
  EXPECT_EQ(scene.memory.Requests(), 0);
}

TEST(AutoTrapEngine, SpotInkWithoutAnEdgeSetHasNoField) {
  AutoTrapScene scene(60, 60, 6);
  PaintScene(scene, 10, 10);
  AutoTrapEngine& engine = scene.Build();
  // Only the process channels' sets: the spot inks' outlines are missing, so they trap nothing.
  for (InkEdgeSet& set : scene.sets)
    DestroyEdges(set);
  scene.sets.resize(4);
  const auto spotA = scene.Plane(kSpotA);
  EXPECT_EQ(engine.Run(), 0);
  EXPECT_EQ(scene.Plane(kSpotA), spotA);
}

struct PlacementCase {
  std::string name;
  int32_t width, height;  // the raster spanning two tiles
  int32_t left, top;      // the scene in it, inside the second tile
  Rect outer;             // the second tile's outer rectangle
};

class TilePlacement : public testing::TestWithParam<PlacementCase> {};

// Inside a tile, farther than the tile's margin and the fields' reach from its outer border, the result
// depends only on the artwork around it.
TEST_P(TilePlacement, SceneInsideSecondTileTrapsAsOnItsOwn) {
  const PlacementCase& c = GetParam();
  AutoTrapScene large(c.width, c.height, 6);
  PaintScene(large, c.left, c.top);
  const int32_t tileW = c.outer.right - c.outer.left;
  const int32_t tileH = c.outer.bottom - c.outer.top;
  AutoTrapScene alone(tileW, tileH, 6);
  PaintScene(alone, c.left - c.outer.left, c.top - c.outer.top);
  const auto cyanBefore = alone.Plane(kCyan);
  ASSERT_EQ(large.Run(), 0);
  ASSERT_EQ(alone.Run(), 0);
  ASSERT_NE(alone.Plane(kCyan), cyanBefore);
  for (int32_t channel = 0; channel < 6; ++channel) {
    EXPECT_EQ(large.raster.Copy(channel, c.outer), alone.Plane(channel)) << "channel " << channel;
  }
}

INSTANTIATE_TEST_SUITE_P(AutoTrapEngine, TilePlacement,
                         testing::Values(PlacementCase{"Across", 1300, 100, 1225, 30, {1190, 0, 1300, 100}},
                                         PlacementCase{"Down", 100, 1300, 30, 1225, {0, 1190, 100, 1300}}),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

namespace seams {

constexpr int32_t kSpots[] = {4, 5, 6, 7};
constexpr int32_t kSourceChannels = 8;
constexpr int32_t kSeamSize = 120;  // the seams drawn on: every tile border of 120 and 60 pixel tiles
constexpr int32_t kArtLeft = 70, kArtTop = 70, kArtRight = 430, kArtBottom = 310;
constexpr int32_t kMaxShift = 130;
constexpr int32_t kWidth = kArtRight + 70 + kMaxShift;
constexpr int32_t kHeight = kArtBottom + 70 + kMaxShift;

// Boundaries of every kind the engine decides, on and one to three pixels beside each seam of 120 pixel
// tiles, crossed by ones at random places: spot|spot, spot|process, cyan|magenta, black over tints, specks,
// narrow and wide paper holes in a spot ink.
void PaintSeamArtwork(host::MemoryRaster& raster, int32_t dx, int32_t dy) {
  auto fill = [&](int32_t channel, int32_t l, int32_t t, int32_t r, int32_t b, uint8_t value) {
    raster.Fill(channel, {l + dx, t + dy, r + dx, b + dy}, value);
  };
  int32_t k = 0;
  for (int32_t seam = kSeamSize; seam < kArtRight; seam += kSeamSize / 2, ++k) {
    const int32_t off = k % 4;  // on the seam, then 1, 2 and 3 pixels beside it
    // Vertical boundaries crossing the seam x = seam.
    fill(kSpots[0], seam + off - 24, 80, seam + off, 130, kFullInk);
    fill(kSpots[2], seam + off, 80, seam + off + 24, 130, 40);
    fill(kMagenta, seam - off - 24, 140, seam - off, 175, kFullInk);
    fill(kCyan, seam - off, 140, seam - off + 24, 175, kFullInk);
    fill(kSpots[1], seam + off - 20, 185, seam + off, 215, kFullInk);
    fill(kYellow, seam + off, 185, seam + off + 20, 215, 120);
    // Horizontal boundaries on the seam y = seam where it lies in the artwork.
    if (seam < kArtBottom) {
      fill(kMagenta, 80 + 60 * k % 280, seam + off - 20, 120 + 60 * k % 280, seam + off, kFullInk);
      fill(kCyan, 80 + 60 * k % 280, seam + off, 120 + 60 * k % 280, seam + off + 20, kFullInk);
    }
    // Black over a cyan tint, a speck and a ring with a narrow and a wide hole, across the seam.
    fill(kCyan, seam - 12, 225, seam + 14, 260, 150);
    fill(kBlack, seam - 4 + off, 232, seam + 6 + off, 250, kFullInk);
    fill(kSpots[3], seam - 1 + off, 264, seam + 2 + off, 267, kFullInk);
    fill(kSpots[0], seam - 18, 272, seam + 18, 300, kFullInk);
    fill(kSpots[0], seam - 2 + off, 276, seam + off, 296, kPaper);
    fill(kSpots[0], seam + 6, 278, seam + 14, 294, kPaper);
    fill(kSpots[3], seam + 8, 281, seam + 12, 291, kFullInk);
  }
  // Rectangles at random places and tints over everything.
  uint32_t state = 12345;
  auto next = [&](uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int32_t>((state >> 8) % range);
  };
  for (int32_t i = 0; i < 40; ++i) {
    const int32_t channel = next(kSourceChannels);
    const int32_t l = kArtLeft + next(kArtRight - kArtLeft - 10);
    const int32_t t = kArtTop + next(kArtBottom - kArtTop - 10);
    const int32_t r = std::min(l + 2 + next(50), kArtRight);
    const int32_t b = std::min(t + 2 + next(40), kArtBottom);
    const uint8_t tints[] = {kFullInk, 60, 200, kPaper};
    fill(channel, l, t, r, b, tints[next(4)]);
  }
}

struct SeamRun {
  int32_t tileSize;
  int32_t shift;  // of the artwork, right and down
};

// The planes the call writes, moved back by the shift, over the raster less the largest shift.
std::vector<std::vector<uint8_t>> TrapSeamArtwork(const SeamRun& run, bool separateTargets) {
  const int32_t channels = separateTargets ? 2 * kSourceChannels : kSourceChannels;
  AutoTrapScene scene(kWidth, kHeight, channels);
  PaintSeamArtwork(scene.raster, run.shift, run.shift);
  scene.params.channelMap.clear();
  for (int32_t channel = 0; channel < kSourceChannels; ++channel)
    scene.params.channelMap[channel] = separateTargets ? channel + kSourceChannels : channel;
  if (separateTargets) {
    for (int32_t channel = 0; channel < kSourceChannels; ++channel)
      scene.raster.SetPlane(channel + kSourceChannels, scene.raster.Plane(channel));
  }
  scene.SetSpotInks({kSpots[0], kSpots[1], kSpots[2], kSpots[3]});
  scene.AddRule(-1, kSpots[1], 1);
  scene.AddRule(kSpots[3], -1, 1);
  scene.AddRule(kBlack, kSpots[2], 1);
  const Rect page{0, 0, kWidth, kHeight};
  EXPECT_EQ(scene.Build(page, page, run.tileSize).Run(), 0);
  scene.engine.reset();
  std::vector<std::vector<uint8_t>> planes;
  const Rect seen{run.shift, run.shift, kWidth - kMaxShift + run.shift, kHeight - kMaxShift + run.shift};
  for (int32_t channel = channels - kSourceChannels; channel < channels; ++channel)
    planes.push_back(scene.raster.Copy(channel, seen));
  return planes;
}

class TileSeams : public testing::TestWithParam<bool> {};

// Whatever the tile size and wherever the tile borders fall in the artwork, every byte is the one a single
// tile over the whole raster gives.
TEST_P(TileSeams, ResultDoesNotDependOnWhereTheTilesMeet) {
  const bool separateTargets = GetParam();
  const auto whole = TrapSeamArtwork({100000, 0}, separateTargets);
  const auto untrapped = [&] {
    AutoTrapScene scene(kWidth, kHeight, kSourceChannels);
    PaintSeamArtwork(scene.raster, 0, 0);
    return scene.raster.Copy(kSpots[0], {0, 0, kWidth - kMaxShift, kHeight - kMaxShift});
  }();
  ASSERT_NE(whole[kSpots[0]], untrapped);
  for (const SeamRun run : {SeamRun{kSeamSize, 0}, SeamRun{kSeamSize / 2, 0}, SeamRun{kSeamSize, 1},
                            SeamRun{kSeamSize, 2}, SeamRun{kSeamSize, 3}, SeamRun{kSeamSize, 31},
                            SeamRun{kSeamSize, 60}, SeamRun{kSeamSize, 119}, SeamRun{1200, 0}}) {
    const auto tiled = TrapSeamArtwork(run, separateTargets);
    for (int32_t channel = 0; channel < kSourceChannels; ++channel) {
      EXPECT_EQ(tiled[channel], whole[channel])
          << "tiles of " << run.tileSize << ", shift " << run.shift << ", channel " << channel;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AutoTrapEngine, TileSeams, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("SeparateTargets") : std::string("InPlace");
                         });

}  // namespace seams
}  // namespace
}  // namespace inktrap
