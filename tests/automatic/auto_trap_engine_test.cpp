#include "automatic/auto_trap_engine.h"

#include <gtest/gtest.h>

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
  AutoTrapScene scene(2500, 50, 4);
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
  // Process trap planes, plane block, plane table, fill queue; then the spreader's two planes with their
  // row tables. Three tiles ask for nothing more: there is no ink to trace.
  const std::vector<int32_t> expected{4 * planeSize, 10 * planeSize, 4 * pointer,  8 * planeSize,
                                      50 * pointer,  4 * planeSize,  50 * pointer, 4 * planeSize};
  EXPECT_EQ(scene.memory.RequestSizes(), expected);
  engine.ReleaseAll();
  engine.ReleaseAll();
  scene.engine.reset();
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
  EXPECT_EQ(scene.memory.BadReleases(), 0);
}

INSTANTIATE_TEST_SUITE_P(AutoTrapEngine, EngineGeometry,
                         testing::Values(GeometryCase{3, 0, 10, 20}, GeometryCase{30, 0, 30, 30},
                                         GeometryCase{3.9, 25.2, 25, 25}));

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

}  // namespace
}  // namespace inktrap
