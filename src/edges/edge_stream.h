// Reader of the serialized edge stream: a count, then one record per edge (point count, points, the
// bounding box, isNew, the 267 TrapSpec bytes and the three junction words), little-endian, unpadded.
#pragma once

#include <cstdint>

#include "inktrap/inktrap.h"

namespace inktrap {

// Bytes of a record with `pointCount` points.
constexpr int64_t EdgeRecordSize(int64_t pointCount) {
  return 303 + 16 * pointCount;
}

// Appends one new Edge per record to `list`. Never reads past `byteCount`: a record whose point count is
// negative or runs past the end makes no Edge and stops the read, and so does a record with a point that
// is not a raster point (UsablePoint). Returns true when the records end exactly at `byteCount`; the
// edges of the records before a bad one stay appended either way.
bool ReadEdgeStream(const uint8_t* bytes, int32_t byteCount, EdgeList& list);

}  // namespace inktrap
