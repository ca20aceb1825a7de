/*
 * Runs AssembleEdgeResult on two-point edges and checks the merged list, the isNew flags and which
 * edges the grid holds. A search through all grid cells stands in for any knowledge of where an
 * edge should land.
 */
#include "extraction/edge_extraction.h"

#include <gtest/gtest.h>

namespace inktrap {
namespace {

Edge* MakeEdge(double x, double y, uint8_t trapMode) {
  auto* edge = new Edge;
  edge->AppendPoint({x, y});
  edge->AppendPoint({x + 1, y});
  edge->trapSpec.trapMode = trapMode;
  return edge;
}

bool Indexed(const EdgeGridMap& grid, const Edge* edge) {
  for (const auto& row : grid.rows)
    for (const GridCell& cell : row)
      for (const GridCellEntry& entry : cell)
        if (entry.edge == edge) return true;
  return false;
}

TEST(AssembleEdgeResult, NewEdgesFirstThenTrappedOnesInOrder) {
  Edge* fresh1 = MakeEdge(1, 1, 0);
  Edge* fresh2 = MakeEdge(2, 2, 0);
  Edge* trappedA = MakeEdge(3, 3, 1);
  Edge* outOfGrid = MakeEdge(5000, 3, 2);  // cannot be entered: entering stops here
  Edge* trappedB = MakeEdge(4, 4, 1);
  EdgeList newEdges{fresh1, fresh2};
  // The untrapped older edges and the null drop out of the result, while the trapped ones keep
  // their relative order.
  EdgeList edges{MakeEdge(9, 9, 0), trappedA, nullptr, outOfGrid, MakeEdge(8, 8, 0), trappedB};
  EdgeGridMap grid;
  AssembleEdgeResult(newEdges, edges, 100, 100, grid);

  EXPECT_EQ(edges, (EdgeList{fresh1, fresh2, trappedA, outOfGrid, trappedB}));
  EXPECT_EQ(fresh1->isNew, 1);
  EXPECT_EQ(trappedA->isNew, 0);
  EXPECT_TRUE(Indexed(grid, fresh2));
  EXPECT_TRUE(Indexed(grid, trappedA));
  // trappedB would fit the grid, but it follows outOfGrid, so it stays in the list without being
  // entered.
  EXPECT_FALSE(Indexed(grid, trappedB));
  EXPECT_EQ(grid.cellWidth, 1000);
  for (Edge* edge : edges)
    delete edge;
}

}  // namespace
}  // namespace inktrap
