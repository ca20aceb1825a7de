// A working table per edge, hung from the edge's scratchLink while one stage runs, so that the stage finds
// the table of an edge it reaches through a grid map or a distance field without searching for it.
#pragma once

#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap {

template <typename Table>
class EdgeScratch {
 public:
  // makeTable(edge) gives the table of one edge. The links are set only once every table exists, so that
  // a failure while making them leaves no link behind.
  template <typename MakeTable>
  EdgeScratch(const EdgeList& edges, MakeTable makeTable) : edges_(edges) {
    tables_.reserve(edges.size());
    for (const Edge* edge : edges)
      tables_.push_back(makeTable(*edge));
    for (size_t i = 0; i < edges.size(); ++i)
      edges[i]->scratchLink = &tables_[i];
  }
  ~EdgeScratch() {
    for (Edge* edge : edges_)
      edge->scratchLink = nullptr;
  }
  EdgeScratch(const EdgeScratch&) = delete;
  EdgeScratch& operator=(const EdgeScratch&) = delete;

  // The table of an edge of the list.
  static Table& Of(const Edge& edge) { return *static_cast<Table*>(edge.scratchLink); }

 private:
  const EdgeList& edges_;
  std::vector<Table> tables_;
};

}  // namespace inktrap
