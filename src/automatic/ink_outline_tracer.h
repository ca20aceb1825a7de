// The outlines of the ink (or no-ink) areas of a channel or of a composed plane as closed edges, for the
// automatic engine, which gets no edges from the host. The image is read in bands of 100 rows, so only the
// two-bit crack map ever covers all of it.
#pragma once

#include <cstdint>
#include <span>

#include "automatic/ink_edge_set.h"
#include "inktrap/inktrap.h"

namespace inktrap {

class InkOutlineTracer {
 public:
  // Appends one closed Edge (first point repeated) per outline of the areas whose binarised value is
  // `label`: a byte above 244 binarises to 255 (no ink), any other to 0 (ink); the last column and the last
  // row always take 255 - label, so every traced area ends one pixel inside the right and bottom border.
  // Points are pixel corners of the traced image; the box is {min x, min y, max x + 1, max y + 1}, and an
  // outline whose box is 4 or less both ways is dropped. Every other field is that of a new Edge; the
  // caller owns the new edges.
  //
  // Rows come from image->ReadChannel(channel, mode) or, when channel is -1, from `plane` (width x height
  // bytes, rows packed), in which case `image` is never called and may be null. Returns 0, or 1 when
  // `memory` refuses the band buffer of width x 101 bytes, or the sizes cannot make one (negative, or
  // beyond the 32-bit request), before anything is read, or 4 when a read fails, at that read. On 1, 4 or
  // an exception (from the heap) `edges` is unchanged and the band buffer is given back.
  int32_t TraceInkOutlines(HostImage* image, HostMemory* memory, EdgeList& edges, int32_t width,
                           int32_t height, uint8_t label, int32_t mode, int32_t channel,
                           const uint8_t* plane);

 private:
  // The band's rows: read into `rows`, or where they lie in the plane; null when the read failed.
  const uint8_t* ReadBand(uint8_t* rows, int32_t firstRow, int32_t endRow) const;
  // Binarises the band's rows from `source` into `rows`; both may be the same.
  void BinariseBand(const uint8_t* source, uint8_t* rows, int32_t firstRow, int32_t endRow) const;

  HostImage* image_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t channel_ = -1;
  const uint8_t* plane_ = nullptr;
  int32_t mode_ = -1;
  uint8_t label_ = 0;
};

// Traces the ink areas (label 0) of every channel c of params.inkList, in list order, over the whole
// width x height raster into inkEdgeSets[c], and marks each new edge with trapMode 1, trapDirection 1 and
// the low byte of trapWidth. A channel whose buffer is refused, whose tracing runs out of heap or whose
// read fails keeps its set as it was, and the others are still traced. Returns false when a read failed;
// the other failures are not reported. inkCount is clamped to 0..64 and entries that do not index
// `inkEdgeSets` are skipped.
bool PrepareInkEdges(const TrapParams& params, std::span<InkEdgeSet> inkEdgeSets, HostImage* image,
                     HostMemory* memory, int32_t width, int32_t height, int32_t trapWidth,
                     int32_t channelReadMode);

}  // namespace inktrap
