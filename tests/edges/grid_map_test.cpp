/*
 * Checks how edges, as lists of points, are entered into the cells of a grid laid over a raster,
 * first by calling the build directly and then through the exported call with host containers.
 * Helpers make an edge, run the build over a fixed 3000 x 2000 raster and turn an entry's runs
 * into text, so the tests compare strings such as {0,1}{3,4}. Entries refer to edges by address,
 * so an edge has to stay alive while its map is examined. The test of the exported call relies on
 * a commit log shared by two logging commit routines, which it clears before use.
 */
#include "edges/grid_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace inktrap {
namespace {

Edge MakeEdge(std::vector<EdgePoint> points) {
  Edge edge;
  edge.points = std::move(points);
  return edge;
}

// A map of a 3000 x 2000 raster: 3 rows of 4 cells.
EdgeGridMap BuildOver(const EdgeList& edges, int32_t* result = nullptr) {
  EdgeGridMap map;
  // The map is returned even when the build fails, so a test can examine what was entered before
  // the failure.
  const int32_t code = BuildEdgeGrid(3000, 2000, kGridCellSize, kGridCellSize, edges, map);
  if (result != nullptr) *result = code;
  return map;
}

// Edges are told apart by address, not by their points. A null result means the edge has no entry
// in that cell. The row and column are not checked against the map, and the returned pointer is
// valid only as long as the map is.
const GridCellEntry* EntryOf(const EdgeGridMap& map, size_t row, size_t column, const Edge* edge) {
  for (const GridCellEntry& entry : map.rows[row][column]) {
    if (entry.edge == edge) return &entry;
  }
  return nullptr;
}

// Keeps two states apart: a missing entry reads "no entry", while an entry without runs reads as
// an empty string. Both ends of a run are included, so points 0 to 1 and 3 to 4 read {0,1}{3,4}.
std::string RunsText(const GridCellEntry* entry) {
  if (entry == nullptr) return "no entry";
  std::ostringstream text;
  for (const PointRun& run : entry->runs)
    text << '{' << run.first << ',' << run.last << '}';
  return text.str();
}

// Counts one for each edge in each cell, however many runs the entry has. A total therefore
// exposes an entry in a cell that a test did not look at.
size_t EntryCount(const EdgeGridMap& map) {
  size_t count = 0;
  for (const auto& row : map.rows) {
    for (const GridCell& cell : row)
      count += cell.size();
  }
  return count;
}

// Each side gets its whole cells plus one, so a coordinate equal to the width or height still has
// a cell: 999 gives 1 cell, 1000 gives 2 and 2500 gives 3. Even a raster of 0 x 0 gets one cell.
TEST(GridMap, SizesLeaveRoomForPointsOnTheFarBorder) {
  struct Case {
    int32_t width, height;
    size_t rows, columns;
  };
  for (const Case& c : {Case{2500, 999, 1, 3}, Case{1000, 1000, 2, 2}, Case{999, 1999, 2, 1},
                        Case{0, 0, 1, 1}, Case{1001, 3000, 4, 2}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EdgeGridMap map;
    EXPECT_EQ(BuildEdgeGrid(c.width, c.height, kGridCellSize, kGridCellSize, {}, map), 0);
    ASSERT_EQ(map.rows.size(), c.rows);
    for (const auto& row : map.rows) {
      EXPECT_EQ(row.size(), c.columns);
      for (const GridCell& cell : row)
        EXPECT_TRUE(cell.empty());
    }
    EXPECT_EQ(map.width, c.width);
    EXPECT_EQ(map.height, c.height);
    EXPECT_EQ(map.cellWidth, kGridCellSize);
    EXPECT_EQ(map.cellHeight, kGridCellSize);
  }
}

// The cells of a raster must fit one 32-bit request of bytes: a host claiming a raster larger than that
// cannot hold it, and building its map would take memory until the system gives out.
TEST(GridMap, RastersBeyondWhatOneRequestCanIndexAreRefused) {
  // The limit depends on the size of a GridCell object, which varies between platforms, so the
  // border cases below are derived from it.
  constexpr int64_t kLargestCells = std::numeric_limits<int32_t>::max() / sizeof(GridCell);
  // The root is truncated, so side squared is within the limit and (side + 1) squared is beyond
  // it. With the extra cell, a raster (side - 1) cells long gets side cells per side and fits,
  // while one (side + 1) cells long gets side + 2 and does not.
  const auto side = static_cast<int32_t>(std::sqrt(static_cast<double>(kLargestCells)));  // cells per side
  struct Case {
    int32_t width, height;
    bool fits;
  };
  const Case cases[] = {
      {200000, 200000, true},
      {std::numeric_limits<int32_t>::max(), 0, true},  // one row of 2147484 cells
      {(side - 1) * kGridCellSize, (side - 1) * kGridCellSize, true},
      {(side + 1) * kGridCellSize, (side + 1) * kGridCellSize, false},
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), false},
      {-5, std::numeric_limits<int32_t>::max(), true},  // no column, so no cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(GridFits(c.width, c.height), c.fits);
  }
  Edge edge = MakeEdge({{10, 10}});
  EdgeGridMap map;
  EXPECT_EQ(BuildEdgeGrid(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                          kGridCellSize, kGridCellSize, {&edge}, map),
            1);
  // A refused map still records the raster size, so it is the empty row list, not a zero width,
  // that shows there are no cells.
  EXPECT_TRUE(map.rows.empty());
  EXPECT_EQ(map.width, std::numeric_limits<int32_t>::max());
}

