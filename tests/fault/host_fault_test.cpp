// What the host can do wrong or refuse: every HostMemory request refused in turn, cancellation at every
// poll, and every channel read and write failing in turn. The raster, the host's blocks and the library's
// own heap must come out of each as documented.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fault_scene.h"

namespace inktrap::fault {
namespace {

using host::HandleLog;
using host::RasterOp;

// Two tiles side by side, so that an interruption can fall between a written tile and an unwritten one.
constexpr int32_t kWideRaster = 1300;

class AutoTrapHostFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AutoTrapScene scene(kWideRaster);
    original_ = new std::vector<std::vector<uint8_t>>(Planes(scene.raster));
    ASSERT_EQ(scene.Run(), 0);
    trapped_ = new std::vector<std::vector<uint8_t>>(Planes(scene.raster));
    requests_ = scene.memory.Requests();
    polls_ = scene.progress.Polls();
    reads_ = scene.raster.CountOf(RasterOp::kReadChannel);
    writes_ = scene.raster.CountOf(RasterOp::kWriteChannel);
  }
  static void TearDownTestSuite() {
    delete original_;
    delete trapped_;
  }

  // Runs the scene with the library's heap counted; false when the call left library blocks behind.
  static bool RunCounted(AutoTrapScene& scene, int32_t& result) {
    const int64_t baseline = LiveScopedBlocks();
    {
      HeapFaultScope scope(0);
      result = scene.Run();
    }
    return LiveScopedBlocks() == baseline;
  }

  static std::vector<std::vector<uint8_t>>* original_;
  static std::vector<std::vector<uint8_t>>* trapped_;
  static int64_t requests_;
  static int64_t polls_;
  static int64_t reads_;
  static int64_t writes_;
};

std::vector<std::vector<uint8_t>>* AutoTrapHostFaults::original_ = nullptr;
std::vector<std::vector<uint8_t>>* AutoTrapHostFaults::trapped_ = nullptr;
int64_t AutoTrapHostFaults::requests_ = 0;
int64_t AutoTrapHostFaults::polls_ = 0;
int64_t AutoTrapHostFaults::reads_ = 0;
int64_t AutoTrapHostFaults::writes_ = 0;

TEST_F(AutoTrapHostFaults, TheSceneSpansTwoTiles) {
  EXPECT_NE(*trapped_, *original_);
  AutoTrapScene scene(kWideRaster);
  ASSERT_EQ(scene.Run(), 0);
  const auto writes = scene.raster.CallsOf(RasterOp::kWriteChannel);
  ASSERT_FALSE(writes.empty());
  EXPECT_NE(writes.front().rect.left, writes.back().rect.left);
}

TEST_F(AutoTrapHostFaults, EveryRefusedRequestIsReportedOrAbsorbed) {
  ASSERT_GT(requests_, 1);
  AutoTrapScene reference(kWideRaster);
  reference.memory.RefuseRequest(1);
  ASSERT_EQ(reference.Run(), 0);
  const auto withoutOutlines = Planes(reference.raster);

  for (int64_t k = 1; k <= requests_ + 1; ++k) {
    AutoTrapScene scene(kWideRaster);
    scene.memory.RefuseRequest(k);
    int32_t result = -1;
    EXPECT_TRUE(RunCounted(scene, result)) << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(scene.memory.BadReleases(), 0) << k;
    if (k > requests_) {
      EXPECT_EQ(scene.memory.Refusals(), 0);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Planes(scene.raster), *trapped_);
    } else if (result == 0) {
      // Only the outline tracing may lose a buffer without saying so.
      EXPECT_EQ(Planes(scene.raster), withoutOutlines) << k;
    } else {
      // 2 for the engine's buffers, 1 for a tile's tracing buffer refused inside the tile loop.
      EXPECT_TRUE(result == 1 || result == 2) << result << " at " << k;
      EXPECT_TRUE(OnlyWrittenTilesChanged(scene.raster, *original_, *trapped_)) << k;
    }
  }
  std::printf("AutoTrap: %lld HostMemory refusal points swept\n", static_cast<long long>(requests_));
}

