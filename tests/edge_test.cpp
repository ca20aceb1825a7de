/*
 * Checks the initial values of an Edge and the calls that grow, shrink, copy and clear its point
 * list.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "inktrap/inktrap.h"

namespace inktrap {
namespace {

TEST(Edge, NewEdgeHasInitialValues) {
  Edge edge;
  EXPECT_TRUE(edge.points.empty());
  // The OR is 0 only if all four bounds are 0.
  EXPECT_EQ(edge.left | edge.top | edge.right | edge.bottom, 0);
  EXPECT_EQ(edge.scratchLink, nullptr);
  EXPECT_EQ(edge.deepMark, 0);
  EXPECT_EQ(edge.isNew, 0);
  EXPECT_EQ(edge.trapSpec.trapSource, 1);
  const uint8_t zeros[256] = {};
  EXPECT_EQ(std::memcmp(edge.trapSpec.inkTable, zeros, 256), 0);
  EXPECT_EQ(edge.trapSpec.trapMode, 0);
  EXPECT_EQ(edge.trapSpec.trapWidth, 0);
  EXPECT_EQ(edge.trapSpec.trapDirection, 0);
  EXPECT_EQ(edge.trapSpec.thresholdByte, 5);
  EXPECT_EQ(edge.trapSpec.holdbackTagByte, 0);
  // Marks and nodes start at -1 and not 0, so 0 stays usable as a real value.
  EXPECT_EQ(edge.visitMark, -1);
  EXPECT_EQ(edge.startNode, -1);
  EXPECT_EQ(edge.endNode, -1);
}

TEST(Edge, ResizeKeepsLeadingPointsAndFills) {
  Edge edge;
  for (double i : {1.0, 2.0, 3.0})
    edge.AppendPoint({i, -i});
  edge.ResizePoints(5, {0, 0});
  ASSERT_EQ(edge.points.size(), 5u);
  EXPECT_EQ(edge.points[2].x, 3.0);
  EXPECT_EQ(edge.points[3].x, 0.0);
  EXPECT_EQ(edge.points[4].y, 0.0);
  // When shrinking, the fill value goes unused: the first point keeps y = -1 and does not become
  // 9.
  edge.ResizePoints(1, {9, 9});
  ASSERT_EQ(edge.points.size(), 1u);
  EXPECT_EQ(edge.points[0].y, -1.0);
}

TEST(Edge, AssignPointsCopiesOrderAndLeavesSource) {
  Edge a;
  Edge b;
  a.AppendPoint({1, 2});
  a.AppendPoint({3, 4});
  // The target already holds a point, which shows that assigning replaces the list and does not
  // append to it.
  b.AppendPoint({7, 7});
  b.AssignPoints(a);
  ASSERT_EQ(b.points.size(), 2u);
  EXPECT_EQ(b.points[1].x, 3.0);
  EXPECT_EQ(a.points.size(), 2u);
  b.ClearPoints();
  EXPECT_TRUE(b.points.empty());
}

}  // namespace
}  // namespace inktrap
