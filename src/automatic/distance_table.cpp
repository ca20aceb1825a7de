#include "automatic/distance_table.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace inktrap {
namespace {

constexpr double kNoEdgeDistance = 255.0;
// Stands in for the missing neighbour of an open edge's end points.
constexpr EdgePoint kNoPoint{-1.0, -1.0};

int32_t Trunc(double value) {
  return static_cast<int32_t>(value);
}

// Inclusive range of steps; empty when first > last.
struct Span {
  int32_t first;
  int32_t last;
};

// The steps t in [0, count) at which origin + t * dir lies in [lo, hi); dir is -1, 0 or +1. Clipping the
// loop bounds once keeps the bounds test out of the per-pixel work.
Span ClipSteps(int32_t origin, int32_t dir, int32_t lo, int32_t hi, int32_t count) {
  Span span{0, count - 1};
  if (dir > 0) {
    span.first = std::max(span.first, lo - origin);
    span.last = std::min(span.last, hi - 1 - origin);
  } else if (dir < 0) {
    span.first = std::max(span.first, origin - hi + 1);
    span.last = std::min(span.last, origin - lo);
  } else if (origin < lo || origin >= hi) {
    span.last = -1;
  }
  return span;
}

// Strictly smaller only, so that of equally near values the one drawn first stays.
inline void Offer(TrapPixel& pixel, double magnitude, double sign, Edge* edge, int32_t pointIndex) {
  if (magnitude < std::fabs(pixel.distance)) pixel = {sign * magnitude, edge, pointIndex};
}

}  // namespace

int32_t DistanceTable::Init(TrapPixel* pixels, int32_t pixelCount, int32_t reach, bool euclidean) {
  Release();
  pixels_ = pixels;
  pixelCount_ = pixelCount;
  // Byte sizes beyond 32 bits count as refused; the step-table test first keeps n * n * 8 within 64 bits.
  constexpr uint64_t kLargestRequest = UINT32_MAX;
  if (reach < 0) return 2;
  const uint64_t n = static_cast<uint64_t>(reach);
  if (n * sizeof(double) > kLargestRequest || n * n * sizeof(double) > kLargestRequest) return 2;
  std::unique_ptr<double[]> steps(new (std::nothrow) double[n]);
  std::unique_ptr<double[]> corners(new (std::nothrow) double[n * n]);
  if (steps == nullptr || corners == nullptr) return 2;

  for (int32_t k = 0; k < reach; ++k)
    steps[k] = k + 1;
  for (int32_t i = 0; i < reach; ++i) {
    const double di = i + 1;
    for (int32_t j = 0; j < reach; ++j) {
      const double dj = j + 1;
      corners[static_cast<size_t>(i) * n + j] = euclidean ? std::sqrt(di * di + dj * dj) : std::max(di, dj);
    }
  }
  // A rectangle of w x h <= N records has at most N / s² + (w + h) / s + 1 blocks of side s, and
  // w + h <= N + 1.
  const int64_t records = std::max(pixelCount, 0);
  const int64_t capacity = records / (kBlockSize * kBlockSize) + (records + 1) / kBlockSize + 2;
  std::unique_ptr<uint8_t[]> marks(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
  if (marks == nullptr) return 2;
  std::fill_n(marks.get(), capacity, uint8_t{0});
  stepDistances_ = std::move(steps);
  cornerDistances_ = std::move(corners);
  blockMarks_ = std::move(marks);
  blockCapacity_ = capacity;
  reach_ = reach;
  // No record is reset yet and no block is marked: the first Redraw resets just its rectangle's records.
  StartMarks(Rect{});
  marking_ = false;
  resetByBlocks_ = true;
  return 0;
}

void DistanceTable::Reset() {
  if (pixelCount_ > 0) std::fill_n(pixels_, pixelCount_, TrapPixel{kNoEdgeDistance, nullptr, 0});
  resetRecords_ = std::max(pixelCount_, 0);
  // No rectangle and no drawn block: every record is reset.
  StartMarks(Rect{});
  marking_ = false;
  resetByBlocks_ = blocksValid_;
}

void DistanceTable::ResetRecords(int64_t first, int64_t end) {
  end = std::min<int64_t>(end, pixelCount_);
  if (end > first) std::fill(pixels_ + first, pixels_ + end, TrapPixel{kNoEdgeDistance, nullptr, 0});
}

void DistanceTable::Release() {
  stepDistances_.reset();
  cornerDistances_.reset();
  blockMarks_.reset();
  blockCapacity_ = 0;
  layout_ = {};
  blockColumns_ = blockRows_ = 0;
  marking_ = blocksValid_ = resetByBlocks_ = false;
  resetRecords_ = 0;
  reach_ = 0;
}

bool DistanceTable::StartMarks(const Rect& rect) {
  layout_ = rect;
  const int32_t width = std::max(rect.right - rect.left, 0);
  const int32_t height = std::max(rect.bottom - rect.top, 0);
  blockColumns_ = (width + kBlockSize - 1) / kBlockSize;
  blockRows_ = (height + kBlockSize - 1) / kBlockSize;
  const int64_t blocks = int64_t{blockColumns_} * blockRows_;
  marking_ = blockMarks_ != nullptr && blocks <= blockCapacity_;
  if (marking_) std::fill_n(blockMarks_.get(), blocks, uint8_t{0});
  blocksValid_ = marking_;
  return marking_;
}

void DistanceTable::MarkDrawn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!marking_) return;
  const int32_t firstColumn = (x0 - layout_.left) / kBlockSize;
  const int32_t lastColumn = (x1 - layout_.left) / kBlockSize;
  for (int32_t row = (y0 - layout_.top) / kBlockSize; row <= (y1 - layout_.top) / kBlockSize; ++row) {
    uint8_t* marks = blockMarks_.get() + static_cast<ptrdiff_t>(row) * blockColumns_;
    std::fill(marks + firstColumn, marks + lastColumn + 1, uint8_t{1});
  }
}

