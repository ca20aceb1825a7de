#include "automatic/auto_trap_pipeline.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "automatic/auto_trap_engine.h"
#include "automatic/ink_edge_set.h"
#include "automatic/ink_outline_tracer.h"
#include "automatic/trap_rules.h"
#include "edges/grid_map.h"

namespace inktrap {

namespace {

constexpr int32_t kWidestUsableWidth = 1 << 20;

// Highest spot channel + 1, or 0 without a spot channel above 3. The ink list is host data: its count is
// kept to the list's 64 entries and the channel to the 64 the rule tables index.
int32_t ChannelCount(const TrapParams& params) {
  const int32_t inkCount = std::clamp(params.inkCount, 0, 64);
  const int32_t highest = inkCount > 0 ? params.inkList[inkCount - 1] : 0;
  return highest > 3 ? std::min(highest, 63) + 1 : 0;
}

// The spot-ink outlines belong to the pipeline, never to a host list.
struct InkEdgeSets {
  std::vector<InkEdgeSet> sets;
  explicit InkEdgeSets(int32_t count) : sets(static_cast<size_t>(count)) {}
  InkEdgeSets(const InkEdgeSets&) = delete;
  InkEdgeSets& operator=(const InkEdgeSets&) = delete;
  ~InkEdgeSets() {
    for (InkEdgeSet& set : sets)
      DestroyEdges(set);
  }
};

}  // namespace

int32_t TruncatedWidth(double width) {
  if (!(width > 0)) return 0;
  return static_cast<int32_t>(std::min(width, static_cast<double>(kWidestUsableWidth)));
}

int32_t RunAutoTrap(const HostContext& context, const TrapParams& params) {
  HostImage& image = *context.image;
  HostProgress& progress = *context.progress;
  progress.Report(0, 100);
  if (progress.IsCancelled()) return 3;

  image.Prepare(1, 255);
  // Asked once: every stage works on this size, even if the host's answer would change meanwhile.
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  if (width <= 0 || height <= 0 || !GridFits(width, height)) return 1;

  const int32_t channelCount = ChannelCount(params);
  CompiledTrapRules rules;
  if (CompileTrapRules(params, channelCount, rules) == TrapRuleResult::NothingToTrap) return 1;

  const int32_t trapWidth = TruncatedWidth(params.autoTrapWidth);
  InkEdgeSets inkEdges(channelCount);
  const bool outlinesRead = PrepareInkEdges(params, inkEdges.sets, &image, context.memory, width, height,
                                            trapWidth, params.channelReadMode);

  Rect trapArea{};
  image.GetBounds(&trapArea);
  if (trapArea.right == trapArea.left && trapArea.bottom == trapArea.top) trapArea = {0, 0, width, height};
  const int32_t margin = DecisionReach(params, rules.partnerLists, rules.processIsSource);
  // 64-bit so that bounds near the int32 limits cannot overflow before they are clipped to the raster.
  auto clip = [](int64_t value, int32_t limit) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, limit));
  };
  const Rect workArea{
      clip(int64_t{trapArea.left} - margin, width), clip(int64_t{trapArea.top} - margin, height),
      clip(int64_t{trapArea.right} + margin, width), clip(int64_t{trapArea.bottom} + margin, height)};

  progress.Report(10, 100);
  if (progress.IsCancelled()) return 3;

  AutoTrapEngine engine(context.hostWord, &image, context.memory, &progress, width, height, workArea,
                        trapArea, params, rules.partnerLists, inkEdges.sets, rules.hasBlackRules,
                        rules.hasProcessRules, rules.processIsSource);
  const int32_t result = engine.Run();
  if (result >= 1 && result <= 4) return result;
  // An ink whose outline could not be read was trapped as one without an outline.
  return outlinesRead ? 0 : 4;
}

}  // namespace inktrap
