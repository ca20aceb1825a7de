// A small raster with its host objects, edge lists and manual engine settings, for the manual engine's
// stage tests. The scene owns every edge left in its lists when it ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <vector>

#include "counting_memory.h"
#include "grid_walk.h"
#include "ink_color_converter.h"
#include "manual/manual_trap_engine.h"
#include "memory_raster.h"
#include "recording_progress.h"

namespace inktrap {

struct ManualScene {
  ManualScene(int32_t width, int32_t height, int32_t channelCount = 4)
      : raster(width, height, channelCount), context{&raster, &memory, &progress, &converter} {
    settings.normalTrapOn = 1;
    settings.holdbackOn = 0;
    settings.trapWidth = 3;
    settings.inkThreshold = 20;
    settings.normalTrapTag = 1;
    settings.holdbackWidth = 2;
    settings.holdbackTag = 1;
  }
  ~ManualScene() {
    engine.reset();
    std::set<Edge*> edges(allEdges.begin(), allEdges.end());
    edges.insert(trapEdges.begin(), trapEdges.end());
    for (Edge* edge : edges)
      delete edge;
  }

  // A new edge in allEdges, and in trapEdges when `trapped`.
  Edge* AddEdge(Points points, bool trapped, int32_t isNew = 1) {
    auto* edge = new Edge;
    edge->points = std::move(points);
    edge->isNew = isNew;
    allEdges.push_back(edge);
    if (trapped) trapEdges.push_back(edge);
    return edge;
  }

  ManualTrapEngine& Build(const Rect& workRect) {
    engine = std::make_unique<ManualTrapEngine>(context, raster.width(), raster.height(), -1, workRect,
                                                sources, extras, destinations, settings, allEdges, trapEdges,
                                                grid, referenceChannel);
    return *engine;
  }
  ManualTrapEngine& Build() { return Build({0, 0, raster.width(), raster.height()}); }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  HostContext context;
  ManualTrapSettings settings;
  std::vector<uint8_t> sources{0, 1};
  std::vector<uint8_t> extras;
  std::vector<uint8_t> destinations{0, 1};
  int32_t referenceChannel = 2;
  EdgeList allEdges;
  EdgeList trapEdges;
  EdgeGridMap grid;
  std::unique_ptr<ManualTrapEngine> engine;
};

}  // namespace inktrap