void DistanceTable::DrawEdges(const EdgeGridMap& grid, Rect rect, int32_t reach) {
  // The records are sized for the largest tile but only `rect`'s are read back: clear just those.
  const int64_t area = int64_t{std::max(rect.right - rect.left, 0)} * std::max(rect.bottom - rect.top, 0);
  if (pixelCount_ > 0)
    std::fill_n(pixels_, std::min<int64_t>(area, pixelCount_), TrapPixel{kNoEdgeDistance, nullptr, 0});
  // Records past the area keep whatever they held, so a later Redraw cannot go by the marks alone.
  resetByBlocks_ = false;
  StartMarks(rect);
  DrawGrid(grid, rect, reach);
  marking_ = false;
}

void DistanceTable::Redraw(const EdgeGridMap& grid, Rect rect, int32_t reach) {
  const int64_t area = int64_t{std::max(rect.right - rect.left, 0)} * std::max(rect.bottom - rect.top, 0);
  if (!resetByBlocks_) {
    // Drawn by hand or past the marks: only the records about to be read are known, once reset.
    ResetRecords(0, area);
    resetRecords_ = area;
  } else {
    const ptrdiff_t width = layout_.right - layout_.left;
    const int32_t height = layout_.bottom - layout_.top;
    for (int32_t row = 0; row < blockRows_; ++row) {
      const int32_t endY = std::min((row + 1) * kBlockSize, height);
      auto reset = [&](int32_t first, int32_t end) {
        for (int32_t y = row * kBlockSize; y < endY; ++y)
          std::fill_n(pixels_ + y * width + first, end - first, TrapPixel{kNoEdgeDistance, nullptr, 0});
      };
      ForEachMarkedRun(row, reset);
    }
    // Records never reached before are reset when a rectangle first reaches them.
    if (area > resetRecords_) {
      ResetRecords(resetRecords_, area);
      resetRecords_ = area;
    }
  }
  resetByBlocks_ = StartMarks(rect);
  DrawGrid(grid, rect, reach);
  marking_ = false;
}

