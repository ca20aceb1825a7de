// First stage of edge extraction: the outlines of the selection mask inside the bounds rectangle as closed
// edges, read in strips so that the mask is never held whole.
#pragma once

#include <cstdint>
#include <vector>

#include "edges/contour_tracer.h"
#include "inktrap/inktrap.h"

namespace inktrap {

class MaskBoundaryTracer {
 public:
  explicit MaskBoundaryTracer(HostMemory& memory) : memory_(memory) {}

  // Appends one closed Edge per outline of the mask inside the raster's bounds rectangle (a byte of 128 or
  // more is inside), in mask coordinates: x from 0 to the bounds' width, y from 0 to its height. The caller
  // owns the new edges. Returns 0, or 1 when HostMemory refuses the strip buffer. On a non-zero result or
  // an exception (from the heap or the host) `boundaries` is unchanged and every buffer is given back.
  int32_t TraceMaskBoundaries(HostImage& image, EdgeList& boundaries);

 private:
  int32_t ReadMaskOutlines(HostImage& image, std::vector<Contour>& contours);
  static void MakeBoundaryEdges(const std::vector<Contour>& contours, EdgeList& boundaries);

  HostMemory& memory_;
};

// Moves every point by (bounds.left, bounds.top) and recomputes each edge's bounding box.
void OffsetBoundaries(const Rect& bounds, EdgeList& boundaries);

// Sets the bounding box from the points, each coordinate truncated toward zero. The edge must have a point,
// and every point must be usable (edges/edge_points.h), or the truncation is undefined.
void UpdateBounds(Edge& edge);

}  // namespace inktrap
