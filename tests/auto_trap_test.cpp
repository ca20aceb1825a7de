// AutoTrap's own steps through the exported symbol: the checks before the engine runs and the two
// rectangles it hands on.
#include <gtest/gtest.h>

#include <cmath>

#include "counting_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"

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

}  // namespace
}  // namespace inktrap
