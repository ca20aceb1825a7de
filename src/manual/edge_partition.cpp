#include "manual/edge_partition.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "automatic/ink_edge_set.h"
#include "edges/grid_map.h"
#include "edges/owned_edges.h"
#include "manual/edge_scratch.h"
#include "manual/junction_graph.h"
#include "manual/manual_trap_engine.h"

namespace inktrap {
namespace {

using Nearness = std::vector<uint8_t>;

constexpr uint8_t kUnmeasured = 255;
// A last piece whose end lies this close (L1) to the first piece's start closes the outline with it; when
// the two points coincide the last point is dropped so that it is not repeated.
constexpr double kJoinDistance = 2.0;
constexpr double kSamePointDistance = 0.1;
// A piece that does not reach the end of the edge must span more than this many steps.
constexpr int32_t kShortestInnerPiece = 5;

Edge* AppendPiece(const Edge& edge, int32_t first, int32_t last, EdgeList& pieces) {
  auto piece = std::make_unique<Edge>();
  piece->points.assign(edge.points.begin() + first, edge.points.begin() + last + 1);
  piece->isNew = edge.isNew;
  piece->trapSpec = edge.trapSpec;
  pieces.push_back(piece.get());
  return piece.release();
}

// Position of the lowest value from `from` down to `to`, the first found winning ties; a 0 ends the scan.
int32_t LowestBackward(std::span<const uint8_t> nearness, int32_t from, int32_t to) {
  int32_t best = from;
  for (int32_t q = from; q >= to; --q) {
    if (nearness[q] < nearness[best]) best = q;
    if (nearness[q] == 0) break;
  }
  return best;
}

int32_t LowestForward(std::span<const uint8_t> nearness, int32_t from, int32_t to) {
  int32_t best = from;
  for (int32_t q = from; q <= to; ++q) {
    if (nearness[q] < nearness[best]) best = q;
    if (nearness[q] == 0) break;
  }
  return best;
}

const GridCell* CellAt(const EdgeGridMap& grid, int32_t row, int32_t column) {
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= grid.rows.size()) return nullptr;
  const std::vector<GridCell>& cells = grid.rows[row];
  return static_cast<size_t>(column) < cells.size() ? &cells[column] : nullptr;
}

}  // namespace

void CutAtClosestApproach(const Edge& edge, std::span<const uint8_t> nearness, EdgeList& pieces) {
  const auto n = static_cast<int32_t>(edge.points.size());
  bool seeking = true;
  int32_t start = 0;
  int32_t k = 0;
  Edge* first = nullptr;
  int32_t i = 0;
  while (i < n) {
    int32_t next = i + 1;
    if (nearness[i] < kFarNearness) {
      i = next;
      continue;
    }
    if (seeking) {
      // The piece starts one point before the closest approach since the previous cut.
      start = LowestBackward(nearness, i, k);
      if (start > 0) --start;
      k = start;
      seeking = false;
      i = next;
      continue;
    }
    if (i == n - 1) {
      k = i;
    } else if (nearness[i + 1] >= kFarNearness) {
      i = next;
      continue;
    } else {
      // The far run ends here: the piece ends one point after the closest approach ahead, and the walk
      // resumes there, so neighbouring pieces overlap around a touching point.
      k = LowestForward(nearness, i, n - 1);
      if (k < n - 1) ++k;
      next = k;
    }
    if (k > start) {
      if (k == n - 1) {
        const double gap =
            first != nullptr ? L1Distance(first->points.front(), edge.points[k]) : kJoinDistance;
        if (gap < kJoinDistance) {
          const int32_t last = gap <= kSamePointDistance ? k - 1 : k;
          first->points.insert(first->points.begin(), edge.points.begin() + start,
                               edge.points.begin() + last + 1);
        } else {
          AppendPiece(edge, start, k, pieces);
        }
      } else if (k > start + kShortestInnerPiece) {
        Edge* piece = AppendPiece(edge, start, k, pieces);
        if (first == nullptr) first = piece;
      }
      seeking = true;
    }
    i = next;
  }
}

