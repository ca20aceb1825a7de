/*
 * Checks how a manual engine sets itself up for a raster and how host parameters become its
 * settings and channel lists. The engine tests adjust a ManualScene, call Build, and compare the
 * engine's answers with what the scene's counting memory recorded. Settings and lists must
 * therefore be changed before Build, which is where both buffers are requested. The later tests
 * need no scene: they fill a TrapParams block and inspect the converted result.
 */
#include "manual/manual_trap_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "manual_scene.h"

namespace inktrap {
namespace {

constexpr int64_t kPixelBytes = sizeof(TrapPixel);

struct MarginCase {
  int32_t trapWidth;
  int32_t margin;
  int32_t paddedSize;
};

class EngineMargin : public testing::TestWithParam<MarginCase> {};

// The padded side is 1000 pixels plus the margin on both sides, so a trap width of 35 gives 1000 +
// 2 * 35 = 1070. Widths up to 20 share the margin of 20 and the side of 1040. The 60 by 40 raster
// is far smaller than a tile, yet the buffers still have the full padded size.
TEST_P(EngineMargin, TakesBothBuffersOnceForThePaddedTile) {
  const MarginCase& c = GetParam();
  ManualScene scene(60, 40);
  scene.settings.trapWidth = c.trapWidth;
  const ManualTrapEngine& engine = scene.Build();
  ASSERT_TRUE(engine.Ready());
  EXPECT_EQ(engine.Margin(), c.margin);
  EXPECT_EQ(engine.PaddedSize(), c.paddedSize);
  // Widened before multiplying, so the product is formed in 64 bits and narrowed only for the
  // comparison with the recorded sizes.
  const int64_t cells = int64_t{c.paddedSize} * c.paddedSize;
  EXPECT_EQ(engine.PaddedCells(), cells);
  // F = K = 2: the ink planes, the five shared planes and the saved planes in one block.
  const std::vector<int32_t> expected{static_cast<int32_t>(9 * cells),
                                      static_cast<int32_t>(cells * kPixelBytes)};
  EXPECT_EQ(scene.memory.RequestSizes(), expected);
}

INSTANTIATE_TEST_SUITE_P(ManualTrapEngine, EngineMargin,
                         testing::Values(MarginCase{0, 20, 1040}, MarginCase{5, 20, 1040},
                                         MarginCase{20, 20, 1040}, MarginCase{35, 35, 1070}));

// The rectangle is 2600 - 100 = 2500 wide and 850 - 50 = 800 high. With tiles of 1000, that takes
// two full columns and a partial third, in a single partial row.
TEST(ManualTrapEngine, WorkingRectangleOf2500By800HasThreeTilesInOneRow) {
  ManualScene scene(3000, 1000);
  const ManualTrapEngine& engine = scene.Build({100, 50, 2600, 850});
  EXPECT_EQ(engine.TileColumns(), 3);
  EXPECT_EQ(engine.TileRows(), 1);
  EXPECT_EQ(engine.TileCount(), 3);
}

TEST(ManualTrapEngine, EmptyChannelListsLeaveOnlyTheFiveSharedPlanes) {
  ManualScene scene(60, 40);
  scene.sources.clear();
  scene.destinations.clear();
  const ManualTrapEngine& engine = scene.Build();
  ASSERT_TRUE(engine.Ready());
  EXPECT_EQ(engine.InkPlaneCount(), 0);
  EXPECT_EQ(engine.SourceCount(), 0);
  EXPECT_EQ(scene.memory.RequestSizes().front(), 5 * engine.PaddedCells());
}

// Three ink planes (sources 0 and 1, then extra 7) come first, the five shared planes next and two
// saved planes last, ten in all. Each offset is counted from ink plane 0, so a plane inserted or
// moved shifts every offset after it.
TEST(ManualTrapEngine, PlanesFollowEachOtherInOneBlock) {
  ManualScene scene(60, 40);
  scene.extras = {7};
  const ManualTrapEngine& engine = scene.Build();
  ASSERT_TRUE(engine.Ready());
  EXPECT_EQ(engine.Channels(), (std::vector<uint8_t>{0, 1, 7}));
  const int64_t cells = engine.PaddedCells();
  const uint8_t* block = engine.InkPlane(0);
  EXPECT_EQ(scene.memory.SizeOf(block), (3 + 2 + 5) * cells);
  EXPECT_EQ(engine.InkPlane(2) - block, 2 * cells);
  EXPECT_EQ(engine.ReferencePlane() - block, 3 * cells);
  EXPECT_EQ(engine.MaskPlane() - block, 4 * cells);
  EXPECT_EQ(engine.WriteMask() - block, 5 * cells);
  EXPECT_EQ(engine.BandMarks() - block, 6 * cells);
  EXPECT_EQ(engine.ScratchPlane() - block, 7 * cells);
  EXPECT_EQ(engine.SavedPlane(0) - block, 8 * cells);
  EXPECT_EQ(engine.SavedPlane(1) - block, 9 * cells);
}

class EngineRefusal : public testing::TestWithParam<int64_t> {};

// The parameter picks which of the two requests is refused. Whichever buffer was granted must be
// back with the host before Build returns, and destroying the engine afterwards must not release
// it again.
TEST_P(EngineRefusal, LeavesTheEngineNotReadyWithNothingOutstanding) {
  ManualScene scene(60, 40);
  scene.AddEdge(Walk({{10, 10}, {10, 30}}), true);
  scene.memory.RefuseRequest(GetParam());
  ManualTrapEngine& engine = scene.Build();
  EXPECT_FALSE(engine.Ready());
  // Both buffers are asked for even when the first is refused.
  EXPECT_EQ(scene.memory.Requests(), 2);
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
  // A stage called on an engine that is not ready answers 2 and makes no new request.
  EXPECT_EQ(engine.ClassifyEdges(), 2);
  EXPECT_EQ(engine.SampleSides(), 2);
  EXPECT_EQ(scene.memory.Requests(), 2);
  scene.engine.reset();
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
  EXPECT_EQ(scene.memory.BadReleases(), 0);
}

INSTANTIATE_TEST_SUITE_P(ManualTrapEngine, EngineRefusal, testing::Values(1, 2));

// A margin this large cannot fit a buffer size that the host takes as int32_t, so the engine has
// to give up before its first request.
TEST(ManualTrapEngine, TrapWidthTooLargeForOneRequestLeavesItNotReadyWithoutAsking) {
  ManualScene scene(60, 40);
  scene.settings.trapWidth = std::numeric_limits<int32_t>::max();
  const ManualTrapEngine& engine = scene.Build();
  EXPECT_FALSE(engine.Ready());
  EXPECT_EQ(scene.memory.Requests(), 0);
}

TEST(ManualTrapEngine, DestructionGivesEveryBufferBack) {
  ManualScene scene(60, 40);
  scene.Build();
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 2);
  scene.engine.reset();
  EXPECT_EQ(scene.memory.OutstandingBlocks(), 0);
  EXPECT_EQ(scene.memory.BadReleases(), 0);
}

TEST(ManualTrapSettings, TakesTheManualFieldsOfTheBlock) {
  TrapParams params;
  params.normalTrapOn = 0;
  params.holdbackOn = 1;
  params.trapWidthParam = 3.9;
  params.directionRule = 4;
  params.normalTrapTag = 0x1234;
  params.inkThreshold = 200;
  params.holdbackWidthParam = 6.7;
  params.holdbackTag = 77;
  const ManualTrapSettings settings = MakeManualTrapSettings(params);
  // Neither euclidean nor inkTolerance is assigned above, so the 1 here and the 5 below are what
  // an otherwise untouched block yields.
  EXPECT_EQ(settings.euclidean, 1);
  EXPECT_EQ(settings.normalTrapOn, 0);
  EXPECT_EQ(settings.holdbackOn, 1);
  EXPECT_EQ(settings.trapWidth, 3);
  EXPECT_EQ(settings.directionRule, 4);
  EXPECT_EQ(settings.normalTrapTag, 0x1234);
  EXPECT_EQ(settings.inkThreshold, 200);
  EXPECT_EQ(settings.holdbackWidth, 6);
  EXPECT_EQ(settings.inkTolerance, 5);
  EXPECT_EQ(settings.holdbackTag, 77);
}

// 1e12 exceeds 2147483647 and is clamped to it, while NaN becomes 0. Negative widths are kept and
// lose their fraction toward zero, so -2.5 gives -2 and not -3.
TEST(ManualTrapSettings, WidthsBeyondInt32SaturateAndNanGivesZero) {
  TrapParams params;
  params.trapWidthParam = 1e12;
  params.holdbackWidthParam = std::nan("");
  const ManualTrapSettings settings = MakeManualTrapSettings(params);
  EXPECT_EQ(settings.trapWidth, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(settings.holdbackWidth, 0);
  params.trapWidthParam = -2.5;
  EXPECT_EQ(MakeManualTrapSettings(params).trapWidth, -2);
}

TEST(ManualChannelLists, LowBytesOfKeysAndValuesInKeyOrder) {
  TrapParams params;
  // In key order the keys are 1, 5 and 258, and 258 = 0x102 keeps only its low byte 2. The value
  // 0x102 of key 1 likewise becomes 2. Sorting after the cut would put source 2 before 5, which
  // the expected lists rule out.
  params.channelMap = {{258, 3}, {5, 7}, {1, 0x102}};
  const ManualChannelLists lists = MakeChannelLists(params);
  EXPECT_EQ(lists.sourceChannels, (std::vector<uint8_t>{1, 5, 2}));
  EXPECT_EQ(lists.destinationChannels, (std::vector<uint8_t>{2, 7, 3}));
  EXPECT_TRUE(lists.extraChannels.empty());
}

}  // namespace
}  // namespace inktrap
