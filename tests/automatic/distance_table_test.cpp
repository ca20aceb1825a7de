/*
 * Checks signed distance fields, in which each pixel record holds the distance to the nearest
 * edge, that edge and a point index on it. Scene holds edges and files their point runs in a grid
 * map; DrawField lets a DistanceTable draw that map over records filled with stale values;
 * BruteForceField measures the same entries pixel by pixel; SameField compares the two exactly.
 * Both sides must see the entries in the same order, because the first of equally near edges owns
 * the pixel. A table needs Init before it draws, and DrawEntry, called on its own, needs Reset
 * before it.
 */
#include "automatic/distance_table.h"

#include "edges/grid_map.h"
#include "grid_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace inktrap {
namespace {

// The distance of a record that no edge reaches. The brute force starts from it as well, so a real
// distance has to stay below 255 to be recorded.
constexpr double kNone = 255.0;

// Right and bottom are exclusive, so {-3, -3, 4, 4} is 7 by 7 and gives 49 records.
int32_t Area(const Rect& rect) {
  return (rect.right - rect.left) * (rect.bottom - rect.top);
}

// A hand-built grid map of 1000-pixel cells that owns its edges.
struct Scene {
  explicit Scene(int32_t rows = 1, int32_t columns = 1) {
    grid.rows.assign(rows, std::vector<GridCell>(columns));
    grid.cellWidth = 1000;
    grid.cellHeight = 1000;
    // Width and height are one less than the cells cover: one column gives 999, two give 1999.
    grid.width = columns * 1000 - 1;
    grid.height = rows * 1000 - 1;
  }

  // The edge gets its own allocation, so the returned pointer stays valid while the vector grows.
  // Grid entries and pixel records refer to edges by that address. Nothing draws the edge until
  // Enter files it in a cell.
  Edge* NewEdge(Points points) {
    edges.push_back(std::make_unique<Edge>());
    edges.back()->points = std::move(points);
    return edges.back().get();
  }

  // Entries are appended, so the order of calls decides which edge of a cell is drawn first and
  // wins ties. Row and column must lie inside the size given to the constructor; they are not
  // checked. A run names its first and last point, both included.
  void Enter(Edge* edge, int32_t row, int32_t column, std::vector<PointRun> runs) {
    grid.rows[row][column].push_back({edge, std::move(runs)});
  }

  // An edge lying wholly in cell (0, 0).
  Edge* Add(Points points) {
    Edge* edge = NewEdge(std::move(points));
    // The size is read from the stored edge because the parameter has been moved from. Five points
    // give the run {0, 4}.
    Enter(edge, 0, 0, {{0, static_cast<int32_t>(edge->points.size()) - 1}});
    return edge;
  }

  // Every entry of the map in the order the table visits cells.
  std::vector<const GridCellEntry*> Entries() const {
    // The pointers lead into the cells' own vectors, so a later Enter into the same cell can
    // invalidate them; collect them once the scene is complete.
    std::vector<const GridCellEntry*> entries;
    for (const auto& row : grid.rows) {
      for (const GridCell& cell : row) {
        for (const GridCellEntry& entry : cell)
          entries.push_back(&entry);
      }
    }
    return entries;
  }

