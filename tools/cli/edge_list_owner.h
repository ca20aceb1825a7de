// An edge list with its grid map, lent to the library through handles, whose edges are destroyed by the
// library's ReleaseEdges when it goes out of scope, on every path.
#pragma once

#include "inktrap/inktrap.h"

namespace inktrap::cli {

class EdgeListOwner {
 public:
  EdgeListOwner() = default;
  ~EdgeListOwner() {
    ReleaseEdges(0, ListHandle());
    // The map points at the edges just destroyed.
    grid_.rows.clear();
  }
  EdgeListOwner(const EdgeListOwner&) = delete;
  EdgeListOwner& operator=(const EdgeListOwner&) = delete;

  ContainerHandle ListHandle() { return {&edges_, nullptr, CommitEdgeList, nullptr}; }
  ContainerHandle GridHandle() { return {&grid_, nullptr, CommitGridMap, nullptr}; }
  const EdgeList& Edges() const { return edges_; }

 private:
  EdgeList edges_;
  EdgeGridMap grid_;
};

}  // namespace inktrap::cli