void DistanceTable::DrawGrid(const EdgeGridMap& grid, Rect rect, int32_t reach) {
  const int32_t rowLast = std::min(rect.bottom / grid.cellHeight, static_cast<int32_t>(grid.rows.size()) - 1);
  for (int32_t row = std::max(rect.top / grid.cellHeight, 0); row <= rowLast; ++row) {
    const std::vector<GridCell>& cells = grid.rows[row];
    const int32_t columnLast = std::min(rect.right / grid.cellWidth, static_cast<int32_t>(cells.size()) - 1);
    for (int32_t column = std::max(rect.left / grid.cellWidth, 0); column <= columnLast; ++column) {
      for (const GridCellEntry& entry : cells[column])
        DrawRuns(entry, rect, reach);
    }
  }
}

void DistanceTable::DrawEntry(const GridCellEntry& entry, Rect rect, int32_t reach) {
  // Drawn by hand, the records are no longer described by any marks.
  layout_ = rect;
  marking_ = blocksValid_ = resetByBlocks_ = false;
  DrawRuns(entry, rect, reach);
}

void DistanceTable::DrawRuns(const GridCellEntry& entry, const Rect& rect, int32_t reach) {
  // A reach beyond the tables would read past them; the manual engine's untrap pass asks for one more
  // than its table holds when the trap width is at least 20.
  reach = std::min(reach, reach_);
  if (reach <= 0) return;
  Edge* edge = entry.edge;
  const std::vector<EdgePoint>& points = edge->points;
  const int32_t count = static_cast<int32_t>(points.size());
  // A single point equals itself but has no second point to wrap to.
  const bool closed = count > 1 && points[count - 1].x == points[0].x && points[count - 1].y == points[0].y;
  for (const PointRun& run : entry.runs) {
    // One point beyond the run draws the step that leads out of the cell; min() first avoids overflow.
    const int32_t end = std::min(run.last, count - 2) + 1;
    // A window without any point of the edge hands in a run starting at -1.
    for (int32_t i = std::max(run.first, 0); i <= end; ++i) {
      const EdgePoint& prev = i > 0 ? points[i - 1] : kNoPoint;
      const EdgePoint& next = i + 1 < count ? points[i + 1] : closed ? points[1] : kNoPoint;
      DrawVertex(edge, prev, points[i], next, rect, reach, i);
    }
  }
}

DistanceTable::Turn DistanceTable::ClassifyTurn(const EdgePoint& prev, const EdgePoint& cur,
                                                const EdgePoint& next) {
  Turn turn;
  if (cur.x > prev.x) {
    turn.axis = 1;
    turn.side = -1;
    if (next.x == cur.x) {
      turn.corner = next.y < cur.y ? 4 : 1;
      turn.cornerSign = next.y < cur.y ? 1.0 : -1.0;
    }
  } else if (prev.x > cur.x) {
    turn.axis = 1;
    turn.side = 1;
    if (next.x == cur.x) {
      turn.corner = next.y < cur.y ? 3 : 2;
      turn.cornerSign = next.y < cur.y ? -1.0 : 1.0;
    }
  } else if (prev.x == cur.x && cur.y > prev.y) {
    turn.side = -1;
    if (next.y == cur.y) {
      turn.corner = next.x < cur.x ? 4 : 3;
      turn.cornerSign = next.x < cur.x ? -1.0 : 1.0;
    }
  } else if (prev.x == cur.x && prev.y > cur.y) {
    turn.side = 1;
    if (next.y == cur.y) {
      turn.corner = next.x < cur.x ? 1 : 2;
      turn.cornerSign = next.x < cur.x ? 1.0 : -1.0;
    }
  }
  return turn;
}

