// What the host can do wrong or refuse: every HostMemory request refused in turn, cancellation at every
// poll, and every channel read and write failing in turn, a failed read leaving full ink in its buffer.
// The raster, the host's blocks and the library's own heap must come out of each as documented.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cause_listener.h"
#include "fault_scene.h"

namespace inktrap::fault {
namespace {

using host::HandleLog;
using host::RasterOp;

// Two tiles side by side, so that an interruption can fall between a written tile and an unwritten one.
constexpr int32_t kWideRaster = 1300;
// What a failed read leaves in its buffer: full ink, which a trap written back from it could not hide.
constexpr uint8_t kPoison = 0;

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
    reports_ = new std::vector<host::ProgressReport>(scene.progress.Reports());
    // The first request is the spot ink's outline buffer: without it the ink has no outline.
    AutoTrapScene withoutOutline(kWideRaster);
    withoutOutline.memory.RefuseRequest(1);
    ASSERT_EQ(withoutOutline.Run(), 0);
    withoutOutlines_ = new std::vector<std::vector<uint8_t>>(Planes(withoutOutline.raster));
  }
  static void TearDownTestSuite() {
    delete original_;
    delete trapped_;
    delete withoutOutlines_;
    delete reports_;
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
  static std::vector<std::vector<uint8_t>>* withoutOutlines_;
  static std::vector<host::ProgressReport>* reports_;
  static int64_t requests_;
  static int64_t polls_;
  static int64_t reads_;
  static int64_t writes_;
};

std::vector<std::vector<uint8_t>>* AutoTrapHostFaults::original_ = nullptr;
std::vector<std::vector<uint8_t>>* AutoTrapHostFaults::trapped_ = nullptr;
std::vector<std::vector<uint8_t>>* AutoTrapHostFaults::withoutOutlines_ = nullptr;
std::vector<host::ProgressReport>* AutoTrapHostFaults::reports_ = nullptr;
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
      EXPECT_EQ(Planes(scene.raster), *withoutOutlines_) << k;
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

// A refused write-back loses that rectangle only: the later writes still happen, and the call ends with 4.
TEST_F(AutoTrapHostFaults, AFailedWriteLosesOnlyItsRectangleAndEndsWithFour) {
  ASSERT_GT(writes_, 1);
  for (int64_t k = 1; k <= writes_; ++k) {
    AutoTrapScene scene(kWideRaster);
    scene.raster.FailWriteChannelCall(k);
    int32_t result = -1;
    EXPECT_TRUE(RunCounted(scene, result)) << k;
    EXPECT_EQ(result, 4) << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(scene.raster.CountOf(RasterOp::kWriteChannel), writes_) << "later writes still happen, " << k;
    EXPECT_TRUE(OnlyWrittenTilesChanged(scene.raster, *original_, *trapped_)) << k;
  }
}

// A tile whose read fails is not written back at all, so its pixels keep their source values, and the
// other tile is trapped as ever; an outline read that fails leaves its ink without an outline, as a
// refused outline buffer does. Either way the call ends with 4.
TEST_F(AutoTrapHostFaults, AFailedReadIsNeverWrittenBackAndEndsWithFour) {
  ASSERT_GT(reads_, 1);
  int64_t outlineReads = 0;
  for (int64_t k = 1; k <= reads_; ++k) {
    AutoTrapScene scene(kWideRaster);
    scene.raster.PoisonFailedReads(kPoison);
    scene.raster.FailReadChannelCall(k);
    int32_t result = -1;
    EXPECT_TRUE(RunCounted(scene, result)) << k;
    EXPECT_EQ(result, 4) << k;
    EXPECT_EQ(scene.memory.OutstandingBlocks(), 0) << k;
    const host::RasterCall failed = scene.raster.CallsOf(RasterOp::kReadChannel).at(k - 1);
    ASSERT_FALSE(failed.result) << k;
    // Outlines are read in bands across the whole raster; a tile is narrower.
    if (failed.rect.left == 0 && failed.rect.right == kWideRaster) {
      ++outlineReads;
      EXPECT_EQ(scene.raster.CountOf(RasterOp::kWriteChannel), writes_) << k;
      EXPECT_EQ(Planes(scene.raster), *withoutOutlines_) << k;
    } else {
      EXPECT_EQ(scene.raster.CountOf(RasterOp::kWriteChannel), writes_ - writes_ / 2) << k;
      EXPECT_TRUE(OnlyWrittenTilesChanged(scene.raster, *original_, *trapped_)) << k;
    }
    EXPECT_EQ(scene.progress.Reports(), *reports_) << "a skipped tile passes its report points, " << k;
  }
  EXPECT_GT(outlineReads, 0);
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

// ManualTrap over two tiles, in each of its modes: the reference run gives the raster before and after and
// how many requests, polls, reads and writes the call makes.
class ManualTrapHostFaults : public ::testing::TestWithParam<ManualCall> {
 protected:
  static constexpr int32_t kTwoTiles = 1300;

  void SetUp() override {
    ReserveHandleLog();
    ManualTrapScene scene(GetParam(), kTwoTiles);
    original_ = Planes(scene.raster);
    LeanMemory memory;
    ASSERT_EQ(scene.Run(memory), 0);
    finished_ = Planes(scene.raster);
    ASSERT_NE(finished_, original_);
    requests_ = memory.Requests();
    polls_ = scene.progress.Polls();
    reads_ = scene.raster.CountOf(RasterOp::kReadChannel);
    writes_ = scene.raster.CountOf(RasterOp::kWriteChannel);
    // The reads up to the side sampling's last read of the reference plane (lightness, channel -1).
    const auto reads = scene.raster.CallsOf(RasterOp::kReadChannel);
    for (size_t i = 0; i < reads.size(); ++i) {
      if (reads[i].channel == -1) uncheckedReads_ = static_cast<int64_t>(i) + 1;
    }
    const auto calls = scene.raster.CallsOf(RasterOp::kWriteChannel);
    ASSERT_FALSE(calls.empty());
    ASSERT_NE(calls.front().rect.left, calls.back().rect.left) << "the call must write two tiles";
  }

  // Runs the scene with the library's heap counted and checks what every outcome must leave: the commits
  // in order, every host block back, edges the host can release, the raster changed only where a write
  // succeeded and there as the uninterrupted call writes it, and no library block once the host released
  // its edges, and one cause line exactly when the call fails. Returns the result, and the cause in
  // `cause_`.
  int32_t RunChecked(ManualTrapScene& scene, LeanMemory& memory, int64_t k) {
    HandleLog::Clear();
    const int64_t baseline = LiveScopedBlocks();
    const test::CauseListener listener;
    int32_t result = -1;
    {
      HeapFaultScope scope(0);
      result = scene.Run(memory);
    }
    cause_ = listener.Cause();
    EXPECT_EQ(listener.CauseLines(), result == 0 ? 0 : 1) << k;
    EXPECT_EQ(HandleLog::CommitOrder(),
              (std::vector<const void*>{&scene.trapEdges, &scene.grid, &scene.allEdges}))
        << k;
    EXPECT_EQ(memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(memory.BadReleases(), 0) << k;
    EXPECT_TRUE(HostEdgesReleasable(scene)) << k;
    EXPECT_TRUE(OnlyWrittenTilesChanged(scene.raster, original_, finished_)) << k;
    scene.ReleaseHostEdges();
    EXPECT_EQ(LiveScopedBlocks(), baseline) << k;
    return result;
  }

  std::vector<std::vector<uint8_t>> original_;
  std::vector<std::vector<uint8_t>> finished_;
  int64_t requests_ = 0;
  int64_t polls_ = 0;
  int64_t reads_ = 0;
  int64_t writes_ = 0;
  int64_t uncheckedReads_ = 0;
  ManualTrapCause cause_ = ManualTrapCause::kNone;
};

TEST_P(ManualTrapHostFaults, EveryRefusedRequestIsReportedOrAbsorbed) {
  ASSERT_GT(requests_, 3);
  int64_t absorbed = 0;
  for (int64_t k = 1; k <= requests_ + 1; ++k) {
    ManualTrapScene scene(GetParam(), kTwoTiles);
    LeanMemory memory;
    memory.RefuseRequest(k);
    const int32_t result = RunChecked(scene, memory, k);
    if (k > requests_) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Planes(scene.raster), finished_);
    } else if (result == 0) {
      // Only the extraction's break point stage may go without its buffer, and the scene has no marks.
      EXPECT_EQ(GetParam(), ManualCall::kExtract) << k;
      EXPECT_EQ(Planes(scene.raster), finished_) << k;
      ++absorbed;
    } else {
      EXPECT_EQ(result, 1) << k;
      EXPECT_EQ(cause_, ManualTrapCause::kOutOfMemory) << k;
    }
  }
  std::printf("%s: %lld HostMemory refusal points swept, %lld absorbed\n", NameOf(GetParam()),
              static_cast<long long>(requests_), static_cast<long long>(absorbed));
}

TEST_P(ManualTrapHostFaults, CancellingAtEveryPollKeepsTheTilesWritten) {
  ASSERT_EQ(polls_, 2) << "one poll after each tile";
  for (int64_t k = 1; k <= polls_ + 1; ++k) {
    ManualTrapScene scene(GetParam(), kTwoTiles);
    scene.progress.CancelFromPoll(k);
    LeanMemory memory;
    const int32_t result = RunChecked(scene, memory, k);
    EXPECT_EQ(result, k <= polls_ ? 1 : 0) << k;
    EXPECT_EQ(cause_, k <= polls_ ? ManualTrapCause::kCancelled : ManualTrapCause::kNone) << k;
    EXPECT_EQ(scene.progress.Polls(), std::min(k, polls_)) << "no tile after the cancelling poll, " << k;
    if (k <= polls_) {
      // The tiles polled before the cancelling one are written whole.
      const auto writes = scene.raster.CallsOf(RasterOp::kWriteChannel);
      EXPECT_EQ(static_cast<int64_t>(writes.size()), k * 4) << k;
    }
  }
}

TEST_P(ManualTrapHostFaults, AFailingReadOrWriteEndsTheCallAndKeepsTheTilesWritten) {
  ASSERT_GT(reads_, 4);
  ASSERT_GT(writes_, 4);
  for (const RasterOp op : {RasterOp::kReadChannel, RasterOp::kWriteChannel}) {
    const int64_t calls = op == RasterOp::kReadChannel ? reads_ : writes_;
    // The side sampling's reads are swept below, on one tile.
    for (int64_t k = op == RasterOp::kReadChannel ? uncheckedReads_ + 1 : 1; k <= calls; ++k) {
      ManualTrapScene scene(GetParam(), kTwoTiles);
      scene.raster.PoisonFailedReads(kPoison);
      if (op == RasterOp::kReadChannel) {
        scene.raster.FailReadChannelCall(scene.readsBefore + k);
      } else {
        scene.raster.FailWriteChannelCall(scene.writesBefore + k);
      }
      LeanMemory memory;
      const int32_t result = RunChecked(scene, memory, k);
      EXPECT_EQ(result, 1) << (op == RasterOp::kReadChannel ? "read " : "write ") << k;
      EXPECT_EQ(cause_, ManualTrapCause::kChannelFailed) << k;
      ASSERT_FALSE(scene.raster.Calls().empty());
      EXPECT_EQ(scene.raster.Calls().back().op, op) << "no call after the failed one, " << k;
      EXPECT_FALSE(scene.raster.Calls().back().result) << k;
    }
  }
  // The side sampling's reads, on one tile. A failed read of an ink channel ends the call before any tile
  // is written; a failed read of the reference plane counts as a reference channel the host does not have.
  ManualTrapScene reference(GetParam());
  LeanMemory referenceMemory;
  ASSERT_EQ(reference.Run(referenceMemory), 0);
  const auto reads = reference.raster.CallsOf(RasterOp::kReadChannel);
  int64_t samplingReads = 0;
  for (size_t i = 0; i < reads.size(); ++i) {
    if (reads[i].channel == -1) samplingReads = static_cast<int64_t>(i) + 1;
  }
  ManualTrapScene withoutReference(GetParam());
  withoutReference.params.referenceChannel = 99;
  LeanMemory withoutReferenceMemory;
  ASSERT_EQ(withoutReference.Run(withoutReferenceMemory), 0);
  for (int64_t k = 1; k <= samplingReads; ++k) {
    ManualTrapScene scene(GetParam());
    const auto untouched = Planes(scene.raster);
    scene.raster.PoisonFailedReads(kPoison);
    scene.raster.FailReadChannelCall(scene.readsBefore + k);
    LeanMemory memory;
    const test::CauseListener listener;
    const int32_t result = scene.Run(memory);
    EXPECT_EQ(memory.OutstandingBlocks(), 0) << k;
    EXPECT_EQ(listener.Cause(), result == 0 ? ManualTrapCause::kNone : ManualTrapCause::kChannelFailed) << k;
    if (reads[k - 1].channel == -1) {
      EXPECT_EQ(result, 0) << k;
      EXPECT_EQ(Planes(scene.raster), Planes(withoutReference.raster)) << k;
    } else {
      EXPECT_EQ(result, 1) << k;
      EXPECT_EQ(Planes(scene.raster), untouched) << k;
      EXPECT_EQ(scene.raster.Calls().back().op, RasterOp::kReadChannel)
          << "no call after the failed one, " << k;
    }
  }
  std::printf(
      "%s: %lld failing reads and %lld failing writes swept on two tiles, %lld sampling reads on one\n",
      NameOf(GetParam()), static_cast<long long>(reads_ - uncheckedReads_), static_cast<long long>(writes_),
      static_cast<long long>(samplingReads));
}

INSTANTIATE_TEST_SUITE_P(HostFaults, ManualTrapHostFaults,
                         ::testing::Values(ManualCall::kTrap, ManualCall::kUntrap, ManualCall::kExtract),
                         [](const auto& info) {
                           const std::string name = NameOf(info.param);
                           return name.substr(name.rfind(' ') + 1);
                         });

}  // namespace
}  // namespace inktrap::fault
