// Hosts that claim rasters far larger than they hold: the exports bound their work by what the host can
// really give, and refuse a raster whose edge grid no request could hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "counting_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_handles.h"
#include "recording_progress.h"
#include "resizing_image.h"

namespace inktrap {
namespace {

using host::RasterOp;
using host::RecordingHandle;

constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();

// A selected square between cyan and magenta, with a break mark on its top side, in the corner of a raster
// whose host claims a size of its own.
class HugeRaster : public ::testing::Test {
 protected:
  HugeRaster() : raster(80, 60, 8) {
    raster.Fill(0, {0, 0, 40, 60}, 0);
    raster.Fill(1, {40, 0, 80, 60}, 0);
    raster.FillMask({20, 10, 60, 50}, 255);
    raster.FillMarkers({38, 8, 42, 12}, 255);
    raster.SetBounds({0, 0, 80, 60});
    params.trapWidthParam = 3;
    params.inkCount = 1;
    params.inkList[0] = 4;
    params.trapRuleCount = 1;
    params.trapRules[0] = {-1, -2, 3};
    for (int32_t channel = 0; channel < 5; ++channel)
      params.channelMap[channel] = channel;
  }
  void TearDown() override {
    ReleaseEdges(0, {&edges, nullptr, CommitEdgeList, nullptr});
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
  }

  int32_t Extract(HostImage& image) {
    const HostContext context{&image, &memory, &progress, &converter};
    return BreakEdge(&context, &params, RecordingHandle(grid), RecordingHandle(edges));
  }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  TrapParams params;
  EdgeList edges;
  EdgeGridMap grid;
};

TEST_F(HugeRaster, ARasterNoGridCanIndexIsRefusedBeforeAnyPixelIsRead) {
  test::ResizingImage image(raster, {kLargest}, {kLargest});
  EXPECT_EQ(Extract(image), 1);
  EXPECT_TRUE(edges.empty());

  auto* edge = new Edge;
  edge->points = {{40, 5}, {40, 30}, {40, 55}};
  edges = {edge};
  const HostContext context{&image, &memory, &progress, &converter};
  for (const bool given : {true, false}) {
    EdgeList trapEdges = given ? edges : EdgeList{};
    EXPECT_EQ(ManualTrap(&context, &params, RecordingHandle(trapEdges), RecordingHandle(grid),
                         RecordingHandle(edges)),
              1)
        << given;
  }
  EXPECT_EQ(edges, EdgeList{edge});
  EXPECT_EQ(AutoTrap(&context, &params), 1);

  for (const RasterOp op :
       {RasterOp::kReadChannel, RasterOp::kWriteChannel, RasterOp::kReadMask, RasterOp::kReadMarkers})
    EXPECT_EQ(raster.CountOf(op), 0) << static_cast<int>(op);
}

// A raster the grid can index but the host does not hold: the break marks are sought only where they
// could cut an edge, so the extraction reads the one marker tile near the selection, not 40 000, and cuts
// the edges as on a raster of the size the host holds.
TEST_F(HugeRaster, BreakMarksAreSoughtOnlyNearTheSelection) {
  host::MemoryRaster small = raster;
  ASSERT_EQ(Extract(small), 0);
  std::vector<std::vector<EdgePoint>> expected;
  for (const Edge* edge : edges)
    expected.push_back(edge->points);
  ASSERT_EQ(expected.size(), 1u) << "the mark cuts the closed outline open";
  ReleaseEdges(0, {&edges, nullptr, CommitEdgeList, nullptr});

  test::ResizingImage image(raster, {200000}, {200000});
  EXPECT_EQ(Extract(image), 0);
  EXPECT_EQ(raster.CountOf(RasterOp::kReadMarkers), 1);
  std::vector<std::vector<EdgePoint>> cut;
  for (const Edge* edge : edges)
    cut.push_back(edge->points);
  ASSERT_EQ(cut.size(), expected.size());
  for (size_t i = 0; i < cut.size(); ++i) {
    ASSERT_EQ(cut[i].size(), expected[i].size()) << i;
    for (size_t k = 0; k < cut[i].size(); ++k) {
      EXPECT_EQ(cut[i][k].x, expected[i][k].x) << i << ", " << k;
      EXPECT_EQ(cut[i][k].y, expected[i][k].y) << i << ", " << k;
    }
  }
}

}  // namespace
}  // namespace inktrap
