// Frame clipping: the stretch of an outline that runs along the raster's frame separates no two colours
// and must not be trapped.
#pragma once

#include <cstdint>

#include "inktrap/inktrap.h"

namespace inktrap {

// Appends to `pieces` new edges holding the stretches of each closed boundary that run through the
// interior of a width x height raster, each starting and ending on the frame; a boundary that never
// touches the frame is copied whole. Pieces of fewer than five points are dropped. The appended edges
// belong to the caller; on an exception `pieces` is left as it was and nothing leaks.
void ClipToFrame(int32_t width, int32_t height, const EdgeList& boundaries, EdgeList& pieces);

}  // namespace inktrap
