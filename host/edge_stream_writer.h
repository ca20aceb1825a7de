// Writes an edge list in the serialized edge stream format, the exact inverse of the library's reader.
#pragma once

#include <cstdint>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap::host {

// Null entries of the list are skipped.
std::vector<uint8_t> WriteEdgeStream(const EdgeList& edges);

}  // namespace inktrap::host