  std::vector<std::unique_ptr<Edge>> edges;
  EdgeGridMap grid;
};

// Brute force: every pixel measured directly against every unit step of the entries' runs (one point
// beyond each) and every right-angle turn at those points, in drawing order; a step counts where the
// pixel's centre projects inside it, a turn in the quadrant outside it. Nearest wins, the first of equals.
std::vector<TrapPixel> BruteForceField(const std::vector<const GridCellEntry*>& entries, Rect rect,
                                       int32_t reach, bool euclidean) {
  // Filled row by row from the rectangle's top left, the layout the table uses for its records, so
  // that both can be compared index by index.
  std::vector<TrapPixel> field;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      // Edge points sit on pixel corners and pixels are measured at their centres, so a centre
      // never lies on an axis-parallel step. It is 0.5, 1.5, 2.5 and so on away, and the 0.5 added
      // later makes the adjoining pixels count as 1.
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      TrapPixel best{kNone, nullptr, 0};
      // Strictly smaller is what keeps the first of equals. Only magnitudes compete: a later -3
      // does not replace an earlier +3.
      auto consider = [&](double magnitude, double sign, Edge* edge, int32_t i) {
        if (magnitude < std::fabs(best.distance)) best = {sign * magnitude, edge, i};
      };
      for (const GridCellEntry* entry : entries) {
        const Points& p = entry->edge->points;
        const int32_t m = static_cast<int32_t>(p.size());
        // A closed edge repeats its first point at the end. The size test keeps a single point,
        // which equals itself, from counting as closed.
        const bool closed = m > 1 && p[0].x == p[m - 1].x && p[0].y == p[m - 1].y;
        for (const PointRun& run : entry->runs) {
          // Step i leads from point i - 1 to point i, so there is no step 0. The point beyond the
          // run joins it to the next one: {1, 3} measures steps 1 to 4. A run of {-1, -1} becomes
          // 1 to 0 and measures nothing.
          for (int32_t i = std::max(run.first, 1); i <= std::min(run.last + 1, m - 1); ++i) {
            const double dx = p[i].x - p[i - 1].x;
            const double dy = p[i].y - p[i - 1].y;
            // Steps are one unit long, so the dot product is the fraction of the step covered and
            // the cross product the distance in pixels. For the step (2, 5) to (3, 5), pixel (2,
            // 4) has along 0.5 and across -0.5, hence distance -1; pixel (2, 5) below it gets +1.
            const double along = (cx - p[i - 1].x) * dx + (cy - p[i - 1].y) * dy;
            const double across = dx * (cy - p[i - 1].y) - dy * (cx - p[i - 1].x);  // < 0 on the left
            const double stepDistance = std::fabs(across) + 0.5;
            if (along > 0 && along < 1 && stepDistance <= reach) {
              consider(stepDistance, across < 0 ? -1 : 1, entry->edge, i);
            }
            // The last point of an open edge has no turn. On a closed one the step after it leads
            // to p[1], since p[0] is the same point and would give a step of length zero.
            if (i + 1 == m && !closed) continue;
            const EdgePoint& next = i + 1 < m ? p[i + 1] : p[1];
            const double nx = next.x - p[i].x;
            const double ny = next.y - p[i].y;
            const double vx = cx - p[i].x;
            const double vy = cy - p[i].y;
            // The dot product is 1 where the edge runs straight on and -1 where it doubles back;
            // only 0 is a turn. The second test rejects a repeated point, whose product is also 0.
            const bool rightAngle = dx * nx + dy * ny == 0 && (nx != 0 || ny != 0);
            // Keeps the quadrant past the incoming step and behind the outgoing one, which no step
            // of the corner projects onto. For a right turn at (6, 2), going right and then down,
            // that is the area above and to the right, starting with pixel (6, 1).
            if (!rightAngle || vx * dx + vy * dy <= 0 || vx * nx + vy * ny >= 0) continue;
            const double ox = std::fabs(vx) + 0.5;
            const double oy = std::fabs(vy) + 0.5;
            // The limit applies to the longer axis under both metrics, so a Euclidean corner
            // distance may exceed the reach: 3 by 3 at reach 3 is kept as the root of 18, about
            // 4.24.
            if (std::max(ox, oy) > reach) continue;
            const double turnSign = dx * ny - dy * nx > 0 ? -1 : 1;  // the outer side of a right turn is left
            consider(euclidean ? std::sqrt(ox * ox + oy * oy) : std::max(ox, oy), turnSign, entry->edge, i);
          }
        }
      }
      field.push_back(best);
    }
  }
  return field;
}

// Stale records, so that a missing reset shows.
std::vector<TrapPixel> StalePixels(const Rect& rect) {
  return std::vector<TrapPixel>(Area(rect), TrapPixel{-7.0, nullptr, -7});
}

