#include "extraction/edge_extraction.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "edges/grid_map.h"
#include "edges/owned_edges.h"
#include "extraction/break_point_finder.h"
#include "extraction/edge_splitter.h"
#include "extraction/frame_clipper.h"
#include "extraction/mask_boundary_tracer.h"

namespace inktrap {

namespace {

// Where a break mark could still cut a piece: a mark's point moves by less than the snapping window's
// reach, and then cuts only a piece with a point less than the cutting radius away. Marks elsewhere need
// not be sought, so the search costs what the selection's outline spans, not what the host claims.
Rect CuttingReach(const EdgeList& pieces) {
  double left = std::numeric_limits<double>::infinity();
  double top = left;
  double right = -left;
  double bottom = -left;
  for (const Edge* piece : pieces) {
    for (const EdgePoint& point : piece->points) {
      left = std::min(left, point.x);
      top = std::min(top, point.y);
      right = std::max(right, point.x);
      bottom = std::max(bottom, point.y);
    }
  }
  // One pixel more covers the truncation of the point to its pixel.
  constexpr double kReach = kSnapReach + kCutReach + 1;
  auto toRect = [](double value) {
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
  };
  if (left > right) return {0, 0, 0, 0};
  return {toRect(left - kReach), toRect(top - kReach), toRect(right + kReach + 1),
          toRect(bottom + kReach + 1)};
}

}  // namespace

int32_t ExtractEdges(HostImage& image, HostMemory& memory, const TrapParams& params, EdgeList& edges,
                     EdgeGridMap& grid) {
  std::vector<int32_t> channels;
  for (const auto& entry : params.channelMap)
    channels.push_back(entry.first);

  const int32_t width = image.Width();
  const int32_t height = image.Height();
  if (width <= 0 || height <= 0 || !GridFits(width, height)) return 1;
  Rect bounds{};
  image.GetBounds(&bounds);

  OwnedEdges boundaries;
  try {
    MaskBoundaryTracer tracer(memory);
    if (tracer.TraceMaskBoundaries(image, boundaries.list) != 0) return 1;
  } catch (...) {
    return 1;
  }
  if (!boundaries.list.empty()) OffsetBoundaries(bounds, boundaries.list);

  OwnedEdges pieces;
  ClipToFrame(width, height, boundaries.list, pieces.list);
  DestroyEdges(boundaries.list);
  if (pieces.list.empty()) return 1;

  std::vector<EdgePoint> breakPoints;
  const double pointX = params.breakPointX;
  const double pointY = params.breakPointY;
  if (0 < pointX && pointX < width && 0 < pointY && pointY < height) breakPoints.push_back({pointX, pointY});
  // Without its work buffer the stage leaves the list as it was, and the pieces are cut at that.
  FindBreakPoints(image, memory, Rect{0, 0, width, height}, CuttingReach(pieces.list), params.markerReadMode,
                  breakPoints, params.channelReadMode, channels);

  OwnedEdges newEdges;
  SplitAtBreakPoints(pieces.list, breakPoints, newEdges.list);
  DestroyEdges(pieces.list);
  AssembleEdgeResult(newEdges.list, edges, width, height, grid);
  newEdges.list.clear();
  return 0;
}

void AssembleEdgeResult(EdgeList& newEdges, EdgeList& edges, int32_t width, int32_t height,
                        EdgeGridMap& grid) {
  // Everything that can run out of memory happens on local containers first.
  EdgeList result = newEdges;
  EdgeList dropped;
  for (Edge* edge : edges) {
    if (edge == nullptr) continue;
    (edge->trapSpec.trapMode != 0 ? result : dropped).push_back(edge);
  }
  const EdgeList kept(result.begin() + static_cast<std::ptrdiff_t>(newEdges.size()), result.end());
  EdgeGridMap rebuilt;
  BuildEdgeGrid(width, height, kGridCellSize, kGridCellSize, newEdges, rebuilt);
  for (Edge* edge : kept) {
    if (!EnterEdge(edge, rebuilt)) break;
  }

  for (Edge* edge : newEdges)
    edge->isNew = 1;
  for (Edge* edge : kept)
    edge->isNew = 0;
  grid = std::move(rebuilt);
  edges.swap(result);
  // The list given to BreakEdge owns its edges: one that leaves it would otherwise never be destroyed.
  for (Edge* edge : dropped)
    delete edge;
}

}  // namespace inktrap
