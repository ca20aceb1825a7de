/*
 * Runs the corner finder over small open polylines whose geometry is known in advance: straight
 * runs, a single bend and a staircase. The angle at a point, the corner search over an index range
 * and the direction fits beneath them are compared with values worked out from that geometry. A
 * search result of -1 means that no point in the range is a corner.
 */
#include "extraction/polyline_corner_finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace inktrap {
namespace {

constexpr int32_t kWindow = 15;
constexpr double kLimit = 2.25;

// Two straight legs of 20 points that meet at index 19 at `interiorAngle` radians.
std::vector<EdgePoint> Bend(double interiorAngle) {
  std::vector<EdgePoint> points;
  for (int i = 0; i < 20; ++i)
    points.push_back({100.0 - (19 - i), 50.0});
  // Starting at 1 keeps the shared vertex (100, 50) from being stored twice. An angle of pi gives
  // cos = -1, so the second leg carries straight on; the turn at index 19 is therefore pi minus
  // the interior angle.
  for (int j = 1; j <= 20; ++j)
    points.push_back({100.0 - j * std::cos(interiorAngle), 50.0 + j * std::sin(interiorAngle)});
  return points;
}

TEST(PolylineCornerFinder, StraightRunDoesNotTurn) {
  std::vector<EdgePoint> line;
  for (int i = 0; i < 30; ++i)
    line.push_back({2.0 * i, 1.0 * i});
  PolylineCornerFinder finder(line, false, kWindow);
  // The two end points would wrap around to the other end of the open run.
  for (int32_t i = 1; i < 29; ++i)
    EXPECT_NEAR(finder.TurningAngle(i), 0.0, 1e-12) << i;
  EXPECT_EQ(finder.FindCorner(1, 28, kLimit), -1);
}

TEST(PolylineCornerFinder, RightAngleIsTheCornerOfAnL) {
  const std::vector<EdgePoint> l = Bend(std::numbers::pi / 2);
  PolylineCornerFinder finder(l, false, kWindow);
  EXPECT_NEAR(std::abs(finder.TurningAngle(19)), std::numbers::pi / 2, 1e-9);
  EXPECT_EQ(finder.FindCorner(14, 24, kLimit), 19);
  // The bend at index 19 lies outside this range, so it must not be reported from here.
  EXPECT_EQ(finder.FindCorner(1, 8, kLimit), -1);
}

TEST(PolylineCornerFinder, BendIsACornerOnlyAtOrBelowTheInteriorAngleLimit) {
  struct Case {
    double interiorAngle;
    int32_t corner;
  };
  // The two angles straddle the 2.25 limit: 2.2 turns by about 0.94 and is a corner, 2.3 turns by
  // about 0.84 and is not.
  for (const Case c : {Case{2.2, 19}, Case{2.3, -1}}) {
    const std::vector<EdgePoint> bend = Bend(c.interiorAngle);
    PolylineCornerFinder finder(bend, false, kWindow);
    EXPECT_EQ(finder.FindCorner(14, 24, kLimit), c.corner) << c.interiorAngle;
    EXPECT_NEAR(std::abs(finder.TurningAngle(19)), std::numbers::pi - c.interiorAngle, 1e-9)
        << c.interiorAngle;
  }
}

TEST(PolylineCornerFinder, StaircaseReadsAsADiagonalLine) {
  std::vector<EdgePoint> stairs;
  EdgePoint point{0.0, 0.0};
  for (int i = 0; i < 40; ++i) {
    // Even steps move x and odd steps y: (0,0), (1,0), (1,1), (2,1). Every step turns by a right
    // angle, yet the run as a whole climbs at 45 degrees.
    stairs.push_back(point);
    (i % 2 == 0 ? point.x : point.y) += 1.0;
  }
  PolylineCornerFinder finder(stairs, false, kWindow);
  EXPECT_EQ(finder.FindCorner(15, 24, kLimit), -1);
  // Either component of the unit diagonal, so the sums below are dot products with it. The
  // backward one is negated because it points towards the start.
  const double diagonal = std::numbers::sqrt2 / 2;
  // Points with fifteen neighbours on each side: every fit keeps all of them.
  for (int32_t i = 15; i <= 24; ++i) {
    EXPECT_LT(std::abs(finder.TurningAngle(i)), 0.15) << i;
    const PolylineCornerFinder::PointDirections& directions = finder.MeasuredDirections(i);
    EXPECT_GT(-diagonal * (directions.backward.x + directions.backward.y), 0.99) << i;
    EXPECT_GT(diagonal * (directions.forward.x + directions.forward.y), 0.99) << i;
  }
}

TEST(PolylineCornerFinder, PointNextToAnOpenEndFitsItsOnlyPredecessor) {
  std::vector<EdgePoint> line;
  for (int i = 0; i < 10; ++i)
    line.push_back({2.0 * i, 1.0 * i});
  PolylineCornerFinder finder(line, false, kWindow);
  // A single predecessor gives the raw offset (0,0) - (2,1), not scaled to unit length; from two
  // on, the result has length 1.
  const PolylineCornerFinder::Direction single = finder.FitBackwardDirection(1);
  EXPECT_EQ(single.x, -2.0);
  EXPECT_EQ(single.y, -1.0);
  const PolylineCornerFinder::Direction fitted = finder.FitBackwardDirection(2);
  EXPECT_NEAR(fitted.x, -2.0 / std::sqrt(5.0), 1e-12);
  EXPECT_NEAR(fitted.y, -1.0 / std::sqrt(5.0), 1e-12);
}

TEST(PolylineCornerFinder, PrincipalDirectionPointsAlongTheMeanOrFails) {
  struct Case {
    double s2, sx, sy, c2;
    std::optional<PolylineCornerFinder::Direction> direction;
  };
  // With s2 at zero, a positive c2 goes with the x axis and a negative one with the y axis; the
  // signs of sx and sy pick which way along it.
  const Case cases[] = {
      {0.0, 0.0, 0.0, 0.0, std::nullopt},                                 // no offsets
      {0.0, 1.0, 1.0, 1.0, std::nullopt},                                 // mean at 45 degrees to the x axis
      {0.0, 0.0, 3.0, -5.0, PolylineCornerFinder::Direction{0.0, 1.0}},   // along +y
      {0.0, -4.0, 0.0, 6.0, PolylineCornerFinder::Direction{-1.0, 0.0}},  // along -x
  };
  for (const Case& c : cases) {
    const auto direction = PolylineCornerFinder::PrincipalDirection(c.s2, c.sx, c.sy, c.c2);
    // Must stop the test on a mismatch, since the lines below dereference both optionals.
    ASSERT_EQ(direction.has_value(), c.direction.has_value()) << c.sx << ", " << c.sy;
    if (!direction) continue;
    EXPECT_NEAR(direction->x, c.direction->x, 1e-12);
    EXPECT_NEAR(direction->y, c.direction->y, 1e-12);
  }
}

}  // namespace
}  // namespace inktrap
