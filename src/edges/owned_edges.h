// Edges the library makes for its own use never reach a host list, so whoever holds them destroys them.
#pragma once

#include "inktrap/inktrap.h"

namespace inktrap {

inline void DestroyEdges(EdgeList& edges) {
  for (Edge* edge : edges)
    delete edge;
  edges.clear();
}

// Edges a stage made and has not handed on yet; destroyed with the holder on every path.
struct OwnedEdges {
  EdgeList list;
  OwnedEdges() = default;
  OwnedEdges(const OwnedEdges&) = delete;
  OwnedEdges& operator=(const OwnedEdges&) = delete;
  ~OwnedEdges() { DestroyEdges(list); }
};

}  // namespace inktrap
