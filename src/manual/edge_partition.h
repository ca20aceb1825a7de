// Re-cutting of older edges where they come closest to the edges being trapped, so that an older edge that
// runs along a new one leaves only the stretches that keep their distance.
#pragma once

#include <cstdint>
#include <span>

#include "inktrap/inktrap.h"

namespace inktrap {

// A point nearer than this, in whole pixels, to an edge to trap lies in a cut-away stretch.
constexpr uint8_t kFarNearness = 5;

// The nearness walk over one old edge: nearness[i] is the distance of point i, in whole pixels, to the
// nearest edge to trap. Every stretch of far points becomes a piece extended at both ends to the nearest
// point of closest approach; a last piece whose end meets the start of the first piece is joined in front
// of it. Pieces are new edges with the old edge's isNew and TrapSpec, appended to `pieces`.
void CutAtClosestApproach(const Edge& edge, std::span<const uint8_t> nearness, EdgeList& pieces);

}  // namespace inktrap