// Cells are named by their column on row 0: A = column 0, B = column 1, C = column 2.
TEST(GridMap, RunsFollowTheCellsTheEdgeVisits) {
  constexpr double A = 500, B = 1500, C = 2500;
  struct Case {
    const char* name;
    std::vector<double> xs;
    std::vector<std::string> runsPerColumn;  // "no entry" where the edge must not appear
  };
  const Case cases[] = {
      {"one cell", {A, A, A, A}, {"{0,3}", "no entry", "no entry"}},
      {"A A B B B", {A, A, B, B, B}, {"{0,1}", "{2,4}", "no entry"}},
      {"A A A B", {A, A, A, B}, {"{0,3}", "", "no entry"}},
      {"leave and return", {A, A, B, A, A}, {"{0,1}{3,4}", "{2,2}", "no entry"}},
      {"return on the last point", {A, B, A}, {"{0,0}", "{1,2}", "no entry"}},
      {"single point", {B}, {"no entry", "", "no entry"}},
      {"crossing three cells", {A, B, B, C}, {"{0,0}", "{1,3}", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EdgePoint> points;
    for (const double x : c.xs)
      points.push_back({x, 10});
    Edge edge = MakeEdge(points);
    int32_t result = -1;
    const EdgeGridMap map = BuildOver({&edge}, &result);
    EXPECT_EQ(result, 0);
    for (size_t column = 0; column < c.runsPerColumn.size(); ++column) {
      EXPECT_EQ(RunsText(EntryOf(map, 0, column, &edge)), c.runsPerColumn[column]) << "column " << column;
    }
    // Each column not marked "no entry" accounts for one entry, so the total also catches an edge
    // entered in the fourth column or in a lower row.
    EXPECT_EQ(EntryCount(map),
              3u - static_cast<size_t>(
                       std::count(c.runsPerColumn.begin(), c.runsPerColumn.end(), std::string("no entry"))));
  }
}

TEST(GridMap, CellsListEdgesInTheOrderTheyArrived) {
  Edge first = MakeEdge({{1500, 10}, {1600, 10}});
  Edge second = MakeEdge({{10, 10}, {1500, 1500}});
  Edge third = MakeEdge({{1700, 1700}, {1100, 20}});
  const EdgeGridMap map = BuildOver({&first, &second, &third});
  // The second edge goes from cell (0, 0) to cell (1, 1) without a point here. The third reaches
  // this cell only with its last point and is still listed, after the first.
  const GridCell& cell = map.rows[0][1];
  ASSERT_EQ(cell.size(), 2u);
  EXPECT_EQ(cell[0].edge, &first);
  EXPECT_EQ(cell[1].edge, &third);
  EXPECT_EQ(RunsText(EntryOf(map, 0, 0, &second)), "{0,1}");
  EXPECT_EQ(RunsText(EntryOf(map, 1, 1, &second)), "");
  EXPECT_EQ(RunsText(EntryOf(map, 1, 1, &third)), "{0,1}");
}

// Truncation widens the first row and column: -999.9 / 1000 becomes 0, while -1000 gives -1 and is
// refused. On the far side the extra cell takes points past the raster, up to just below 4000
// across and 3000 down. NaN and 1e300 must be refused while still doubles, since converting them
// to an integer is undefined.
TEST(GridMap, CoordinatesTruncateTowardZero) {
  struct Case {
    EdgePoint point;
    bool entered;
    size_t row, column;
  };
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{-1, 5}, true, 0, 0},          {{-999.9, -999.9}, true, 0, 0}, {{-1000, 5}, false, 0, 0},
      {{5, -1000}, false, 0, 0},      {{999.99, 1000}, true, 1, 0},   {{3000, 2000}, true, 2, 3},
      {{3999.5, 2999.5}, true, 2, 3}, {{4000, 5}, false, 0, 0},       {{5, 3000}, false, 0, 0},
      {{kNaN, 5}, false, 0, 0},       {{1e300, 5}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x) + ", " + std::to_string(c.point.y));
    Edge edge = MakeEdge({c.point});
    int32_t result = -1;
    const EdgeGridMap map = BuildOver({&edge}, &result);
    EXPECT_EQ(result, c.entered ? 0 : 1);
    EXPECT_EQ(EntryCount(map), c.entered ? 1u : 0u);
    if (c.entered) {
      EXPECT_NE(EntryOf(map, c.row, c.column, &edge), nullptr);
    }
  }
}

