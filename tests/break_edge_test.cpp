// BreakEdge end to end through the exported symbol, on small rasters of the reference host.
#include <gtest/gtest.h>

#include "counting_memory.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_handles.h"
#include "throwing_mask_image.h"

namespace inktrap {
namespace {

using host::CountingMemory;
using host::HandleLog;
using host::MemoryRaster;
using host::RasterOp;
using host::RecordingHandle;

// Runs BreakEdge against an in-memory raster and checks the edge list, the grid map, the result
// code and the order of commits. A test paints mask or marker areas, may change the bounds, break
// point or memory refusals, then calls Run and inspects edges and grid. Both containers outlive a
// call, so a second Run starts from the edges the first one left. The commit log is shared outside
// the fixture, which is why it is cleared before and after each test.
class BreakEdgeTest : public ::testing::Test {
 protected:
  BreakEdgeTest() : raster(60, 40, 4) { raster.SetBounds({0, 0, 60, 40}); }
  void SetUp() override { HandleLog::Clear(); }
  void TearDown() override {
    // The list owns what it still holds, so the edges are released before the block count is read.
    // A test that puts a stack object in the list has to take it out first.
    ContainerHandle handle{&edges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, handle);
    EXPECT_EQ(memory.OutstandingBlocks(), 0);
    HandleLog::Clear();
  }

  int32_t Run(HostImage& image) {
    HostContext context{&image, &memory, nullptr, nullptr};
    return BreakEdge(&context, &params, RecordingHandle(grid), RecordingHandle(edges));
  }
  int32_t Run() { return Run(raster); }

  MemoryRaster raster;
  CountingMemory memory;
  TrapParams params;
  EdgeList edges;
  EdgeGridMap grid;
};

bool Closed(const Edge& edge) {
  // The size check comes first: front and back need a non-empty list, and a single point would
  // otherwise count as closed because it equals itself.
  return edge.points.size() > 1 && edge.points.front().x == edge.points.back().x &&
         edge.points.front().y == edge.points.back().y;
}

// Every point of the edge lies on the border of the rectangle.
bool OnBorder(const Edge& edge, const Rect& r) {
  for (const EdgePoint& p : edge.points) {
    // For {10, 8, 30, 20}, the point (10, 15) passes as vertical, while (15, 15) matches neither
    // side and fails. An edge without points passes, so callers test Closed as well.
    const bool vertical = (p.x == r.left || p.x == r.right) && p.y >= r.top && p.y <= r.bottom;
    const bool horizontal = (p.y == r.top || p.y == r.bottom) && p.x >= r.left && p.x <= r.right;
    if (!vertical && !horizontal) return false;
  }
  return true;
}

TEST_F(BreakEdgeTest, InteriorAreaBecomesOneClosedNewEdge) {
  raster.FillMask({10, 8, 30, 20}, 255);
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(edges.size(), 1u);
  const Edge& edge = *edges[0];
  EXPECT_TRUE(Closed(edge));
  EXPECT_TRUE(OnBorder(edge, {10, 8, 30, 20}));
  EXPECT_EQ(edge.isNew, 1);
  // The OR is zero only if all four fields are zero.
  EXPECT_EQ(edge.left | edge.top | edge.right | edge.bottom, 0);
  EXPECT_EQ(edge.trapSpec.trapMode, 0);
  EXPECT_EQ(edge.trapSpec.thresholdByte, 5);
  // The rebuilt map indexes the edge: 60 x 40 gives one cell.
  ASSERT_EQ(grid.rows.size(), 1u);
  ASSERT_EQ(grid.rows[0].size(), 1u);
  ASSERT_EQ(grid.rows[0][0].size(), 1u);
  EXPECT_EQ(grid.rows[0][0][0].edge, &edge);
  EXPECT_EQ(grid.width, 60);
  EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&grid, &edges}));
}

TEST_F(BreakEdgeTest, NothingToExtractLeavesListsAndCommitsBoth) {
  struct Case {
    const char* name;
    Rect selected;
  };
  for (const Case& c : {Case{"empty mask", {0, 0, 0, 0}}, Case{"whole raster", {0, 0, 60, 40}}}) {
    MemoryRaster image(60, 40, 4);
    image.SetBounds({0, 0, 60, 40});
    image.FillMask(c.selected, 255);
    Edge kept;
    edges = {&kept};
    // The log accumulates across calls, so without this the second case would see four commits
    // instead of two.
    HandleLog::Clear();
    EXPECT_EQ(Run(image), 1) << c.name;
    EXPECT_EQ(edges, EdgeList{&kept}) << c.name;
    EXPECT_TRUE(grid.rows.empty()) << c.name;
    EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&grid, &edges})) << c.name;
    // The list points at the local kept, which dies with this iteration; left in place, TearDown
    // would release a stack object.
    edges.clear();
  }
}

TEST_F(BreakEdgeTest, EmptyRasterReturnsOneWithoutReading) {
  // One zero dimension is enough to make the raster empty; the height stays 40.
  MemoryRaster empty(0, 40, 4);
  EXPECT_EQ(Run(empty), 1);
  EXPECT_EQ(empty.CountOf(RasterOp::kReadMask), 0);
  EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&grid, &edges}));
}

