// AutoTrap's own steps through the exported symbol: the checks before the engine runs and the two
// rectangles it hands on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "counting_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"
#include "resizing_image.h"

namespace inktrap {
namespace {

using host::RasterOp;

class AutoTrapTest : public ::testing::Test {
 protected:
  AutoTrapTest() : raster(120, 80, 6) {
    params.inkCount = 2;
    params.inkList[0] = 4;
    params.inkList[1] = 5;
    raster.Fill(0, {20, 20, 60, 60}, 0);
    raster.Fill(4, {60, 20, 100, 60}, 0);
  }
  int32_t Run() {
    HostContext context{&raster, &memory, &progress, &converter};
    return AutoTrap(&context, &params);
  }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  TrapParams params;
};

TEST_F(AutoTrapTest, CancelledAtTheStartTouchesNothing) {
  progress.CancelFromPoll(1);
  EXPECT_EQ(Run(), 3);
  EXPECT_TRUE(raster.Calls().empty());
  ASSERT_EQ(progress.Reports().size(), 1u);
  EXPECT_EQ(progress.Reports()[0].done, 0);
  EXPECT_EQ(progress.Reports()[0].total, 100);
  EXPECT_EQ(memory.Requests(), 0);
}

TEST_F(AutoTrapTest, CancelledAfterPreparationWritesNothing) {
  progress.CancelFromPoll(2);
  EXPECT_EQ(Run(), 3);
  EXPECT_EQ(raster.CountOf(RasterOp::kWriteChannel), 0);
  ASSERT_EQ(progress.Reports().size(), 2u);
  EXPECT_EQ(progress.Reports()[1].done, 10);
  const auto prepare = raster.CallsOf(RasterOp::kPrepare);
  ASSERT_EQ(prepare.size(), 1u);
  EXPECT_EQ(prepare[0].a, 1);
  EXPECT_EQ(prepare[0].b, 255);
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
}

TEST_F(AutoTrapTest, NothingToTrapReadsNoChannel) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {3, -1, 1};  // black against the process inks it belongs to
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(raster.CountOf(RasterOp::kReadChannel), 0);
  EXPECT_EQ(raster.CountOf(RasterOp::kWriteChannel), 0);
}

// Host block values the pipeline must survive without undefined conversions or reads past the tables.
TEST_F(AutoTrapTest, HostileCountsAndWidthsAreContained) {
  struct Case {
    const char* name;
    int32_t inkCount;
    int32_t lastInk;
    double width;
  };
  for (const Case& c : {Case{"ink count past the list", 1000, 5, 2.0}, Case{"negative ink count", -3, 5, 2.0},
                        Case{"channel past the tables", 1, 1 << 30, 2.0}, Case{"huge width", 2, 5, 1e300},
                        Case{"not a number", 2, 5, std::nan("")}}) {
    TrapParams block = params;
    block.inkCount = c.inkCount;
    block.inkList[1] = c.lastInk;
    block.autoTrapWidth = c.width;
    progress.CancelFromPoll(2);  // stop before the engine: the pipeline's own steps are under test
    HostContext context{&raster, &memory, &progress, &converter};
    EXPECT_EQ(AutoTrap(&context, &block), 3) << c.name;
    EXPECT_EQ(memory.OutstandingBlocks(), 0) << c.name;
    progress.Reset();
  }
}

// A raster without pixels has nothing to trap; nothing is read, and the margins are never clipped to a
// negative size.
TEST_F(AutoTrapTest, AnEmptyOrNegativeRasterIsNothingToTrap) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};
  for (const auto& [width, height] :
       {std::pair{0, 80}, std::pair{120, 0}, std::pair{-1, 80}, std::pair{120, -7}}) {
    test::ResizingImage image(raster, {width}, {height});
    HostContext context{&image, &memory, &progress, &converter};
    EXPECT_EQ(AutoTrap(&context, &params), 1) << width << " x " << height;
  }
  EXPECT_EQ(raster.CountOf(RasterOp::kReadChannel), 0);
  EXPECT_EQ(raster.CountOf(RasterOp::kWriteChannel), 0);
}

// The size is asked for once: a host whose answers change later traps as if they had not.
TEST_F(AutoTrapTest, TheRasterSizeIsReadOncePerCall) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};
  for (int32_t channel = 0; channel < 6; ++channel)
    params.channelMap[channel] = channel;
  host::MemoryRaster steady = raster;
  {
    HostContext context{&steady, &memory, &progress, &converter};
    ASSERT_EQ(AutoTrap(&context, &params), 0);
  }
  for (const int32_t later : {0, 60, 5000}) {
    host::MemoryRaster changing = raster;
    test::ResizingImage image(changing, {120, later}, {80, later});
    HostContext context{&image, &memory, &progress, &converter};
    EXPECT_EQ(AutoTrap(&context, &params), 0) << later;
    EXPECT_EQ(image.SizeCalls(), 2) << later;
    for (int32_t channel = 0; channel < 6; ++channel) {
      EXPECT_TRUE(std::ranges::equal(changing.Plane(channel), steady.Plane(channel))) << later;
    }
  }
}

// A host that cannot give a channel leaves its buffer as it was, full ink here: trapped and written back,
// that would flood the page with the ink. Every tile keeps its source values instead, and the call says so.
TEST_F(AutoTrapTest, AChannelTheHostCannotReadIsNeverWrittenBack) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};
  for (int32_t channel = 0; channel < 6; ++channel)
    params.channelMap[channel] = channel;
  const host::MemoryRaster original = raster;
  for (const int32_t failing : {2, 4}) {
    raster = original;
    raster.PoisonFailedReads(0);
    raster.FailReadsOfChannel(failing);
    EXPECT_EQ(Run(), 4) << failing;
    EXPECT_EQ(raster.CountOf(RasterOp::kWriteChannel), 0) << failing;
    for (int32_t channel = 0; channel < 6; ++channel) {
      EXPECT_TRUE(std::ranges::equal(raster.Plane(channel), original.Plane(channel)))
          << "channel " << channel << " with " << failing << " failing";
    }
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
  }
  raster = original;
  EXPECT_EQ(Run(), 0);
}

// Without a channelMap entry a channel goes to channel -1, which the reference host refuses: nothing is
// trapped, so the call must not end as done.
TEST_F(AutoTrapTest, ARefusedWriteBackIsReported) {
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, -2, 3};
  EXPECT_EQ(Run(), 4);
  const auto writes = raster.CallsOf(RasterOp::kWriteChannel);
  ASSERT_EQ(writes.size(), 6u) << "every channel of the one tile is still offered";
  for (const host::RasterCall& call : writes) {
    EXPECT_EQ(call.channel, -1);
    EXPECT_FALSE(call.result);
  }
}

}  // namespace
}  // namespace inktrap
