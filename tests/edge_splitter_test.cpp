/*
 * Checks how edges are cut at break points, with each expected edge given as an index range into
 * the piece it came from. Split builds the edges, runs SplitAtBreakPoints and turns the output
 * back into plain point lists, so a whole result can be compared at once, order included. Open
 * lines, a line with a corner and a closed loop cover the different ways of choosing cuts. The
 * last test calls the nearest-point search directly, because it decides whether a break point
 * touches a piece at all.
 */
#include "extraction/edge_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "edges/owned_edges.h"

namespace inktrap {
namespace {

using Points = std::vector<std::pair<double, double>>;
using Ranges = std::vector<std::pair<int, int>>;

Edge* MakeEdge(const Points& points) {
  auto* edge = new Edge;
  for (const auto& [x, y] : points)
    edge->AppendPoint({x, y});
  return edge;
}

Points PointsOf(const Edge& edge) {
  Points points;
  for (const EdgePoint& point : edge.points)
    points.emplace_back(point.x, point.y);
  return points;
}

// Points first..last of `points`, inclusive; when last < first, around the end of a loop whose last
// point repeats its first.
Points Range(const Points& points, int first, int last) {
  if (first <= last) return Points(points.begin() + first, points.begin() + last + 1);
  Points wrapped(points.begin() + first, points.end());
  // The first stretch already ends with the repeated first point, so this one starts at index 1.
  // On the 121-point loop, 10 to 9 gives 111 + 9 = 120 points with no double at the seam.
  wrapped.insert(wrapped.end(), points.begin() + 1, points.begin() + last + 1);
  return wrapped;
}

Points HorizontalLine(int count, int y) {
  Points line;
  for (int x = 0; x < count; ++x)
    line.emplace_back(x, y);
  return line;
}

// A 55 x 5 rectangle walked in unit steps and closed, started so that its corners fall at indices 25, 30,
// 85 and 90, at least ten points away from every cut the tests make.
Points ClosedRectangle() {
  Points loop;
  for (int x = 0; x < 55; ++x)
    loop.emplace_back(x, 0);
  for (int y = 0; y < 5; ++y)
    loop.emplace_back(55, y);
  for (int x = 55; x > 0; --x)
    loop.emplace_back(x, 5);
  for (int y = 5; y > 0; --y)
    loop.emplace_back(0, y);
  // The corners start at 0, 55, 60 and 115, and turning by 30 moves them to 90, 25, 30 and 85. The
  // closing point is added afterwards, since it has to repeat the new start.
  std::rotate(loop.begin(), loop.begin() + 30, loop.end());
  loop.push_back(loop.front());
  return loop;
}

std::vector<Points> Split(const std::vector<Points>& pieces, const std::vector<EdgePoint>& breakPoints) {
  // Input and output have separate owners, and the points are copied out while both still exist.
  OwnedEdges input;
  for (const Points& piece : pieces)
    input.list.push_back(MakeEdge(piece));
  OwnedEdges output;
  SplitAtBreakPoints(input.list, breakPoints, output.list);
  std::vector<Points> result;
  for (const Edge* edge : output.list)
    result.push_back(PointsOf(*edge));
  return result;
}

struct SplitCase {
  const char* name;
  std::vector<EdgePoint> breakPoints;
  Ranges ranges;
};

void ExpectRanges(const Points& piece, const SplitCase& c) {
  std::vector<Points> expected;
  for (const auto& [first, last] : c.ranges)
    expected.push_back(Range(piece, first, last));
  EXPECT_EQ(Split({piece}, c.breakPoints), expected) << c.name;
}

// Neighbouring ranges share the cut point, so no segment of the line is lost at a cut. The stretch
// after the last cut is held to the same spacing: from 96 to 99 is three steps, and it disappears.
TEST(EdgeSplitter, OpenPieceIsCutAtBreakPointsSpacedMoreThanFivePoints) {
  const Points line = HorizontalLine(100, 0);
  const SplitCase cases[] = {
      {"no break point", {}, {{0, 99}}},
      {"a cut 3 after the previous is ignored", {{40, 0}, {43, 0}}, {{0, 40}, {40, 99}}},
      {"a final stretch of 3 steps is dropped", {{96, 0}}, {{0, 96}}},
      {"a cut at the first point gives a one-point edge", {{0, 0}}, {{0, 0}, {0, 99}}},
      {"two break points on one index give one cut", {{40.2, 1}, {40.4, -1}}, {{0, 40}, {40, 99}}},
  };
  for (const SplitCase& c : cases)
    ExpectRanges(line, c);
}

TEST(EdgeSplitter, CutNearACornerMovesOntoIt) {
  Points corner = HorizontalLine(21, 0);
  for (int y = 1; y <= 20; ++y)
    corner.emplace_back(20, y);
  // Index 20 is the corner. Without the move the ranges would be 0 to 17 and 17 to 40.
  ExpectRanges(corner, {"three points before the corner", {{17, 0}}, {{0, 20}, {20, 40}}});
}

TEST(EdgeSplitter, ClosedPieceIsCutIntoRangesAroundTheLoop) {
  const Points loop = ClosedRectangle();
  // This point lies on the y = 0 side, exactly 5 from the opposite side. That is not below the
  // search radius, so it cuts the loop once and not twice.
  const EdgePoint at10{loop[10].first, loop[10].second};
  const EdgePoint at50{loop[50].first, loop[50].second};
  const EdgePoint at52{loop[52].first, loop[52].second};
  // The break points of the last case are out of order on purpose, because cuts follow the indices
  // along the loop. Sorted they are 10, 50 and 52: the loop opens at 52, runs through its end to
  // 10, then on to 50, and the two steps from 50 to 52 are dropped.
  const SplitCase cases[] = {
      {"one cut runs once around from it", {at10}, {{10, 9}}},
      {"a cut at the first point keeps the loop", {{loop[0].first, loop[0].second}}, {{0, 120}}},
      {"the largest cut opens the loop; 52 is within five after 50",
       {at52, at10, at50},
       {{52, 10}, {10, 50}}},
  };
  for (const SplitCase& c : cases)
    ExpectRanges(loop, c);
}

TEST(EdgeSplitter, BreakPointFarFromEveryPieceCutsNothing) {
  const std::vector<Points> pieces = {HorizontalLine(100, 0), HorizontalLine(100, 20)};
  // Outside both search boxes, or inside one but five or more from every point.
  EXPECT_EQ(Split(pieces, {{-6, 0}, {40, 10}, {110, 20}, {40, 5}, {40, 15}}), pieces);
}

TEST(EdgeSplitter, PieceWithoutPointsPassesThroughAsOneEmptyEdge) {
  const Points line = HorizontalLine(100, 0);
  // The empty piece has no point to search, and it keeps its place in front of the two halves of
  // the line.
  EXPECT_EQ(Split({Points{}, line}, {{40, 0}}),
            (std::vector<Points>{Points{}, Range(line, 0, 40), Range(line, 40, 99)}));
}

TEST(EdgeSplitter, OneBreakPointCutsEveryPieceNearIt) {
  const Points low = HorizontalLine(100, 0);
  const Points high = HorizontalLine(100, 3);
  // The break point is 1.5 from both lines, and cutting the first does not use it up for the
  // second.
  EXPECT_EQ(Split({low, high}, {{40, 1.5}}), (std::vector<Points>{Range(low, 0, 40), Range(low, 40, 99),
                                                                  Range(high, 0, 40), Range(high, 40, 99)}));
}

TEST(EdgeSplitter, NearestPointIndexNeedsARunCloserThanTheRadius) {
  Edge line;
  for (const auto& [x, y] : HorizontalLine(100, 0))
    line.AppendPoint({x, y});
  // This is the line's extent, 0 to 99 by 0, widened by the radius of 5 on all sides.
  const Rect box{-5, -5, 104, 5};
  struct Case {
    EdgePoint breakPoint;
    int32_t index;
  };
  const Case cases[] = {
      {{40, 4.9}, 40},     // truncated distance 4; the run's first point wins the tie
      {{40, 5.0}, -1},     // distance 5 is not below the radius
      {{-4.5, 0}, 0},      // inside the box, 4 from the first point
      {{-5.5, 0}, -1},     // left of the box
      {{72.6, -0.5}, 72},  // 72 and 73 both at distance 0: the first wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestPointIndex(c.breakPoint.x, c.breakPoint.y, line, box, 5), c.index)
        << c.breakPoint.x << ", " << c.breakPoint.y;
  }
}

}  // namespace
}  // namespace inktrap
