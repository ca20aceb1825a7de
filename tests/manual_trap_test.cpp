// ManualTrap end to end through the exported symbol, in both modes, on small rasters of the reference host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "counting_memory.h"
#include "debug_channel.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_handles.h"
#include "recording_progress.h"

namespace inktrap {
namespace {

using host::HandleLog;
using host::MemoryRaster;
using host::RecordingHandle;

// Global because Capture is a plain function that ignores its context pointer. SetUp empties it
// for each test.
std::string debugOutput;

// Appends instead of assigning, so a line delivered in several pieces is still collected whole.
void Capture(const char* bytes, size_t count, void*) { debugOutput.append(bytes, count); }

// Cyan on the left of x = 100, magenta on the right, and a vertical edge between them. The host keeps
// its separations in channels 0 to 3 and receives the trapped ones in 4 to 7, so an untrap can restore
// them.
class ManualTrapTest : public ::testing::Test {
 protected:
  // The copy into `original` comes after the fills and the bounds, so Changes counts only what a
  // run has written. Channels 0 to 3 map to 4 to 7, and both groups start with the same picture.
  ManualTrapTest() : raster(200, 120, 8), original(200, 120, 8) {
    for (int32_t channel : {0, 4}) raster.Fill(channel, {0, 0, 100, 120}, 0);
    for (int32_t channel : {1, 5}) raster.Fill(channel, {100, 0, 200, 120}, 0);
    raster.SetBounds({0, 0, 200, 120});
    original = raster;
    params.trapWidthParam = 3;
    for (int32_t channel = 0; channel < 4; ++channel) params.channelMap[channel] = channel + 4;
  }
  void SetUp() override {
    HandleLog::Clear();
    debugOutput.clear();
    DebugChannelAttach(Capture, nullptr);
  }
  // Frees the edges through allEdges alone, since the tests' own trap edges are in that list too
  // and must be destroyed only once. Only the fixture's memory is checked here; a test that brings
  // its own has to check it itself.
  void TearDown() override {
    DebugChannelAttach(nullptr, nullptr);
    ContainerHandle handle{&allEdges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, handle);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    HandleLog::Clear();
  }

  // Adds 101 points, one per row from y = 10 to y = 110. The edge belongs to allEdges from here
  // on, and the caller decides whether it also goes into trapEdges.
  Edge* AddBoundary() {
    auto* edge = new Edge;
    for (int32_t y = 10; y <= 110; ++y) edge->AppendPoint({100, static_cast<double>(y)});
    allEdges.push_back(edge);
    return edge;
  }

  int32_t Run() { return Run(memory); }
  // Taking the memory as an argument lets a test substitute one that refuses requests. The lists
  // are wrapped anew for each call, so a test can run twice on the same fixture.
  int32_t Run(host::CountingMemory& hostMemory) {
    HostContext context{&raster, &hostMemory, &progress, &converter};
    return ManualTrap(&context, &params, RecordingHandle(trapEdges), RecordingHandle(grid),
                      RecordingHandle(allEdges));
  }

  // Pixels of any channel that differ from the original, and the farthest of them from x = 100.
  std::pair<int32_t, int32_t> Changes() const {
    int32_t changed = 0;
    int32_t farthest = 0;
    for (int32_t channel = 0; channel < 8; ++channel)
      for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 200; ++x) {
          if (raster.Pixel(channel, x, y) == original.Pixel(channel, x, y)) continue;
          ++changed;
          // Pixels left of the boundary count one more than their difference: x = 97 gives 3 + 1 =
          // 4, while x = 102 gives 2.
          farthest = std::max(farthest, std::abs(x - 100) + (x < 100 ? 1 : 0));
        }
    return {changed, farthest};
  }

  MemoryRaster raster;
  MemoryRaster original;
  host::CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  TrapParams params;
  EdgeList trapEdges;
  EdgeList allEdges;
  EdgeGridMap grid;
};

// The limit of 4 on the distance admits x = 97 as the farthest changed column on the left for a
// trap width of 3. The run must also stamp its mode and width on the edge and commit the trap
// edges, the grid and all edges in that order.
TEST_F(ManualTrapTest, TrapsAlongTheGivenEdgeWithinItsWidth) {
  Edge* edge = AddBoundary();
  trapEdges = {edge};
  EXPECT_EQ(Run(), 0);
  const auto [changed, farthest] = Changes();
  EXPECT_GT(changed, 0);
  EXPECT_LE(farthest, 4);
  EXPECT_EQ(edge->trapSpec.trapMode, 1);
  EXPECT_EQ(edge->trapSpec.trapWidth, 3);
  EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&trapEdges, &grid, &allEdges}));
  EXPECT_FALSE(grid.rows.empty());
}

