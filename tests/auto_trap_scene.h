// A small raster with its host objects and the automatic engine's inputs, prepared as AutoTrap prepares
// them, for the engine's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "automatic/auto_trap_engine.h"
#include "automatic/ink_outline_tracer.h"
#include "automatic/trap_rules.h"
#include "counting_memory.h"
#include "memory_raster.h"
#include "recording_progress.h"

namespace inktrap {

constexpr int32_t kCyan = 0;
constexpr int32_t kMagenta = 1;
constexpr int32_t kYellow = 2;
constexpr int32_t kBlack = 3;
constexpr uint8_t kFullInk = 0;
constexpr uint8_t kPaper = 255;

struct AutoTrapScene {
  AutoTrapScene(int32_t width, int32_t height, int32_t channelCount) : raster(width, height, channelCount) {
    params.autoTrapWidth = 3.0;
    params.autoSecondWidth = 0.0;
    // Each channel written back onto itself, as a host that traps in place maps them.
    for (int32_t channel = 0; channel < channelCount; ++channel)
      params.channelMap[channel] = channel;
  }

  void SetSpotInks(std::initializer_list<int32_t> channels) {
    params.inkCount = 0;
    for (const int32_t channel : channels)
      params.inkList[params.inkCount++] = channel;
  }

  void AddRule(int32_t first, int32_t second, int32_t mode) {
    params.trapRules[params.trapRuleCount++] = {first, second, mode};
  }

  // Compiles the rules, traces the spot inks and builds the engine over trapArea (the whole raster when
  // empty), with the work area AutoTrap derives from it unless one is given. The edges are traced with
  // their own memory, so that `memory` sees only the engine's requests.
  AutoTrapEngine& Build(Rect trapArea = {0, 0, 0, 0}, Rect workArea = {0, 0, 0, 0},
                        int32_t tileSize = AutoTrapEngine::kTileSize) {
    const int32_t last = params.inkCount > 0 ? params.inkList[params.inkCount - 1] : 0;
    const int32_t channelCount = last > 3 ? last + 1 : 0;
    CompileTrapRules(params, channelCount, rules);
    sets.assign(static_cast<size_t>(channelCount), {});
    const int32_t width = raster.width();
    const int32_t height = raster.height();
    PrepareInkEdges(params, sets, &raster, &tracingMemory, width, height,
                    static_cast<int32_t>(params.autoTrapWidth), params.channelReadMode);
    if (trapArea.right == trapArea.left && trapArea.bottom == trapArea.top) trapArea = {0, 0, width, height};
    const int32_t margin = DecisionReach(params, rules.partnerLists, rules.processIsSource);
    if (workArea.right == workArea.left) {
      workArea = {std::max(0, trapArea.left - margin), std::max(0, trapArea.top - margin),
                  std::min(width, trapArea.right + margin), std::min(height, trapArea.bottom + margin)};
    }
    raster.ClearCalls();
    engine = std::make_unique<AutoTrapEngine>(nullptr, &raster, &memory, &progress, width, height, workArea,
                                              trapArea, params, rules.partnerLists, sets, rules.hasBlackRules,
                                              rules.hasProcessRules, rules.processIsSource, tileSize);
    return *engine;
  }

  // Builds, runs and destroys the engine; its result.
  int32_t Run(Rect trapArea = {0, 0, 0, 0}) {
    const int32_t result = Build(trapArea).Run();
    engine.reset();
    return result;
  }

  std::vector<uint8_t> Plane(int32_t channel) const {
    const auto plane = raster.Plane(channel);
    return {plane.begin(), plane.end()};
  }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  host::CountingMemory tracingMemory;
  host::RecordingProgress progress;
  TrapParams params;
  CompiledTrapRules rules;
  std::vector<InkEdgeSet> sets;
  std::unique_ptr<AutoTrapEngine> engine;

  ~AutoTrapScene() {
    engine.reset();
    for (InkEdgeSet& set : sets)
      DestroyEdges(set);
  }
};

}  // namespace inktrap