TEST_F(BreakEdgeTest, SelectionFillingInnerBoundsTracesTheBoundsBorder) {
  // With bounds equal to the raster a full mask yields no edge, but here the bounds lie inside it,
  // so their border becomes the outline. The loop below also checks that no mask read leaves them.
  raster.SetBounds({5, 4, 25, 30});
  raster.FillMask({0, 0, 60, 40}, 255);
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_TRUE(Closed(*edges[0]));
  EXPECT_TRUE(OnBorder(*edges[0], {5, 4, 25, 30}));
  for (const host::RasterCall& call : raster.CallsOf(RasterOp::kReadMask)) {
    EXPECT_GE(call.rect.left, 5);
    EXPECT_GE(call.rect.top, 4);
    EXPECT_LE(call.rect.right, 25);
    EXPECT_LE(call.rect.bottom, 30);
  }
}

TEST_F(BreakEdgeTest, AreaOnTheFrameLosesItsFrameStretch) {
  raster.FillMask({0, 10, 20, 30}, 255);
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(edges.size(), 1u);
  const Edge& edge = *edges[0];
  EXPECT_FALSE(Closed(edge));
  EXPECT_EQ(edge.points.front().x, 0.0);
  EXPECT_EQ(edge.points.back().x, 0.0);
  // Only the two end points may touch x = 0; a point between them at 0 would mean that part of the
  // frame stretch survived.
  for (size_t i = 1; i + 1 < edge.points.size(); ++i)
    EXPECT_GT(edge.points[i].x, 0.0);
}

TEST_F(BreakEdgeTest, BreakPointOnTheFrameLineIsIgnored) {
  raster.FillMask({10, 8, 30, 20}, 255);
  ASSERT_EQ(Run(), 0);
  // A copy is needed, because the next Run destroys this untrapped edge.
  const std::vector<EdgePoint> unbroken = edges[0]->points;
  // Each point shares one coordinate with the corner (10, 8) and has the other on a frame line: x
  // = 60, y = 0 and x = 0.
  for (auto [x, y] : {std::pair{60, 8}, {10, 0}, {0, 8}}) {
    params.breakPointX = x;
    params.breakPointY = y;
    ASSERT_EQ(Run(), 0);
    ASSERT_EQ(edges.size(), 1u) << x << "," << y;
    EXPECT_EQ(edges[0]->points.size(), unbroken.size()) << x << "," << y;
  }
}

TEST_F(BreakEdgeTest, MarksAtTwoCornersCutTheOutlineThere) {
  raster.FillMask({10, 8, 30, 20}, 255);
  raster.Fill(1, {10, 8, 30, 20}, 0);  // the magenta area gives the corners to snap to
  // The two 3 by 3 marks surround the corners (10, 8) and (30, 20). Cutting a closed outline at
  // two places leaves two open pieces, whose ends must be exactly these corners.
  raster.FillMarkers({9, 7, 12, 10}, 255);
  raster.FillMarkers({28, 18, 31, 21}, 255);
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(edges.size(), 2u);
  for (const Edge* edge : edges) {
    for (const EdgePoint& end : {edge->points.front(), edge->points.back()}) {
      const bool topLeft = end.x == 10 && end.y == 8;
      const bool bottomRight = end.x == 30 && end.y == 20;
      EXPECT_TRUE(topLeft || bottomRight) << end.x << "," << end.y;
    }
  }
}

TEST_F(BreakEdgeTest, SecondCallReplacesUntrappedEdgesAndKeepsTrappedOnes) {
  raster.FillMask({10, 8, 30, 20}, 255);
  auto* trapped = new Edge;
  trapped->AppendPoint({1, 1});
  trapped->AppendPoint({5, 1});
  trapped->trapSpec.trapMode = 1;
  // Set to 1 beforehand so that the check for 0 shows that Run resets the flag on edges it keeps.
  trapped->isNew = 1;
  edges.push_back(trapped);
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(edges.size(), 2u);
  const Edge* first = edges[0];
  EXPECT_EQ(edges[1], trapped);
  EXPECT_EQ(trapped->isNew, 0);

  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_NE(edges[0], first);  // the untrapped edge of the first call was dropped (and destroyed)
  EXPECT_EQ(edges[0]->isNew, 1);
  EXPECT_EQ(edges[1], trapped);
  // The map indexes both.
  EXPECT_EQ(grid.rows[0][0].size(), 2u);
}

TEST_F(BreakEdgeTest, RefusedMaskBufferFailsCleanly) {
  raster.FillMask({10, 8, 30, 20}, 255);
  // Requests are counted in order, so this test and the next depend on the mask buffer being
  // requested first and the marker buffer second.
  memory.RefuseRequest(1);
  EXPECT_EQ(Run(), 1);
  EXPECT_TRUE(edges.empty());
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
}

TEST_F(BreakEdgeTest, RefusedMarkerBufferStillProducesEdges) {
  raster.FillMask({10, 8, 30, 20}, 255);
  memory.RefuseRequest(2);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(edges.size(), 1u);
  // Proves that a second request was really made and refused; otherwise the test would pass
  // without exercising the fallback.
  EXPECT_EQ(memory.Refusals(), 1);
}

// A host whose mask read throws: the library must turn it into result 1.
TEST_F(BreakEdgeTest, ExceptionWhileTracingBecomesResultOne) {
  ThrowingMaskImage image(raster);
  EXPECT_EQ(Run(image), 1);
  EXPECT_TRUE(edges.empty());
  EXPECT_EQ(memory.OutstandingBlocks(), 0);
  // Both containers are committed, grid first, even when the call ends through an exception.
  EXPECT_EQ(HandleLog::CommitOrder(), (std::vector<const void*>{&grid, &edges}));
}

}  // namespace
}  // namespace inktrap