void DistanceTable::DrawVertex(Edge* edge, const EdgePoint& prev, const EdgePoint& cur, const EdgePoint& next,
                               const Rect& rect, int32_t reach, int32_t pointIndex) {
  if (prev.x == -1.0) return;
  const Turn turn = ClassifyTurn(prev, cur, next);

  // The line of pixels across the step into `cur`, starting on its left-hand side.
  if (turn.axis == 1 && turn.side == -1) {
    DrawCrossLine(edge, Trunc(cur.x - 1), Trunc(cur.y - reach), 0, 1, rect, reach, pointIndex);
  } else if (turn.axis == 1) {
    DrawCrossLine(edge, Trunc(cur.x), Trunc(cur.y + reach - 1), 0, -1, rect, reach, pointIndex);
  } else if (turn.side == 1) {
    DrawCrossLine(edge, Trunc(cur.x - reach), Trunc(cur.y), 1, 0, rect, reach, pointIndex);
  } else {
    DrawCrossLine(edge, Trunc(cur.x + reach - 1), Trunc(cur.y - 1), -1, 0, rect, reach, pointIndex);
  }

  switch (turn.corner) {
    case 1:
      DrawCorner(edge, Trunc(cur.x), Trunc(cur.y - 1), 1, -1, turn.cornerSign, rect, reach, pointIndex);
      break;
    case 2:
      DrawCorner(edge, Trunc(cur.x - 1), Trunc(cur.y - 1), -1, -1, turn.cornerSign, rect, reach, pointIndex);
      break;
    case 3:
      DrawCorner(edge, Trunc(cur.x - 1), Trunc(cur.y), -1, 1, turn.cornerSign, rect, reach, pointIndex);
      break;
    case 4:
      DrawCorner(edge, Trunc(cur.x), Trunc(cur.y), 1, 1, turn.cornerSign, rect, reach, pointIndex);
      break;
    default:
      break;
  }
}

void DistanceTable::DrawCrossLine(Edge* edge, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                                  const Rect& rect, int32_t reach, int32_t pointIndex) {
  // Step t of the 2 * reach pixels stands for k = t - reach on the left and k = t - reach + 1 on the right.
  const Span xs = ClipSteps(sx, dx, rect.left, rect.right, 2 * reach);
  const Span ys = ClipSteps(sy, dy, rect.top, rect.bottom, 2 * reach);
  const int32_t first = std::max(xs.first, ys.first);
  const int32_t last = std::min(xs.last, ys.last);
  if (first > last) return;
  MarkDrawn(std::min(sx + first * dx, sx + last * dx), std::min(sy + first * dy, sy + last * dy),
            std::max(sx + first * dx, sx + last * dx), std::max(sy + first * dy, sy + last * dy));
  const ptrdiff_t width = rect.right - rect.left;
  const ptrdiff_t stride = dy * width + dx;
  ptrdiff_t index = (sy + first * dy - rect.top) * width + (sx + first * dx - rect.left);
  const double* steps = stepDistances_.get();
  int32_t t = first;
  for (; t <= last && t < reach; ++t, index += stride) {
    Offer(pixels_[index], steps[reach - 1 - t], -1.0, edge, pointIndex);
  }
  for (; t <= last; ++t, index += stride)
    Offer(pixels_[index], steps[t - reach], 1.0, edge, pointIndex);
}

void DistanceTable::DrawCorner(Edge* edge, int32_t qx, int32_t qy, int32_t ex, int32_t ey, double sign,
                               const Rect& rect, int32_t reach, int32_t pointIndex) {
  const Span as = ClipSteps(qx, ex, rect.left, rect.right, reach);
  const Span bs = ClipSteps(qy, ey, rect.top, rect.bottom, reach);
  if (as.first > as.last || bs.first > bs.last) return;
  MarkDrawn(std::min(qx + as.first * ex, qx + as.last * ex), std::min(qy + bs.first * ey, qy + bs.last * ey),
            std::max(qx + as.first * ex, qx + as.last * ex), std::max(qy + bs.first * ey, qy + bs.last * ey));
  const ptrdiff_t width = rect.right - rect.left;
  for (int32_t b = bs.first; b <= bs.last; ++b) {
    // The table is symmetric, so its row b holds the values (a, b) of one pixel row, in order of a.
    const double* corners = cornerDistances_.get() + static_cast<ptrdiff_t>(b) * reach_;
    ptrdiff_t index = (qy + b * ey - rect.top) * width + (qx + as.first * ex - rect.left);
    for (int32_t a = as.first; a <= as.last; ++a, index += ex) {
      Offer(pixels_[index], corners[a], sign, edge, pointIndex);
    }
  }
}

}  // namespace inktrap