// tableReach sizes the tables and reach limits this one drawing, so a case can set them apart. The
// table writes straight into the vector's storage, which must not be resized while the table is in
// use.
std::vector<TrapPixel> DrawField(const EdgeGridMap& grid, Rect rect, int32_t tableReach, int32_t reach,
                                 bool euclidean) {
  std::vector<TrapPixel> pixels = StalePixels(rect);
  DistanceTable table;
  EXPECT_EQ(table.Init(pixels.data(), Area(rect), tableReach, euclidean), 0);
  table.DrawEdges(grid, rect, reach);
  return pixels;
}

std::string Describe(const TrapPixel& pixel) {
  std::ostringstream out;
  out << "{" << pixel.distance << ", " << pixel.edge << ", " << pixel.pointIndex << "}";
  return out.str();
}

::testing::AssertionResult SameField(const std::vector<TrapPixel>& drawn,
                                     const std::vector<TrapPixel>& expected, const Rect& rect) {
  if (drawn.size() != expected.size()) return ::testing::AssertionFailure() << "sizes differ";
  const int32_t width = rect.right - rect.left;
  int32_t mismatches = 0;
  std::ostringstream out;
  for (size_t p = 0; p < drawn.size(); ++p) {
    const TrapPixel& a = drawn[p];
    const TrapPixel& e = expected[p];
    // Exact comparison of doubles works because distances are whole numbers or square roots of
    // whole numbers. Edges are compared by address, so both fields must come from the same Edge
    // objects.
    if (a.distance == e.distance && a.edge == e.edge && a.pointIndex == e.pointIndex) continue;
    if (++mismatches <= 8) {
      // The record index is turned back into a pixel: in a rectangle 12 wide, record 27 is column
      // 3 of row 2, counted from the top left. Only the first eight differences are printed, but
      // all are counted.
      out << "  (" << rect.left + static_cast<int32_t>(p) % width << ", "
          << rect.top + static_cast<int32_t>(p) / width << "): drawn " << Describe(a) << ", expected "
          << Describe(e) << "\n";
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " pixels differ:\n" << out.str();
}

// Takes artwork coordinates, which may be negative. In {-3, -3, 4, 4}, pixel (0, -1) is record 2 *
// 7 + 3 = 17. The pixel must lie inside the rectangle.
const TrapPixel& At(const std::vector<TrapPixel>& pixels, const Rect& rect, int32_t x, int32_t y) {
  return pixels[(y - rect.top) * (rect.right - rect.left) + (x - rect.left)];
}

struct FieldCase {
  const char* name;
  std::vector<Points> edges;  // entered into cell (0, 0) in this order
  Rect rect;
  int32_t tableReach;
  int32_t reach;
  bool euclidean;
};

// With y growing downwards, the inside of a clockwise outline lies on its right and is positive,
// the outside negative; walking it the other way swaps the signs. Inside there are ties too: pixel
// (4, 4) is 2 from the top and left sides, and the top side, walked first, owns it.
const Points kClockwiseSquare = Walk({{3, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 3}});
const Points kCounterclockwiseSquare = Walk({{3, 3}, {3, 7}, {7, 7}, {7, 3}, {3, 3}});
const Points kRightTurn = Walk({{1, 2}, {6, 2}, {6, 9}});  // convex side up and right
const Points kLeftTurn = Walk({{6, 9}, {6, 2}, {1, 2}});   // the same L walked backwards
// The two edges run in opposite directions, so row 4 between them is on the right of both and gets
// +3 from either. Only the recorded edge and point show which one won.
const Points kUpperEdge = Walk({{1, 2}, {9, 2}});
const Points kLowerEdge = Walk({{9, 7}, {1, 7}});  // row 4 lies 3 from both

const FieldCase kFieldCases[] = {
    {"StraightEdgeRight", {Walk({{2, 5}, {9, 5}})}, {0, 0, 12, 11}, 4, 4, true},
    {"StraightEdgeUp", {Walk({{5, 9}, {5, 2}})}, {0, 0, 11, 12}, 3, 3, true},
    {"StraightEdgeClippedOnEverySide", {Walk({{12, 4}, {1, 4}})}, {3, 2, 9, 7}, 5, 5, true},
    {"StraightEdgeReachOne", {Walk({{2, 5}, {9, 5}})}, {0, 0, 12, 11}, 1, 1, true},
    {"RightTurn", {kRightTurn}, {0, 0, 12, 12}, 4, 4, true},
    {"LeftTurn", {kLeftTurn}, {0, 0, 12, 12}, 4, 4, true},
    {"RightTurnChessboard", {kRightTurn}, {0, 0, 12, 12}, 4, 4, false},
    {"LeftTurnChessboard", {kLeftTurn}, {0, 0, 12, 12}, 4, 4, false},
    {"ClosedSquareClockwise", {kClockwiseSquare}, {0, 0, 11, 11}, 3, 3, true},
    {"ClosedSquareCounterclockwise", {kCounterclockwiseSquare}, {0, 0, 11, 11}, 3, 3, true},
    {"ClosedSquareChessboard", {kClockwiseSquare}, {0, 0, 11, 11}, 3, 3, false},
    {"ClosedSquareCornerClipped",
     {Walk({{2, 2}, {14, 2}, {14, 14}, {2, 14}, {2, 2}})},
     {10, 10, 18, 18},
     5,
     5,
     true},
    {"ReachShorterThanTable", {kClockwiseSquare}, {0, 0, 11, 11}, 6, 2, true},
    {"TwoEdgesUpperFirst", {kUpperEdge, kLowerEdge}, {0, 0, 11, 10}, 4, 4, true},
    {"TwoEdgesLowerFirst", {kLowerEdge, kUpperEdge}, {0, 0, 11, 10}, 4, 4, true},
    {"SquareAndCrossingEdge", {kClockwiseSquare, Walk({{0, 5}, {10, 5}})}, {0, 0, 11, 11}, 3, 3, false},
};

class DistanceFieldTest : public ::testing::TestWithParam<FieldCase> {};

// The brute force is given the drawing reach, not the table's: with tables for 6 and a reach of 2,
// pixels 3 away must stay empty.
TEST_P(DistanceFieldTest, MatchesBruteForceField) {
  const FieldCase& c = GetParam();
  Scene scene;
  for (const Points& points : c.edges) {
    scene.Add(points);
  }
  const std::vector<TrapPixel> drawn = DrawField(scene.grid, c.rect, c.tableReach, c.reach, c.euclidean);
  EXPECT_TRUE(SameField(drawn, BruteForceField(scene.Entries(), c.rect, c.reach, c.euclidean), c.rect));
}

INSTANTIATE_TEST_SUITE_P(DistanceTable, DistanceFieldTest, ::testing::ValuesIn(kFieldCases),
                         [](const ::testing::TestParamInfo<FieldCase>& info) { return info.param.name; });

// The expected values are written out by hand, so this also holds where the drawing and the brute
// force might share a mistake. Pixel (-2, -2) is 2 from corner (0, 0) on both axes: root of 8, or
// 2 on the chessboard. That corner is where the outline closes, so it gets a distance only if the
// last point wraps to the second.
TEST(DistanceTable, UnitSquareGetsSideAndCornerDistances) {
  Scene scene;
  const Edge* square = scene.Add(Walk({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
  const Rect rect{-3, -3, 4, 4};
  struct Expected {
    int32_t x, y;
    double euclidean, chessboard;
  };
  const double root2 = std::sqrt(2.0);
  const double root8 = std::sqrt(8.0);
  const Expected kPixels[] = {
      {0, 0, 1, 1},          {0, -1, -1, -1},      {1, 0, -1, -1},         {0, 1, -1, -1},
      {-1, 0, -1, -1},       {-1, -1, -root2, -1}, {1, -1, -root2, -1},    {1, 1, -root2, -1},
      {-1, 1, -root2, -1},   {0, -2, -2, -2},      {-2, -2, -root8, -2},   {2, 2, -root8, -2},
      {2, 0, -2, -2},        {3, 0, kNone, kNone}, {-3, -3, kNone, kNone}, {-2, 2, -root8, -2},
      {2, -3, kNone, kNone},
  };
  for (const bool euclidean : {true, false}) {
    const std::vector<TrapPixel> drawn = DrawField(scene.grid, rect, 2, 2, euclidean);
    for (const Expected& e : kPixels) {
      const TrapPixel& pixel = At(drawn, rect, e.x, e.y);
      const double expected = euclidean ? e.euclidean : e.chessboard;
      EXPECT_EQ(pixel.distance, expected) << "(" << e.x << ", " << e.y << ") euclidean " << euclidean;
      EXPECT_EQ(pixel.edge, expected == kNone ? nullptr : square) << "(" << e.x << ", " << e.y << ")";
    }
  }
}

TEST(DistanceTable, PixelsBeyondReachKeepNoEdge) {
  Scene scene;
  const Edge* edge = scene.Add(Walk({{0, 5}, {8, 5}, {8, 12}}));  // a right turn at (8, 5)
  const Rect rect{0, 0, 14, 14};
  const std::vector<TrapPixel> drawn = DrawField(scene.grid, rect, 3, 3, true);
  struct Expected {
    int32_t x, y;
    double distance;
  };
  // Most entries pair the last pixel within reach with its neighbour outside. Row 2 is 2.5 + 0.5 =
  // 3 above the edge at y = 5 and is drawn; row 1 would be 4. Beyond the corner, (10, 2) is 3 away
  // on both axes, while (10, 1) is 4 on one of them.
  const Expected kPixels[] = {
      {4, 2, -3},
      {4, 1, kNone},
      {4, 7, 3},
      {4, 8, kNone},
      {10, 9, -3},
      {11, 9, kNone},
      {10, 2, -std::sqrt(18.0)},
      {11, 2, kNone},
      {10, 1, kNone},
      {9, 3, -std::sqrt(8.0)},
  };
  for (const Expected& e : kPixels) {
    const TrapPixel& pixel = At(drawn, rect, e.x, e.y);
    EXPECT_EQ(pixel.distance, e.distance) << "(" << e.x << ", " << e.y << ")";
    EXPECT_EQ(pixel.edge, e.distance == kNone ? nullptr : edge) << "(" << e.x << ", " << e.y << ")";
    if (e.distance == kNone) {
      EXPECT_EQ(pixel.pointIndex, 0);
    }
  }
}

TEST(DistanceTable, EqualDistancesKeepTheEntryDrawnFirst) {
  // Pairs of edges at the same distance from one pixel, entered into cells so that `first` is drawn first:
  // earlier in one cell, or in an earlier row of cells, or an earlier column of one row.
  struct Case {
    const char* name;
    Points first, second;
    int32_t firstRow, firstColumn, secondRow, secondColumn;
    int32_t x, y;  // the pixel at equal distance
  };
  const Case kCases[] = {
      {"SameCellUpperFirst", kUpperEdge, kLowerEdge, 0, 0, 0, 0, 5, 4},
      {"SameCellLowerFirst", kLowerEdge, kUpperEdge, 0, 0, 0, 0, 5, 4},
      {"EarlierRow", Walk({{10, 997}, {20, 997}}), Walk({{20, 1002}, {10, 1002}}), 0, 0, 1, 0, 15, 999},
      {"EarlierColumn", Walk({{997, 20}, {997, 10}}), Walk({{1002, 10}, {1002, 20}}), 0, 0, 0, 1, 999, 15},
  };
  for (const Case& c : kCases) {
    Scene scene(2, 2);
    Edge* first = scene.NewEdge(c.first);
    Edge* second = scene.NewEdge(c.second);
    scene.Enter(first, c.firstRow, c.firstColumn, {{0, static_cast<int32_t>(first->points.size()) - 1}});
    scene.Enter(second, c.secondRow, c.secondColumn, {{0, static_cast<int32_t>(second->points.size()) - 1}});
    // The window reaches over the cell border at 1000 in the last two cases, so both cells are
    // drawn: pixel row 999 is 3 from y = 997 in the first row of cells and 3 from y = 1002 in the
    // second.
    const Rect rect{c.x - 6, c.y - 6, c.x + 7, c.y + 7};
    const std::vector<TrapPixel> drawn = DrawField(scene.grid, rect, 4, 4, true);
    EXPECT_EQ(At(drawn, rect, c.x, c.y).distance, 3) << c.name;
    EXPECT_EQ(At(drawn, rect, c.x, c.y).edge, first) << c.name;
  }
}

TEST(DistanceTable, EntryDrawsEachRunToOnePointBeyondItsLast) {
  // A staircase turning at every other point, so that every point drawn leaves pixels of its own.
  Scene scene;
  Edge* stairs = scene.NewEdge(Walk({{2, 2}, {4, 2}, {4, 4}, {6, 4}, {6, 6}, {8, 6}, {8, 8}}));
  // The walk has 13 points, 0 to 12. The runs draw points 1 to 4 and 7 to 9, so 5 and 6 between
  // them and 10 to 12 after them must leave no pixel.
  scene.Enter(stairs, 0, 0, {{1, 3}, {7, 8}});
  const Rect rect{0, 0, 11, 11};
  const std::vector<TrapPixel> drawn = DrawField(scene.grid, rect, 2, 2, true);
  EXPECT_TRUE(SameField(drawn, BruteForceField(scene.Entries(), rect, 2, true), rect));
  std::set<int32_t> pointsDrawn;
  for (const TrapPixel& pixel : drawn) {
    // Unreached records carry index 0, so without the edge test 0 would enter the set although no
    // step ends at the first point.
    if (pixel.edge != nullptr) pointsDrawn.insert(pixel.pointIndex);
  }
  EXPECT_EQ(pointsDrawn, (std::set<int32_t>{1, 2, 3, 4, 7, 8, 9}));
}

TEST(DistanceTable, EdgeAcrossCellsDrawsLikeOneRun) {
  // Right along y = 996 into column 1, then down into row 1: cells (0, 0), (0, 1), (1, 1) in drawing order.
  Scene scene(2, 2);
  Edge* edge = scene.NewEdge(Walk({{996, 996}, {1003, 996}, {1003, 1003}}));
  // Point 4 is the first at x = 1000 and point 11 the first at y = 1000. Each run also draws the
  // point after its last, so steps 4 and 11 are drawn twice; the repeat has the same distance,
  // edge and index and changes nothing.
  scene.Enter(edge, 0, 0, {{0, 3}});
  scene.Enter(edge, 0, 1, {{4, 10}});
  scene.Enter(edge, 1, 1, {{11, 14}});
  const Rect rect{990, 990, 1010, 1010};
  const std::vector<TrapPixel> drawn = DrawField(scene.grid, rect, 4, 4, true);
  const GridCellEntry whole{edge, {{0, 14}}};
  EXPECT_TRUE(SameField(drawn, BruteForceField({&whole}, rect, 4, true), rect));
}

TEST(DistanceTable, OutlineAcrossFourCellsOfABuiltGridDrawsLikeOneRun) {
  Edge square;
  square.points = Walk({{995, 995}, {1005, 995}, {1005, 1005}, {995, 1005}, {995, 995}});
  EdgeGridMap grid;
  // Here BuildEdgeGrid splits the outline into runs itself. The square stays in scope until the
  // last comparison because grid entries and pixels hold its address.
  ASSERT_EQ(BuildEdgeGrid(2500, 2500, kGridCellSize, kGridCellSize, {&square}, grid), 0);
  const Rect rect{988, 988, 1012, 1012};
  const std::vector<TrapPixel> drawn = DrawField(grid, rect, 4, 4, true);
  const GridCellEntry whole{&square, {{0, static_cast<int32_t>(square.points.size()) - 1}}};
  EXPECT_TRUE(SameField(drawn, BruteForceField({&whole}, rect, 4, true), rect));
}

TEST(DistanceTable, RectangleOverlappingNoCellLeavesEveryPixelEmpty) {
  Scene scene;
  scene.Add(kClockwiseSquare);
  // One rectangle lies past the last cell, the other at negative coordinates, where a cell index
  // would fall before the first. Both must still have their stale records reset.
  for (const Rect& rect : {Rect{3000, 3000, 3010, 3008}, Rect{-2500, -2500, -2490, -2492}}) {
    const std::vector<TrapPixel> drawn = DrawField(scene.grid, rect, 3, 3, true);
    EXPECT_TRUE(SameField(drawn, std::vector<TrapPixel>(Area(rect), TrapPixel{kNone, nullptr, 0}), rect));
  }
}

TEST(DistanceTable, ReachAboveTheTablesIsDrawnAsTheirReach) {
  Scene scene;
  scene.Add(kClockwiseSquare);
  const Rect rect{0, 0, 11, 11};
  // Pixel (9, 5) is 3 from the square's right side and is drawn; (10, 5) is 4 away and stays empty
  // although the requested reach is 9.
  EXPECT_TRUE(
      SameField(DrawField(scene.grid, rect, 3, 9, true), DrawField(scene.grid, rect, 3, 3, true), rect));
}

TEST(DistanceTable, RunsOutsideThePointsDrawOnlyTheirPointsInside) {
  // A caller that finds no point of an edge inside its window hands in the run {-1, -1}; a one-point edge
  // "closes" on itself but has no second point to wrap to.
  Scene scene;
  Edge* stairs = scene.NewEdge(Walk({{2, 2}, {4, 2}, {4, 4}}));
  Edge* single = scene.NewEdge(Points{EdgePoint{5, 5}});
  const Rect rect{0, 0, 8, 8};
  struct Case {
    const char* name;
    GridCellEntry entry;
    GridCellEntry equivalent;
  };
  const Case kCases[] = {
      {"NoPointInside", {stairs, {{-1, -1}}}, {stairs, {}}},
      {"StartBeforeFirstPoint", {stairs, {{-1, 2}}}, {stairs, {{0, 2}}}},
      {"EndBeyondLastPoint", {stairs, {{3, 40}}}, {stairs, {{3, 4}}}},
      {"SinglePoint", {single, {{0, 0}}}, {single, {}}},
  };
  for (const Case& c : kCases) {
    std::vector<TrapPixel> drawn = StalePixels(rect);
    std::vector<TrapPixel> expected = StalePixels(rect);
    DistanceTable table;
    ASSERT_EQ(table.Init(drawn.data(), Area(rect), 3, true), 0);
    // DrawEntry is called directly here, so the stale records have to be cleared first, in both
    // arrays.
    table.Reset();
    table.DrawEntry(c.entry, rect, 3);
    DistanceTable reference;
    ASSERT_EQ(reference.Init(expected.data(), Area(rect), 3, true), 0);
    reference.Reset();
    reference.DrawEntry(c.equivalent, rect, 3);
    EXPECT_TRUE(SameField(drawn, expected, rect)) << c.name;
  }
}

// Redraw resets only the blocks it drew before and the records no rectangle reached yet: over rectangles
// that grow, shrink and move, with signs flipped in between as the automatic engine flips them, every
// field equals a fresh draw, the records past the rectangle stay reset up to the largest rectangle's area
// and are never touched beyond it, and no drawn record lies outside the drawn runs.
TEST(DistanceTable, RedrawMatchesAFreshDrawWhateverWasDrawnBefore) {
  Scene scene;
  scene.Add(Walk({{10, 10}, {90, 10}, {90, 70}, {10, 70}, {10, 10}}));
  scene.Add(Walk({{140, 30}, {140, 130}, {40, 130}, {40, 100}, {140, 100}}));
  scene.Add(Walk({{5, 150}, {160, 150}}));
  // The areas are 8400, 28900, 12600, 1600, 170 and 28900 records. From the second rectangle on,
  // records up to 28900 must be reset and those from there to the capacity of 36000 still stale.
  const Rect rects[] = {{30, 20, 100, 140}, {0, 0, 170, 170},   {60, 90, 200, 180},
                        {0, 0, 40, 40},     {100, 0, 101, 170}, {0, 0, 170, 170}};
  const int32_t capacity = 200 * 180;
  constexpr double kStale = -7.0;
  std::vector<TrapPixel> pixels(capacity, TrapPixel{kStale, nullptr, -7});
  DistanceTable table;
  ASSERT_EQ(table.Init(pixels.data(), capacity, 20, true), 0);
  int32_t largest = 0;
  for (const Rect& rect : rects) {
    // One table and one array serve all rectangles, and rows are packed to each rectangle's width.
    // Record 100 is pixel (60, 21) in the first and (100, 0) in the second, so leftovers would
    // show up in unrelated places.
    table.Redraw(scene.grid, rect, 20);
    largest = std::max(largest, Area(rect));
    const std::vector<TrapPixel> drawn(pixels.begin(), pixels.begin() + Area(rect));
    EXPECT_TRUE(SameField(drawn, DrawField(scene.grid, rect, 20, 20, true), rect))
        << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
    for (int32_t p = Area(rect); p < capacity; ++p) {
      ASSERT_EQ(pixels[p].distance, p < largest ? kNone : kStale) << "record " << p << " past the rectangle";
    }
    const int32_t width = rect.right - rect.left;
    for (int32_t y = 0; y < rect.bottom - rect.top; ++y) {
      std::vector<bool> inRun(width, false);
      // Rows and columns count from the rectangle's top left, and end is exclusive. The check goes
      // one way: a run may include empty pixels, but a pixel with an edge must lie in a run.
      table.ForEachDrawnRun(y, [&](int32_t first, int32_t end) {
        std::fill(inRun.begin() + first, inRun.begin() + end, true);
      });
      for (int32_t x = 0; x < width; ++x) {
        if (!inRun[x]) {
          ASSERT_EQ(pixels[y * width + x].edge, nullptr) << x << ", " << y;
        }
      }
    }
    // Done after the checks, so the next Redraw starts from altered distances and cannot depend on
    // the values it left. Empty records are skipped, because -255 would no longer read as empty.
    for (TrapPixel& pixel : pixels) {
      if (pixel.distance != kNone && pixel.distance != kStale) pixel.distance = -pixel.distance;
    }
  }
}

TEST(DistanceTable, TablesBeyondThirtyTwoBitsAreRefusedAndDrawNothing) {
  Scene scene;
  scene.Add(kClockwiseSquare);
  const Rect rect{0, 0, 11, 11};
  // 23171² doubles and 2³⁰ doubles both exceed 2³² bytes; a negative reach cannot be sized at all.
  for (const int32_t reach : {23171, 1 << 30, -1}) {
    std::vector<TrapPixel> pixels = StalePixels(rect);
    DistanceTable table;
    // 23171 is the smallest reach whose square of eight-byte values passes 32 bits: 4,295,161,928
    // bytes against 4,294,967,296. After the refusal DrawEdges must still clear the records, so
    // that a caller finds an empty field and not old data.
    EXPECT_EQ(table.Init(pixels.data(), Area(rect), reach, true), 2) << reach;
    table.DrawEdges(scene.grid, rect, 3);
    EXPECT_TRUE(SameField(pixels, std::vector<TrapPixel>(Area(rect), TrapPixel{kNone, nullptr, 0}), rect));
  }
}

TEST(DistanceTable, ReleasedTableDrawsNothing) {
  Scene scene;
  scene.Add(kClockwiseSquare);
  const Rect rect{0, 0, 11, 11};
  std::vector<TrapPixel> pixels = StalePixels(rect);
  DistanceTable table;
  ASSERT_EQ(table.Init(pixels.data(), Area(rect), 3, true), 0);
  // After Release the drawing still resets the records handed to Init, so that memory must remain
  // valid for as long as the table may be asked to draw.
  table.Release();
  table.DrawEdges(scene.grid, rect, 3);
  EXPECT_TRUE(SameField(pixels, std::vector<TrapPixel>(Area(rect), TrapPixel{kNone, nullptr, 0}), rect));
}

}  // namespace
}  // namespace inktrap
