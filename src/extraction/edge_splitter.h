// Cutting frame-clipped pieces where break points lie near them, moved onto a nearby corner of the
// outline so that edges end at corners.
#pragma once

#include <cstdint>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap {

// A break point cuts a piece only when one of the piece's points lies closer than this, along each axis.
inline constexpr int32_t kCutReach = 5;

// Appends to `newEdges` the new edges cut from each piece, in piece order; a piece with no break point
// near it passes through as one edge. Recomputes the bounding box of a piece whose box is less than one
// pixel wide or high. The appended edges belong to the caller; on an exception `newEdges` is left as it
// was and nothing leaks.
void SplitAtBreakPoints(const EdgeList& pieces, const std::vector<EdgePoint>& breakPoints,
                        EdgeList& newEdges);

// The index of the piece's point nearest to (x, y) in the first run of points within `radius` whose
// nearest point lies closer than `radius`, or -1. Distances are the larger of the two axis differences,
// each truncated toward zero; a point outside `box` matches nothing.
int32_t NearestPointIndex(double x, double y, const Edge& piece, const Rect& box, int32_t radius);

// `index` moved onto the sharpest corner within five points of it, if one is sharp enough. `index` must
// be a valid index of `points`.
int32_t RefineBreakIndex(const std::vector<EdgePoint>& points, int32_t index);

}  // namespace inktrap