void ManualTrapEngine::PartitionEdges() {
  if (!ready_) return;
  contextEdges_.clear();
  EdgeList oldEdges;
  for (Edge* edge : *allEdges_) {
    // A host list may hold null entries; they are no context, and the list is rebuilt without them.
    if (edge == nullptr) continue;
    if (std::find(trapEdges_->begin(), trapEdges_->end(), edge) != trapEdges_->end()) continue;
    (edge->isNew > 0 ? contextEdges_ : oldEdges).push_back(edge);
  }
  if (oldEdges.empty()) return;

  EdgeGridMap trapGrid;
  // A failed build leaves a partial map, which is all the engine can measure against.
  BuildEdgeGrid(rasterWidth_, rasterHeight_, kGridCellSize, kGridCellSize, *trapEdges_, trapGrid);
  // The pieces are the engine's until they replace the old edges, and everything that can run out of
  // memory happens before that: a failure then leaves allEdges naming the old edges, all still alive.
  OwnedEdges pieces;
  RecutOldEdges(oldEdges, pieces.list, trapGrid);
  EdgeList partitioned;
  partitioned.reserve(trapEdges_->size() + contextEdges_.size() + pieces.list.size());
  contextEdges_.reserve(contextEdges_.size() + pieces.list.size());
  contextEdges_.insert(contextEdges_.end(), pieces.list.begin(), pieces.list.end());
  partitioned.insert(partitioned.end(), trapEdges_->begin(), trapEdges_->end());
  partitioned.insert(partitioned.end(), contextEdges_.begin(), contextEdges_.end());
  pieces.list.clear();
  DestroyEdges(oldEdges);
  allEdges_->swap(partitioned);
}

void ManualTrapEngine::RecutOldEdges(const EdgeList& oldEdges, EdgeList& pieces,
                                     const EdgeGridMap& trapGrid) {
  EdgeScratch<Nearness> nearness(oldEdges,
                                 [](const Edge& edge) { return Nearness(edge.points.size(), kUnmeasured); });
  EdgeGridMap oldGrid;
  BuildEdgeGrid(rasterWidth_, rasterHeight_, kGridCellSize, kGridCellSize, oldEdges, oldGrid);

  // The pixel of the padded tile under a point; null outside it, also for the points left of or above the
  // raster that the grid still puts in its first column or row.
  auto pixelAt = [this](const EdgePoint& point) -> TrapPixel* {
    const auto x = static_cast<int32_t>(point.x - paddedRect_.left);
    const auto y = static_cast<int32_t>(point.y - paddedRect_.top);
    if (x < 0 || y < 0 || x >= paddedWidth_ || y >= paddedHeight_) return nullptr;
    return &pixels_[static_cast<size_t>(y) * paddedWidth_ + x];
  };

  for (int32_t row = workRect_.top / kGridCellSize; row <= workRect_.bottom / kGridCellSize; ++row) {
    for (int32_t column = workRect_.left / kGridCellSize; column <= workRect_.right / kGridCellSize;
         ++column) {
      const GridCell* oldCell = CellAt(oldGrid, row, column);
      if (oldCell == nullptr || oldCell->empty()) continue;
      const int32_t left = column * kGridCellSize;
      const int32_t top = row * kGridCellSize;
      SetTile({left, top, std::min(left + kGridCellSize, rasterWidth_),
               std::min(top + kGridCellSize, rasterHeight_)});
      distanceTable_.DrawEdges(trapGrid, paddedRect_, margin_);
      // The points of the edges to trap lie on the edges themselves.
      if (const GridCell* trapCell = CellAt(trapGrid, row, column)) {
        for (const GridCellEntry& entry : *trapCell) {
          for (const PointRun& run : entry.runs) {
            for (int32_t i = run.first; i <= run.last; ++i) {
              if (TrapPixel* pixel = pixelAt(entry.edge->points[i])) pixel->distance = 0.0;
            }
          }
        }
      }
      for (const GridCellEntry& entry : *oldCell) {
        Nearness& list = EdgeScratch<Nearness>::Of(*entry.edge);
        for (const PointRun& run : entry.runs) {
          for (int32_t i = run.first; i <= run.last; ++i) {
            if (const TrapPixel* pixel = pixelAt(entry.edge->points[i]))
              list[i] = static_cast<uint8_t>(std::fabs(pixel->distance));
          }
        }
      }
    }
  }

  for (const Edge* edge : oldEdges)
    CutAtClosestApproach(*edge, EdgeScratch<Nearness>::Of(*edge), pieces);
}

}  // namespace inktrap