TEST_F(AutoTrapHostFaults, CancellingAtEveryPollKeepsOnlyWrittenTiles) {
  ASSERT_GT(polls_, 3);
  for (int64_t k = 1; k <= polls_ + 1; ++k) {
    AutoTrapScene scene(kWideRaster);
    scene.progress.CancelFromPoll(k);
    int32_t result = -1;
    EXPECT_TRUE(RunCounted(scene, result)) << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(result, k <= polls_ ? 3 : 0) << k;
    EXPECT_EQ(scene.progress.Polls(), std::min(k, polls_)) << "no poll after the cancelling one, " << k;
    EXPECT_TRUE(OnlyWrittenTilesChanged(scene.raster, *original_, *trapped_)) << k;
    if (k == 1) {
      EXPECT_TRUE(scene.raster.Calls().empty());
    }
  }
  std::printf("AutoTrap: %lld cancellation points swept\n", static_cast<long long>(polls_));
}

// AutoTrap does not look at what WriteChannel answers: a refused write loses that rectangle only.
TEST_F(AutoTrapHostFaults, AFailedWriteLosesOnlyItsRectangle) {
  ASSERT_GT(writes_, 1);
  for (int64_t k = 1; k <= writes_; ++k) {
    AutoTrapScene scene(kWideRaster);
    scene.raster.FailWriteChannelCall(k);
    int32_t result = -1;
    EXPECT_TRUE(RunCounted(scene, result)) << k;
    EXPECT_EQ(result, 0) << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(scene.raster.CountOf(RasterOp::kWriteChannel), writes_) << "later writes still happen, " << k;
    EXPECT_TRUE(OnlyWrittenTilesChanged(scene.raster, *original_, *trapped_)) << k;
  }
}

// A failed read still delivers its pixels in the reference host, and AutoTrap ignores the answer: the
// result is the ordinary one.
TEST_F(AutoTrapHostFaults, AFailedReadChangesNothingElse) {
  ASSERT_GT(reads_, 1);
  for (int64_t k = 1; k <= reads_; ++k) {
    AutoTrapScene scene(kWideRaster);
    scene.raster.FailReadChannelCall(k);
    int32_t result = -1;
    EXPECT_TRUE(RunCounted(scene, result)) << k;
    EXPECT_EQ(result, 0) << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(Planes(scene.raster), *trapped_) << k;
  }
  std::printf("AutoTrap: %lld failing reads and %lld failing writes swept\n", static_cast<long long>(reads_),
              static_cast<long long>(writes_));
}

TEST(BreakEdgeHostFaults, EveryRefusedRequestIsReportedOrAbsorbed) {
  ReserveHandleLog();
  std::vector<Edge> cut;
  std::vector<Edge> uncut;
  int64_t requests = 0;
  {
    BreakEdgeScene scene;
    ASSERT_EQ(scene.Run(), 0);
    cut = Snapshot(scene.edges);
    requests = scene.memory.Requests();
  }
  {
    BreakEdgeScene scene;
    scene.raster.FillMarkers({0, 0, 48, 36}, 0);
    ASSERT_EQ(scene.Run(), 0);
    uncut = Snapshot(scene.edges);
  }
  ASSERT_GE(requests, 2);  // the mask strip and the marker window

  int64_t absorbed = 0;
  for (int64_t k = 1; k <= requests + 1; ++k) {
    BreakEdgeScene scene;
    scene.memory.RefuseRequest(k);
    const EdgeList before = scene.edges;
    const EdgeGridMap beforeGrid = scene.grid;
    HandleLog::Clear();
    const int64_t baseline = LiveScopedBlocks();
    int32_t result = -1;
    {
      HeapFaultScope scope(0);
      result = scene.Run();
    }
    EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&scene.grid, &scene.edges})) << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(scene.memory.BadReleases(), 0) << k;
    if (result == 1) {
      EXPECT_EQ(scene.edges, before) << k;
      EXPECT_TRUE(SameGrid(scene.grid, beforeGrid)) << k;
      EXPECT_EQ(LiveScopedBlocks(), baseline) << k;
    } else {
      EXPECT_EQ(result, 0) << k;
      if (k > requests) {
        EXPECT_TRUE(MatchesSnapshot(scene.edges, cut));
      } else {
        // A refused marker window leaves the pieces uncut.
        EXPECT_TRUE(MatchesSnapshot(scene.edges, uncut)) << k;
        ++absorbed;
      }
    }
  }
  EXPECT_GT(absorbed, 0) << "some refusal must fall on the break point stage";
  std::printf("BreakEdge: %lld HostMemory refusal points swept, %lld absorbed\n",
              static_cast<long long>(requests), static_cast<long long>(absorbed));
}

}  // namespace
}  // namespace inktrap::fault
