// The two runs of the manual engine: laying traps along the edges to trap, and taking them away.
#include <unordered_set>

#include "edges/grid_map.h"
#include "manual/manual_trap_engine.h"

namespace inktrap {

int32_t ManualTrapEngine::RunTrap() {
  if (!ready_) return 2;
  int32_t result = 0;
  try {
    PartitionEdges();
    result = ClassifyEdges();
    if (result == 0) {
      BuildJunctions();
      result = TrapTiles();
    }
  } catch (...) {
    // The partition destroys old edges that the grid map still names and the junctions move the points
    // of its runs, so the host must not get the map back unrebuilt, whatever failed.
    RebuildGridMap();
    throw;
  }
  RebuildGridMap();
  return result;
}

int32_t ManualTrapEngine::RunUntrap() {
  if (!ready_) return 2;
  const std::unordered_set<const Edge*> untrapped(trapEdges_->begin(), trapEdges_->end());
  contextEdges_.clear();
  for (Edge* edge : *allEdges_) {
    if (edge == nullptr) continue;
    if (!untrapped.contains(edge)) {
      contextEdges_.push_back(edge);
      continue;
    }
    TrapSpec& trapSpec = edge->trapSpec;
    trapSpec.previousWidth = trapSpec.trapWidth;
    trapSpec.previousDirection = trapSpec.trapDirection;
    trapSpec.trapDirection = 0;
    trapSpec.trapWidth = 0;
    trapSpec.trapMode = 0;
  }
  const int32_t result = UntrapTiles();
  // Copied before anything is destroyed, so that running out of memory here leaves every list valid.
  EdgeList remaining = contextEdges_;
  for (Edge* edge : *trapEdges_)
    delete edge;
  // The host would otherwise receive the pointers just destroyed.
  trapEdges_->clear();
  allEdges_->swap(remaining);
  RebuildGridMap();
  return result;
}

void ManualTrapEngine::RebuildGridMap() {
  gridMap_->rows.clear();
  BuildEdgeGrid(rasterWidth_, rasterHeight_, kGridCellSize, kGridCellSize, *allEdges_, *gridMap_);
}

}  // namespace inktrap