TEST_F(ManualTrapTest, WritesTheTimingLineInGbk) {
  trapEdges = {AddBoundary()};
  ASSERT_EQ(Run(), 0);
  const std::string prefix = "\xCF\xDD\xD3\xA1\xD6\xB4\xD0\xD0\xD3\xC3\xCA\xB1\xA3\xBA ";
  // Requires at least one character between the prefix and the newline, which keeps the length
  // computed for `number` from wrapping below zero.
  ASSERT_GT(debugOutput.size(), prefix.size() + 1);
  EXPECT_EQ(debugOutput.substr(0, prefix.size()), prefix);
  EXPECT_EQ(debugOutput.back(), '\n');
  const std::string number = debugOutput.substr(prefix.size(), debugOutput.size() - prefix.size() - 1);
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
}

TEST_F(ManualTrapTest, EmptyListTrapsTheEdgesOfTheSelection) {
  raster.FillMask({100, 0, 200, 120}, 255);  // the magenta area: its outline off the frame is the boundary
  EXPECT_EQ(Run(), 0);
  ASSERT_FALSE(trapEdges.empty());
  for (const Edge* edge : trapEdges) EXPECT_EQ(edge->isNew, 1);
  EXPECT_GT(Changes().first, 0);
}

// Mode 0 with an empty list falls back on the selection, so it needs an empty mask to have nothing
// to do. Mode 1 does not fall back, hence the painted mask in its case. The mask stays painted
// once set, so the case without a selection has to come first.
TEST_F(ManualTrapTest, NothingToTrapReturnsOneWithoutTheEngine) {
  struct Case {
    const char* name;
    int32_t manualMode;
    bool selection;
  };
  for (const Case& c : {Case{"empty selection", 0, false}, Case{"untrap with an empty list", 1, true}}) {
    if (c.selection) raster.FillMask({60, 20, 140, 100}, 255);
    params.manualMode = c.manualMode;
    debugOutput.clear();
    EXPECT_EQ(Run(), 1) << c.name;
    EXPECT_TRUE(trapEdges.empty()) << c.name;
    EXPECT_EQ(Changes().first, 0) << c.name;
    EXPECT_TRUE(debugOutput.empty()) << c.name;
  }
}

// Mode 2 still returns 0 and writes debug output, unlike the early return of 1 when there is
// nothing to trap.
TEST_F(ManualTrapTest, OtherModesRunNoStage) {
  Edge* edge = AddBoundary();
  trapEdges = {edge};
  params.manualMode = 2;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Changes().first, 0);
  EXPECT_EQ(edge->trapSpec.trapMode, 0);
  EXPECT_FALSE(debugOutput.empty());
}

// The first run must really change pixels, or the restored raster would prove nothing. After the
// second run `edge` points to a destroyed object and must not be read; the emptied allEdges keeps
// TearDown from releasing it again.
TEST_F(ManualTrapTest, UntrapRestoresTheRasterAndDestroysTheEdges) {
  Edge* edge = AddBoundary();
  trapEdges = {edge};
  ASSERT_EQ(Run(), 0);
  ASSERT_GT(Changes().first, 0);
  params.manualMode = 1;
  trapEdges = {edge};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Changes().first, 0);
  EXPECT_TRUE(trapEdges.empty());  // the host must not receive the destroyed edge
  EXPECT_TRUE(allEdges.empty());
}

TEST_F(ManualTrapTest, RefusedEngineBuffersLeaveRasterAndEdgesAlone) {
  Edge* edge = AddBoundary();
  // A fresh memory for each pass restarts the request count, so k = 1 refuses one engine buffer
  // and k = 2 the other. The edge survives each refusal and is used again in the next pass.
  for (int64_t k : {1, 2}) {
    host::CountingMemory refusing;
    refusing.RefuseRequest(k);
    trapEdges = {edge};
    EXPECT_EQ(Run(refusing), 1) << k;
    EXPECT_EQ(Changes().first, 0) << k;
    EXPECT_EQ(edge->trapSpec.trapMode, 0) << k;
    EXPECT_EQ(refusing.OutstandingBlocks(), 0) << k;
  }
}

// The null stands before the real edge in trapEdges, so a run that stopped at the first null would
// change no pixel and fail the last check.
TEST_F(ManualTrapTest, NullEntriesOfTheHostListsAreSkipped) {
  Edge* edge = AddBoundary();
  allEdges.push_back(nullptr);
  trapEdges = {nullptr, edge};
  EXPECT_EQ(Run(), 0);
  EXPECT_GT(Changes().first, 0);
}

}  // namespace
}  // namespace inktrap
