// Building the spatial index over an edge list: which edges, and which runs of their points, lie in each
// cell of a regular grid.
#pragma once

#include <cstdint>

#include "inktrap/inktrap.h"

namespace inktrap {

// Every map the library builds uses cells of this size in both directions.
constexpr int32_t kGridCellSize = 1000;

// Enters one edge into a map whose rows are already sized. False for a null edge or for a point outside
// the grid; the entries and runs made before that point stay.
bool EnterEdge(Edge* edge, EdgeGridMap& map);

// Whether the map of a width x height raster, in cells of kGridCellSize, has no more cells than one 32-bit
// request of bytes could hold. A host claiming a larger raster could not hold it either, and building its
// map would take memory until the system gives out. Every export refuses such a raster.
bool GridFits(int32_t width, int32_t height);

// Stores the sizes in `map` (which must have no rows), sizes it to ceil((height + 1) / cellHeight) rows of
// ceil((width + 1) / cellWidth) cells, and enters the edges in list order. Returns 0 when every edge was
// entered, 1 when one failed, or when the cells would exceed what GridFits allows (the map then has no
// rows); the edges before a failed one stay entered and the later ones are not. cellWidth and cellHeight
// must be positive.
int32_t BuildEdgeGrid(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight,
                      const EdgeList& edges, EdgeGridMap& map);

}  // namespace inktrap
