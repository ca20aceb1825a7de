// The six C-linkage entry points. Each runs inside a CommitFrame and catches everything, so no C++
// exception ever reaches the host.
#include <cstdio>
#include <new>
#include <stdexcept>

#include "automatic/auto_trap_pipeline.h"
#include "debug_channel.h"
#include "edges/edge_stream.h"
#include "edges/grid_map.h"
#include "extraction/edge_extraction.h"
#include "interface/call_frame.h"
#include "interface/host_watch.h"
#include "manual/manual_trap_pipeline.h"

using namespace inktrap;

namespace {

// Stands in for a host that passes no progress object: nothing is shown and nothing cancels.
class SilentProgress final : public HostProgress {
 public:
  bool IsCancelled() override { return false; }
  void Report(int32_t, int32_t) override {}
};

// The host's context as the pipelines take it, with `silent` where the host gave no progress; false when
// the context, the block, the image or the memory is missing, since no pipeline can work without them.
bool CompleteContext(const HostContext* context, const TrapParams* params, SilentProgress& silent,
                     HostContext& complete) {
  if (context == nullptr || params == nullptr || context->image == nullptr || context->memory == nullptr)
    return false;
  complete = *context;
  if (complete.progress == nullptr) complete.progress = &silent;
  return true;
}

// ManualTrap on the private copies, with the host's objects watched, since its stages report neither an
// exception of the host's (the extraction swallows one as finding no edge) nor a refusal of the
// extraction's buffers.
ManualTrapCause WatchedManualTrap(const HostContext& context, const TrapParams& params,
                                  ContainerHandle& trapEdges, ContainerHandle& grid,
                                  ContainerHandle& allEdges) {
  const HostWatch watch(context);
  try {
    EdgeList& trapList = ObtainListCopy(trapEdges);
    EdgeList& allList = ObtainListCopy(allEdges);
    EdgeGridMap& map = ObtainGridCopy(grid);
    const ManualTrapCause cause = RunManualTrap(watch.Context(), params, trapList, map, allList);
    if (cause == ManualTrapCause::kNone) return cause;
    if (watch.Threw()) return ManualTrapCause::kHostException;
    if (cause == ManualTrapCause::kNothingToTrap && watch.Refused()) return ManualTrapCause::kOutOfMemory;
    return cause;
  } catch (const std::invalid_argument&) {
    // Thrown by the library only for a handle that cannot lend its container.
    return watch.Threw() ? ManualTrapCause::kHostException : ManualTrapCause::kInvalidCall;
  } catch (...) {
    // Anything else the library throws is its heap running out.
    return watch.Threw() ? ManualTrapCause::kHostException : ManualTrapCause::kOutOfMemory;
  }
}

void WriteCauseLine(ManualTrapCause cause) {
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%s%s\n", kManualTrapCauseLine,
                                   kManualTrapCauseNames[static_cast<int32_t>(cause)]);
  if (length > 0) DebugChannelWrite(line, static_cast<size_t>(length));
}

}  // namespace

extern "C" {

bool BuildEdgeVector(const uint8_t* bytes, int32_t byteCount, ContainerHandle edges) {
  bool exact = false;
  try {
    CommitFrame frame{&edges};
    exact = ReadEdgeStream(bytes, byteCount, ObtainListCopy(edges));
  } catch (...) {
    exact = false;
  }
  return exact;
}

void ReleaseEdges(int32_t, ContainerHandle edges) {
  try {
    CommitFrame frame{&edges};
    EdgeList& list = ObtainListCopy(edges);
    for (Edge* edge : list)
      delete edge;
    list.clear();
  } catch (...) {
  }
}

void BuildGridMap(ContainerHandle edges, int32_t width, int32_t height, ContainerHandle grid) {
  try {
    CommitFrame frame{&edges, &grid};
    EdgeGridMap& map = ObtainGridCopy(grid);
    const EdgeList& list = ObtainListCopy(edges);
    map.rows.clear();
    // The host is not told whether every edge was entered; it gets the map as far as it was built.
    BuildEdgeGrid(width, height, kGridCellSize, kGridCellSize, list, map);
  } catch (...) {
  }
}

int32_t BreakEdge(const HostContext* context, const TrapParams* params, ContainerHandle grid,
                  ContainerHandle edges) {
  int32_t result = 1;
  try {
    CommitFrame frame{&grid, &edges};
    SilentProgress silent;
    HostContext complete{};
    if (!CompleteContext(context, params, silent, complete)) return 1;
    EdgeList& list = ObtainListCopy(edges);
    EdgeGridMap& map = ObtainGridCopy(grid);
    result = ExtractEdges(*complete.image, *complete.memory, *params, list, map);
  } catch (...) {
    // The copies are committed as the failed stage left them: unchanged.
    result = 1;
  }
  return result;
}

int32_t ManualTrap(const HostContext* context, const TrapParams* params, ContainerHandle trapEdges,
                   ContainerHandle grid, ContainerHandle allEdges) {
  ManualTrapCause cause = ManualTrapCause::kInvalidCall;
  {
    // The copies are committed as the stages left them, whatever the cause.
    CommitFrame frame{&trapEdges, &grid, &allEdges};
    SilentProgress silent;
    HostContext complete{};
    if (CompleteContext(context, params, silent, complete))
      cause = WatchedManualTrap(complete, *params, trapEdges, grid, allEdges);
  }
  if (cause == ManualTrapCause::kNone) return 0;
  WriteCauseLine(cause);
  return 1;
}

int32_t AutoTrap(const HostContext* context, const TrapParams* params) {
  try {
    SilentProgress silent;
    HostContext complete{};
    if (!CompleteContext(context, params, silent, complete)) return 1;
    return RunAutoTrap(complete, *params);
  } catch (const std::bad_alloc&) {
    return 2;
  } catch (...) {
    return 1;
  }
}

}  // extern "C"
