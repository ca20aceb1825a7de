#include "extraction/frame_clipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "edges/owned_edges.h"

namespace inktrap {
namespace {

using Points = std::vector<std::pair<double, double>>;

// Unit steps along the border of [left, right] x [top, bottom], clockwise from (left, top), the way the
// mask tracer walks an area; the first point is not repeated.
Points RectangleLoop(int left, int top, int right, int bottom) {
  Points loop;
  for (int x = left; x < right; ++x)
    loop.emplace_back(x, top);
  for (int y = top; y < bottom; ++y)
    loop.emplace_back(right, y);
  for (int x = right; x > left; --x)
    loop.emplace_back(x, bottom);
  for (int y = bottom; y > top; --y)
    loop.emplace_back(left, y);
  return loop;
}

// The loop started at point `start`, closed by repeating its first point.
Points Closed(Points loop, size_t start = 0) {
  std::rotate(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(start), loop.end());
  loop.push_back(loop.front());
  return loop;
}

Points Row(int y, int fromX, int toX) {
  Points row;
  const int step = toX >= fromX ? 1 : -1;
  for (int x = fromX; x != toX + step; x += step)
    row.emplace_back(x, y);
  return row;
}

Points Concat(Points a, const Points& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Points PointsOf(const Edge& edge) {
  Points points;
  for (const EdgePoint& point : edge.points)
    points.emplace_back(point.x, point.y);
  return points;
}

std::vector<Points> Clip(int32_t width, int32_t height, const std::vector<Points>& outlines) {
  OwnedEdges boundaries;
  for (const Points& outline : outlines) {
    boundaries.list.push_back(new Edge);
    for (const auto& [x, y] : outline)
      boundaries.list.back()->AppendPoint({x, y});
  }
  OwnedEdges pieces;
  ClipToFrame(width, height, boundaries.list, pieces.list);
  std::vector<Points> result;
  for (const Edge* piece : pieces.list)
    result.push_back(PointsOf(*piece));
  return result;
}

TEST(FrameClipper, BoundaryInsideTheRasterPassesWhole) {
  const Points square = Closed(RectangleLoop(2, 2, 5, 5));
  EXPECT_EQ(Clip(10, 10, {square}), std::vector<Points>{square});
}

TEST(FrameClipper, OutlineOfTheWholeRasterGivesNoPiece) {
  EXPECT_TRUE(Clip(4, 3, {Closed(RectangleLoop(0, 0, 4, 3))}).empty());
}

TEST(FrameClipper, AreaOnTheLeftEdgeGivesTheSamePieceFromEveryStartPoint) {
  const Points loop = RectangleLoop(0, 2, 4, 6);
  const Points expected = Concat(Concat(Row(2, 0, 4), {{4, 3}, {4, 4}, {4, 5}}), Row(6, 4, 0));
  for (size_t start = 0; start < loop.size(); ++start) {
    EXPECT_EQ(Clip(10, 10, {Closed(loop, start)}), std::vector<Points>{expected}) << "start " << start;
  }
}

TEST(FrameClipper, BandAcrossTheRasterGivesOnePiecePerLongSideUnlessOnePixelHigh) {
  struct Case {
    int bandHeight;
    std::vector<Points> pieces;
  };
  const Case cases[] = {
      // The two sides end one unit apart on the left frame and join into one piece.
      {1, {Concat(Row(4, 6, 0), Row(3, 0, 6))}},
      {2, {Row(3, 0, 6), Row(5, 6, 0)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Clip(6, 8, {Closed(RectangleLoop(0, 3, 6, 3 + c.bandHeight))}), c.pieces)
        << "height " << c.bandHeight;
  }
}

TEST(FrameClipper, PiecesOfFewerThanFivePointsAreDropped) {
  // A one-pixel square on the left edge leaves 4 points, a 1 x 2 area 5; the inner pixel's 5 points stay.
  const std::vector<Points> pieces =
      Clip(10, 10,
           {Closed(RectangleLoop(0, 1, 1, 2)), Closed(RectangleLoop(0, 4, 1, 6)),
            Closed(RectangleLoop(5, 5, 6, 6))});
  EXPECT_EQ(pieces, (std::vector<Points>{{{0, 4}, {1, 4}, {1, 5}, {1, 6}, {0, 6}},
                                         Closed(RectangleLoop(5, 5, 6, 6))}));
}

}  // namespace
}  // namespace inktrap
