/*
 * Indexes edges by the grid cells their points fall in, so that a cell lists each edge passing
 * through it with the index ranges of its points there. BuildEdgeGrid checks the cell total before
 * it allocates rows, then passes the edges one by one to EnterEdge, which finds the grid's extent
 * from those rows. The map stores the edge pointers it is given and copies no points.
 */
#include "edges/grid_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace inktrap {

namespace {

// ceil((extent + 1) / cellSize), in 64 bits so that extents near INT32_MAX cannot overflow; a negative
// extent gives no cells rather than a wrapped size.
size_t CellCount(int32_t extent, int32_t cellSize) {
  // The extra cell gives a coordinate equal to the extent a place: extent 2000 with cell size 1000
  // gives 3 cells, and 2000 falls in index 2.
  const int64_t count = (static_cast<int64_t>(extent) + cellSize) / cellSize;
  return static_cast<size_t>(std::max<int64_t>(count, 0));
}

bool CellsFit(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight) {
  // Each count is at most 2^31, so the product cannot overflow.
  const auto cells = static_cast<uint64_t>(CellCount(width, cellWidth)) * CellCount(height, cellHeight);
  return cells <= std::numeric_limits<int32_t>::max() / sizeof(GridCell);
}

}  // namespace

bool GridFits(int32_t width, int32_t height) {
  return CellsFit(width, height, kGridCellSize, kGridCellSize);
}

bool EnterEdge(Edge* edge, EdgeGridMap& map) {
  if (edge == nullptr) return false;
  const std::vector<EdgePoint>& points = edge->points;
  const auto n = static_cast<int32_t>(points.size());
  if (n == 0) return true;

  const auto rowCount = static_cast<double>(map.rows.size());
  // Row 0 stands for every row, so all rows must have the same length.
  const auto columnCount = static_cast<double>(map.rows.empty() ? 0 : map.rows[0].size());
  const double cellWidth = map.cellWidth;
  const double cellHeight = map.cellHeight;

  size_t previousRow = 0;
  size_t previousColumn = 0;
  size_t previousEntry = 0;
  int32_t runStart = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Compared as doubles so that huge or NaN coordinates fail instead of overflowing the conversion.
    const double rowIndex = std::trunc(points[i].y / cellHeight);
    const double columnIndex = std::trunc(points[i].x / cellWidth);
    // Truncation goes toward zero, so a coordinate of -0.5 passes as index 0, while -1000 with
    // cell size 1000 gives -1 and fails.
    if (!(rowIndex >= 0 && rowIndex < rowCount && columnIndex >= 0 && columnIndex < columnCount))
      return false;
    const auto row = static_cast<size_t>(rowIndex);
    const auto column = static_cast<size_t>(columnIndex);
    GridCell& cell = map.rows[row][column];
    const bool sameCell = i > 0 && row == previousRow && column == previousColumn;

    size_t entry = previousEntry;
    if (!sameCell) {
      entry = cell.size();
      // An edge that comes back to a cell reuses its entry there, which then holds several runs.
      if (i > 0) {
        const auto found =
            std::find_if(cell.begin(), cell.end(), [edge](const GridCellEntry& e) { return e.edge == edge; });
        entry = static_cast<size_t>(found - cell.begin());
      }
      if (entry == cell.size()) cell.push_back(GridCellEntry{edge, {}});
    }

    if (i == 0) {
      runStart = 0;
    } else if (sameCell) {
      // A lone point never gets here, so its entry has no runs.
      if (i == n - 1) cell[entry].runs.push_back(PointRun{runStart, i});
    } else {
      // The final segment belongs to the run of the cell it leaves.
      const int32_t last = i == n - 1 ? i : i - 1;
      // With cells A A B B B, A gets run 0 to 1 and B gets 2 to 4. With A A B, A gets 0 to 2 and
      // B's entry stays without a run.
      map.rows[previousRow][previousColumn][previousEntry].runs.push_back(PointRun{runStart, last});
      runStart = i;
    }

    previousRow = row;
    previousColumn = column;
    previousEntry = entry;
  }
  return true;
}

int32_t BuildEdgeGrid(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight,
                      const EdgeList& edges, EdgeGridMap& map) {
  map.cellWidth = cellWidth;
  map.cellHeight = cellHeight;
  map.width = width;
  map.height = height;
  if (!CellsFit(width, height, cellWidth, cellHeight)) return 1;
  map.rows.assign(CellCount(height, cellHeight), std::vector<GridCell>(CellCount(width, cellWidth)));
  for (Edge* edge : edges) {
    if (!EnterEdge(edge, map)) return 1;
  }
  return 0;
}

}  // namespace inktrap
