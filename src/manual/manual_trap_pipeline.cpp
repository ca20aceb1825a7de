#include "manual/manual_trap_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "debug_channel.h"
#include "edges/edge_points.h"
#include "edges/grid_map.h"
#include "extraction/mask_boundary_tracer.h"
#include "manual/manual_trap_engine.h"
#include "tick_counter.h"

namespace inktrap {

namespace {

constexpr int32_t kMinimumReach = 20;

// "陷印执行用时： %d\n": the host's debug console reads the line as GBK.
constexpr char kTimingFormat[] = "\xCF\xDD\xD3\xA1\xD6\xB4\xD0\xD0\xD3\xC3\xCA\xB1\xA3\xBA %d\n";

// Writes the elapsed time however the engine's run ends, exceptions included.
class TimingLine {
 public:
  TimingLine() : start_(TickCount()) {}
  ~TimingLine() {
    char line[256];
    const int32_t length = FormatTimingLine(TickCount() - start_, line);
    if (length > 0) DebugChannelWrite(line, static_cast<size_t>(length));
  }
  TimingLine(const TimingLine&) = delete;
  TimingLine& operator=(const TimingLine&) = delete;

 private:
  uint32_t start_;
};

// The edges to trap grown by the search margin on every side and clipped to the raster, in 64 bits so
// that the widest trap cannot overflow; the points were checked to truncate into int32.
Rect WorkingRectangle(EdgeList& trapEdges, int32_t trapWidth, int32_t width, int32_t height) {
  bool any = false;
  Rect bounds{0, 0, 0, 0};
  for (Edge* edge : trapEdges) {
    if (edge->points.empty()) continue;
    UpdateBounds(*edge);
    bounds = any ? Rect{std::min(bounds.left, edge->left), std::min(bounds.top, edge->top),
                        std::max(bounds.right, edge->right), std::max(bounds.bottom, edge->bottom)}
                 : Rect{edge->left, edge->top, edge->right, edge->bottom};
    any = true;
  }
  const int64_t margin = 2 * int64_t{std::max(trapWidth, kMinimumReach)};
  auto clip = [](int64_t value, int32_t limit) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, limit));
  };
  return {clip(bounds.left - margin, width), clip(bounds.top - margin, height),
          clip(bounds.right + margin, width), clip(bounds.bottom + margin, height)};
}

// The edges to trap become part of all edges when the partition rebuilds that list, and untrapping
// destroys them: an edge the list does not hold has an owner elsewhere, who would free it again.
bool OwnedByAllEdges(const EdgeList& trapEdges, const EdgeList& allEdges) {
  const std::unordered_set<const Edge*> owned(allEdges.begin(), allEdges.end());
  return std::all_of(trapEdges.begin(), trapEdges.end(),
                     [&](const Edge* edge) { return owned.contains(edge); });
}

// The stream reader admits no other points, but a host can still write any double into an edge; the
// edges to trap are among all edges.
bool AllPointsUsable(const EdgeList& edges) {
  return std::all_of(edges.begin(), edges.end(),
                     [](const Edge* edge) { return edge == nullptr || UsablePoints(*edge); });
}

// An edge named twice is one edge to trap; twice in all edges, or destroyed twice, it would be freed twice.
void DropRepeats(EdgeList& edges) {
  std::unordered_set<const Edge*> seen;
  std::erase_if(edges, [&](const Edge* edge) { return !seen.insert(edge).second; });
}

// The engine's results: 0 done, 2 not ready or a refused buffer, 3 a failed channel read or write, 5
// cancelled.
ManualTrapCause EngineCause(int32_t result) {
  if (result < 1) return ManualTrapCause::kNone;
  switch (result) {
    case 3:
      return ManualTrapCause::kChannelFailed;
    case 5:
      return ManualTrapCause::kCancelled;
    default:
      return ManualTrapCause::kOutOfMemory;
  }
}

}  // namespace

int32_t FormatTimingLine(uint32_t milliseconds, char (&buffer)[256]) {
  return std::snprintf(buffer, sizeof buffer, kTimingFormat, static_cast<int>(milliseconds));
}

ManualTrapCause RunManualTrap(const HostContext& context, const TrapParams& params, EdgeList& trapEdges,
                              EdgeGridMap& grid, EdgeList& allEdges) {
  const ManualTrapSettings settings = MakeManualTrapSettings(params);
  const ManualChannelLists lists = MakeChannelLists(params);
  // A host list may hold null entries; there is nothing to trap along them.
  std::erase(trapEdges, nullptr);
  if (!OwnedByAllEdges(trapEdges, allEdges) || !AllPointsUsable(allEdges))
    return ManualTrapCause::kInvalidCall;
  // The hold-back test weighs colours through the host's converter.
  if (params.manualMode == 0 && settings.holdbackOn != 0 && context.hostWord == nullptr)
    return ManualTrapCause::kInvalidCall;
  DropRepeats(trapEdges);

  if (trapEdges.empty()) {
    BreakEdge(&context, &params, ContainerHandle{&grid, nullptr, CommitGridMap, ReleaseGridMapCopy},
              ContainerHandle{&allEdges, nullptr, CommitEdgeList, ReleaseEdgeListCopy});
    if (params.manualMode == 0) {
      for (Edge* edge : allEdges) {
        if (edge != nullptr && edge->isNew > 0) trapEdges.push_back(edge);
      }
    }
    if (trapEdges.empty()) return ManualTrapCause::kNothingToTrap;
  }

  HostImage& image = *context.image;
  image.Prepare(1, 255);
  // Asked once: every stage works on this size, even if the host's answer would change meanwhile.
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  if (width <= 0 || height <= 0) return ManualTrapCause::kNothingToTrap;
  if (!GridFits(width, height)) return ManualTrapCause::kInvalidCall;
  const Rect workRect = WorkingRectangle(trapEdges, settings.trapWidth, width, height);

  int32_t result = 0;
  {
    const TimingLine timing;
    ManualTrapEngine engine(context, width, height, params.channelReadMode, workRect, lists.sourceChannels,
                            lists.extraChannels, lists.destinationChannels, settings, allEdges, trapEdges,
                            grid, params.referenceChannel);
    if (params.manualMode == 0) {
      result = engine.RunTrap();
    } else if (params.manualMode == 1) {
      result = engine.RunUntrap();
    }
  }
  return EngineCause(result);
}

}  // namespace inktrap