// Nothing is rolled back on failure. An empty edge in between is no error, and edges after the bad
// one are not entered.
TEST(GridMap, FailureStopsTheBuildAndKeepsWhatWasEntered) {
  Edge before = MakeEdge({{10, 10}, {20, 20}});
  // The fourth point gives column -1 and ends the build. The fifth would lie in cell (0, 0) but is
  // not reached.
  Edge straying = MakeEdge({{1500, 10}, {1600, 10}, {2500, 10}, {-1000, 10}, {30, 30}});
  Edge after = MakeEdge({{2500, 1500}});
  Edge empty;
  struct Case {
    const char* name;
    EdgeList edges;
    int32_t result;
  };
  const Case cases[] = {
      {"point outside", {&before, &empty, &straying, &after}, 1},
      {"null edge", {&before, &empty, nullptr, &after}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t result = -1;
    const EdgeGridMap map = BuildOver(c.edges, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(RunsText(EntryOf(map, 0, 0, &before)), "{0,1}");
    EXPECT_EQ(EntryOf(map, 1, 2, &after), nullptr);
  }
  // The straying edge keeps the entries and runs it made before its bad point.
  const EdgeGridMap map = BuildOver({&straying});
  EXPECT_EQ(RunsText(EntryOf(map, 0, 1, &straying)), "{0,1}");
  // Entering column 2 closed the run of column 1 as {0,1}. The run begun here was still open when
  // the next point failed, so the entry has none.
  EXPECT_EQ(RunsText(EntryOf(map, 0, 2, &straying)), "");
  EXPECT_EQ(EntryOf(map, 0, 0, &straying), nullptr);
  EXPECT_EQ(EntryCount(map), 2u);
}

TEST(GridMap, EmptyEdgesAndEmptyListsSucceed) {
  Edge empty;
  for (const EdgeList& edges : {EdgeList{}, EdgeList{&empty}}) {
    int32_t result = -1;
    const EdgeGridMap map = BuildOver(edges, &result);
    EXPECT_EQ(result, 0);
    // The rows are laid out even with nothing to enter, unlike a refused raster, which has none.
    EXPECT_EQ(map.rows.size(), 3u);
    EXPECT_EQ(EntryCount(map), 0u);
  }
}

// Records the order of the commits, then commits as the library's routines do.
std::vector<std::string> commitLog;

void LoggedListCommit(ContainerHandle* handle) {
  commitLog.push_back("list");
  CommitEdgeList(handle);
}

void LoggedGridCommit(ContainerHandle* handle) {
  commitLog.push_back("grid");
  CommitGridMap(handle);
}

TEST(BuildGridMapExport, RebuildsTheHostMapAndCommitsListThenGrid) {
  Edge inside = MakeEdge({{10, 10}, {1500, 10}});
  Edge outside = MakeEdge({{-5000, 10}});
  Edge late = MakeEdge({{10, 10}});
  EdgeList edges{&inside, &outside, &late};
  EdgeGridMap hostMap;
  // Whatever survived of this 5 x 5 grid, or of the cell width of 7, would show in the checks
  // after the call.
  hostMap.rows.assign(5, std::vector<GridCell>(5, GridCell{GridCellEntry{&late, {{0, 0}}}}));
  hostMap.cellWidth = 7;
  ContainerHandle listHandle{&edges, nullptr, LoggedListCommit, nullptr};
  ContainerHandle gridHandle{&hostMap, nullptr, LoggedGridCommit, nullptr};
  commitLog.clear();

  // This size gives one row of two columns. The point at x = 1500 is past the raster but in column
  // 1, so it is entered. The edge at -5000 then stops the build before the late edge, although
  // that one's cell exists.
  BuildGridMap(listHandle, 1000, 999, gridHandle);

  EXPECT_EQ(commitLog, (std::vector<std::string>{"list", "grid"}));
  EXPECT_EQ(edges, (EdgeList{&inside, &outside, &late}));
  // The old rows are gone; the build stopped at the edge outside the grid without telling the host.
  ASSERT_EQ(hostMap.rows.size(), 1u);
  ASSERT_EQ(hostMap.rows[0].size(), 2u);
  EXPECT_EQ(RunsText(EntryOf(hostMap, 0, 0, &inside)), "{0,1}");
  EXPECT_EQ(RunsText(EntryOf(hostMap, 0, 1, &inside)), "");
  EXPECT_EQ(EntryOf(hostMap, 0, 0, &late), nullptr);
  EXPECT_EQ(hostMap.cellWidth, kGridCellSize);
  EXPECT_EQ(hostMap.cellHeight, kGridCellSize);
  EXPECT_EQ(hostMap.width, 1000);
  EXPECT_EQ(hostMap.height, 999);

  // A raster no map can index leaves the host a map without cells.
  BuildGridMap(listHandle, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
               gridHandle);
  EXPECT_TRUE(hostMap.rows.empty());
}

}  // namespace
}  // namespace inktrap
