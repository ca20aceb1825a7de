// Signed nearest-edge fields over a rectangle of the raster, drawn outward from the edge points of a grid
// map rather than searched for per pixel.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "inktrap/inktrap.h"

namespace inktrap {

// One pixel of a field. `distance` is negative on the left of the walking direction of the nearest edge's
// points (y downward) and positive on its right; 255.0 with a null edge means no edge within reach.
struct TrapPixel {
  double distance;
  Edge* edge;
  int32_t pointIndex;  // the point of `edge` whose step or turn gave `distance`
};

// Edge points are expected on pixel corners, one unit step apart. A pixel touching a step gets magnitude 1,
// the next one out 2, up to the reach; each right-angle turn fills the quadrant outside it from a corner
// table. A pixel keeps the first of equally near values.
class DistanceTable {
 public:
  DistanceTable() = default;
  DistanceTable(const DistanceTable&) = delete;
  DistanceTable& operator=(const DistanceTable&) = delete;

  // Borrows `pixels` (pixelCount records) and fills the lookup tables for reach n = `reach`; 0, or 2 when
  // a table cannot be had (a negative reach, a byte size above 32 bits, or the heap refuses it), after
  // which drawing only resets.
  int32_t Init(TrapPixel* pixels, int32_t pixelCount, int32_t reach, bool euclidean);
  // Every record becomes {255.0, null, 0}.
  void Reset();
  // Resets the records of `rect`, then draws every entry of every grid cell that `rect` overlaps into them,
  // addressed row-major over `rect`, which must fit pixelCount; records past `rect`'s area are left as
  // they were. A `reach` above n is drawn as n.
  void DrawEdges(const EdgeGridMap& grid, Rect rect, int32_t reach);
  // DrawEdges for a caller that changes nothing but signs between draws: only the blocks that the
  // previous Redraw drew are reset, and the records of `rect` that no Redraw reached before, so the
  // records of `rect` come out the same; records past every rectangle drawn are never touched. The first
  // Redraw after DrawEdges or DrawEntry resets all of `rect`'s records.
  void Redraw(const EdgeGridMap& grid, Rect rect, int32_t reach);
  // Draws the runs of one entry, each to one point beyond its last, without resetting; indices outside the
  // edge's points are skipped.
  void DrawEntry(const GridCellEntry& entry, Rect rect, int32_t reach);
  // Frees the lookup tables; drawing afterwards draws nothing.
  void Release();

  // Calls visit(first, end) for runs of the columns of row y (0 <= y < its height) of the rectangle last
  // drawn by DrawEdges or Redraw, left to right: every record of the row outside them is {255.0, null, 0}.
  // After Reset there is no run; after DrawEntry the run is the whole row of its rectangle.
  template <class Visit>
  void ForEachDrawnRun(int32_t y, Visit visit) const {
    if (!blocksValid_) {
      visit(0, layout_.right - layout_.left);
      return;
    }
    ForEachMarkedRun(y / kBlockSize, visit);
  }

 private:
  // Calls visit(first, end) for the columns of each run of drawn blocks in block row `row`.
  template <class Visit>
  void ForEachMarkedRun(int32_t row, Visit& visit) const {
    const uint8_t* marks = blockMarks_.get() + static_cast<ptrdiff_t>(row) * blockColumns_;
    const int32_t width = layout_.right - layout_.left;
    for (int32_t column = 0; column < blockColumns_;) {
      if (marks[column] == 0) {
        ++column;
        continue;
      }
      const int32_t first = column;
      while (column < blockColumns_ && marks[column] != 0)
        ++column;
      visit(first * kBlockSize, std::min(column * kBlockSize, width));
    }
  }

  struct Turn {
    int32_t axis = 0;  // 1 when the step into the point is horizontal
    int32_t side = 0;
    int32_t corner = 0;  // quadrant outside a right-angle turn, 1 to 4, or 0
    double cornerSign = 1.0;
  };

  static Turn ClassifyTurn(const EdgePoint& prev, const EdgePoint& cur, const EdgePoint& next);
  void DrawVertex(Edge* edge, const EdgePoint& prev, const EdgePoint& cur, const EdgePoint& next,
                  const Rect& rect, int32_t reach, int32_t pointIndex);
  void DrawCrossLine(Edge* edge, int32_t sx, int32_t sy, int32_t dx, int32_t dy, const Rect& rect,
                     int32_t reach, int32_t pointIndex);
  void DrawCorner(Edge* edge, int32_t qx, int32_t qy, int32_t ex, int32_t ey, double sign, const Rect& rect,
                  int32_t reach, int32_t pointIndex);
  void DrawGrid(const EdgeGridMap& grid, Rect rect, int32_t reach);
  void DrawRuns(const GridCellEntry& entry, const Rect& rect, int32_t reach);
  // Resets the records first..end-1 that exist.
  void ResetRecords(int64_t first, int64_t end);
  // Starts marking blocks for `rect`; false when its blocks do not fit the marks.
  bool StartMarks(const Rect& rect);
  // Marks the blocks of raster pixels x0..x1, y0..y1 (inclusive, inside the rectangle being drawn).
  void MarkDrawn(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

  // Drawn records are tracked in square blocks of pixels of the drawn rectangle, so that resetting and
  // reading a field can pass over the blocks that no edge reaches.
  static constexpr int32_t kBlockSize = 16;

  TrapPixel* pixels_ = nullptr;
  int32_t pixelCount_ = 0;
  int32_t reach_ = 0;                          // n; 0 while the tables are missing, so that nothing is drawn
  std::unique_ptr<double[]> stepDistances_;    // [k] = k + 1
  std::unique_ptr<double[]> cornerDistances_;  // [i * n + j], symmetric in i and j
  std::unique_ptr<uint8_t[]> blockMarks_;      // 1 where a block of layout_ holds a drawn record
  int64_t blockCapacity_ = 0;
  Rect layout_{};  // the rectangle that the marks describe
  int32_t blockColumns_ = 0;
  int32_t blockRows_ = 0;
  bool marking_ = false;        // blocks are being marked for layout_
  bool blocksValid_ = false;    // the marks cover every drawn record of layout_
  bool resetByBlocks_ = false;  // every record below resetRecords_ outside the marked blocks is reset
  int64_t resetRecords_ = 0;
};

}  // namespace inktrap
