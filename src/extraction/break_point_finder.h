// Where the outlines are cut: one point per blob of break marks in the host's marker plane, plus the
// parameter block's point, each moved onto a nearby ink corner.
#pragma once

#include <cstdint>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap {

struct BreakCandidate {
  double x;
  double y;
  // The farthest a corner may lie, in grid steps, and still capture the point; 1 never moves it.
  int32_t searchRadius;
};

// A blob pixel waiting to have its neighbours visited, in tile coordinates.
struct TilePixel {
  int32_t column;
  int32_t row;
};

// The work buffer serves at most this many channel windows; channels after them are not read.
inline constexpr int32_t kMaxSnapChannels = 104;
// Snapping keeps a point within this many pixels of the pixel it started on, along each axis.
inline constexpr int32_t kSnapReach = 20;

// Replaces `breakPoints` by the final break points inside `area` (clipped to the raster): a single point
// given on entry first, snapped with radius 5, then one point per marked blob in tile order, where the
// tiles of 1000 x 1000 pixels are laid from the area's top left corner and only those whose core meets
// `searched` are read. A list of any other length on entry is kept in front, unsnapped. Corners are sought
// over the first kMaxSnapChannels of `channels`; a channel whose read fails counts as paper there. The mode
// arguments are passed to the host reads unchanged. Returns 0, or 2 when HostMemory refuses the work buffer,
// with `breakPoints` unchanged. The buffer goes back to HostMemory on every path, and on an exception
// `breakPoints` is unchanged.
int32_t FindBreakPoints(HostImage& image, HostMemory& memory, const Rect& area, const Rect& searched,
                        int32_t markerReadMode, std::vector<EdgePoint>& breakPoints, int32_t channelReadMode,
                        const std::vector<int32_t>& channels);

// Appends a candidate for each blob of marked pixels (byte above 20, four-connected) that starts in the
// core [coreColumnStart, coreColumnEnd) x [coreRowStart, coreRowEnd) and whose centroid, over the part of
// the blob inside the tile, lies in the core. Candidates are in raster coordinates, with a search radius
// of ceil(sqrt(pixel count)). `tile` holds tileWidth x tileHeight bytes; the bytes of every blob found are
// set to 0. `fillStack` is scratch, kept by the caller so that its storage is reused from tile to tile.
void FindMarkBlobs(uint8_t* tile, int32_t tileWidth, int32_t tileHeight, int32_t coreColumnStart,
                   int32_t coreColumnEnd, int32_t coreRowStart, int32_t coreRowEnd, int32_t tileLeft,
                   int32_t tileTop, std::vector<BreakCandidate>& candidates,
                   std::vector<TilePixel>& fillStack);

}  // namespace inktrap
