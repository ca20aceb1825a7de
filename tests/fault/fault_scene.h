// Host objects and small inputs shared by the fault sweeps: the reference host wrapped so that its own
// allocations are never failed or counted, scenes for each export, and the checks every sweep applies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "counting_memory.h"
#include "failing_heap.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_handles.h"
#include "recording_progress.h"

namespace inktrap::fault {

class GuardedImage final : public HostImage {
 public:
  explicit GuardedImage(host::MemoryRaster& raster) : raster_(raster) {}
  int32_t Width() override {
    HostCallGuard guard;
    return raster_.Width();
  }
  int32_t Height() override {
    HostCallGuard guard;
    return raster_.Height();
  }
  void GetBounds(Rect* bounds) override {
    HostCallGuard guard;
    raster_.GetBounds(bounds);
  }
  void Prepare(int32_t a, int32_t b) override {
    HostCallGuard guard;
    raster_.Prepare(a, b);
  }
  bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) override {
    HostCallGuard guard;
    return raster_.ReadChannel(buffer, channel, rect, mode);
  }
  bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override {
    HostCallGuard guard;
    return raster_.WriteChannel(buffer, channel, rect);
  }
  void ReadMask(uint8_t* buffer, const Rect* rect) override {
    HostCallGuard guard;
    raster_.ReadMask(buffer, rect);
  }
  void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) override {
    HostCallGuard guard;
    raster_.ReadMarkers(buffer, rect, mode);
  }

 private:
  host::MemoryRaster& raster_;
};

class GuardedMemory final : public HostMemory {
 public:
  explicit GuardedMemory(host::CountingMemory& memory) : memory_(memory) {}
  void* Allocate(int32_t bytes) override {
    HostCallGuard guard;
    return memory_.Allocate(bytes);
  }
  void Release(void* block) override {
    HostCallGuard guard;
    memory_.Release(block);
  }

 private:
  host::CountingMemory& memory_;
};

class GuardedProgress final : public HostProgress {
 public:
  explicit GuardedProgress(host::RecordingProgress& progress) : progress_(progress) {}
  bool IsCancelled() override {
    HostCallGuard guard;
    return progress_.IsCancelled();
  }
  void Report(int32_t done, int32_t total) override {
    HostCallGuard guard;
    progress_.Report(done, total);
  }

 private:
  host::RecordingProgress& progress_;
};

// The logging commit routines record into a process-wide vector; giving it room first means a swept
// commit allocates only what the library's own commit does.
inline void ReserveHandleLog() {
  EdgeList list;
  ContainerHandle handle = host::RecordingHandle(list);
  for (int i = 0; i < 64; ++i)
    handle.commit(&handle);
  host::HandleLog::Clear();
}

// Field by field, points included; the edge's identity is not compared.
inline bool SameEdge(const Edge& a, const Edge& b) {
  if (a.points.size() != b.points.size()) return false;
  for (size_t i = 0; i < a.points.size(); ++i) {
    if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y) return false;
  }
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
         a.deepMark == b.deepMark && a.isNew == b.isNew && a.visitMark == b.visitMark &&
         a.startNode == b.startNode && a.endNode == b.endNode &&
         std::memcmp(&a.trapSpec, &b.trapSpec, sizeof(TrapSpec)) == 0;
}

inline bool SameEdges(const EdgeList& a, const EdgeList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameEdge(*a[i], *b[i])) return false;
  }
  return true;
}

// Deep copies, so a reference outlives the list it was taken from.
inline std::vector<Edge> Snapshot(const EdgeList& list) {
  std::vector<Edge> copy;
  for (const Edge* edge : list)
    copy.push_back(*edge);
  return copy;
}

inline bool MatchesSnapshot(const EdgeList& list, const std::vector<Edge>& snapshot, size_t first = 0) {
  if (list.size() < first || list.size() - first != snapshot.size()) return false;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    if (!SameEdge(*list[first + i], snapshot[i])) return false;
  }
  return true;
}

inline std::vector<std::vector<uint8_t>> Planes(const host::MemoryRaster& raster) {
  std::vector<std::vector<uint8_t>> planes;
  for (int32_t c = 0; c < raster.ChannelCount(); ++c) {
    const auto plane = raster.Plane(c);
    planes.emplace_back(plane.begin(), plane.end());
  }
  return planes;
}

// A raster after an interrupted AutoTrap: every pixel outside the rectangles it wrote successfully is as
// it was, and every written pixel is what the uninterrupted call writes there.
inline ::testing::AssertionResult OnlyWrittenTilesChanged(const host::MemoryRaster& raster,
                                                          const std::vector<std::vector<uint8_t>>& before,
                                                          const std::vector<std::vector<uint8_t>>& finished) {
  const int32_t width = raster.width();
  std::vector<std::vector<bool>> written(before.size(), std::vector<bool>(before[0].size(), false));
  for (const host::RasterCall& call : raster.CallsOf(host::RasterOp::kWriteChannel)) {
    if (!call.result || call.channel < 0 || call.channel >= raster.ChannelCount()) continue;
    for (int32_t y = call.rect.top; y < call.rect.bottom; ++y)
      for (int32_t x = call.rect.left; x < call.rect.right; ++x)
        written[call.channel][static_cast<size_t>(y) * width + x] = true;
  }
  for (int32_t c = 0; c < raster.ChannelCount(); ++c) {
    const auto plane = raster.Plane(c);
    for (size_t i = 0; i < plane.size(); ++i) {
      const uint8_t expected = written[c][i] ? finished[c][i] : before[c][i];
      if (plane[i] != expected) {
        return ::testing::AssertionFailure()
               << "channel " << c << " pixel (" << i % width << ", " << i / width << ") is " << int{plane[i]}
               << ", expected " << int{expected} << (written[c][i] ? " (written)" : " (not written)");
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The engine's raster: a cyan square beside a spot-ink square, the process inks spreading into the spot ink,
// over `width` pixels so that a wide raster gives the engine more than one tile.
struct AutoTrapScene {
  explicit AutoTrapScene(int32_t width, int32_t height = 40) : raster(width, height, 5) {
    const int32_t mid = width / 2;
    raster.Fill(0, {mid - 14, 10, mid, 30}, 0);
    raster.Fill(4, {mid, 10, mid + 14, 30}, 0);
    raster.Fill(1, {4, 4, 12, 12}, 60);
    raster.Fill(1, {width - 12, 4, width - 4, 12}, 60);
    params.autoTrapWidth = 3.0;
    params.autoSecondWidth = 2.0;
    params.inkCount = 1;
    params.inkList[0] = 4;
    params.trapRuleCount = 1;
    params.trapRules[0] = {-1, 4, 1};
    for (int32_t channel = 0; channel < 5; ++channel)
      params.channelMap[channel] = channel;
  }

  int32_t Run() {
    HostContext context{&image, &guardedMemory, &guardedProgress, &converter};
    return AutoTrap(&context, &params);
  }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  GuardedImage image{raster};
  GuardedMemory guardedMemory{memory};
  GuardedProgress guardedProgress{progress};
  TrapParams params;
};

// BreakEdge's input: one selected rectangle inside the raster with a mark on its top and bottom sides, and
// a list that already holds a trapped edge (which must stay) and an untrapped one (which must go).
struct BreakEdgeScene {
  BreakEdgeScene() : raster(48, 36, 4) {
    raster.SetBounds({0, 0, 48, 36});
    raster.FillMask({10, 8, 38, 28}, 255);
    raster.FillMarkers({22, 6, 26, 10}, 255);
    raster.FillMarkers({22, 26, 26, 30}, 255);
    raster.Fill(0, {10, 8, 24, 28}, 0);
    params.channelMap[0] = 0;
    auto* trapped = new Edge;
    trapped->points = {{2, 2}, {2, 30}, {40, 30}};
    trapped->trapSpec.trapMode = 1;
    auto* untrapped = new Edge;
    untrapped->points = {{5, 5}, {30, 5}};
    edges = {trapped, untrapped};
    ContainerHandle list{&edges, nullptr, CommitEdgeList, nullptr};
    ContainerHandle map{&grid, nullptr, CommitGridMap, nullptr};
    BuildGridMap(list, 48, 36, map);
  }
  ~BreakEdgeScene() {
    ContainerHandle handle{&edges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, handle);
  }
  BreakEdgeScene(const BreakEdgeScene&) = delete;
  BreakEdgeScene& operator=(const BreakEdgeScene&) = delete;

  int32_t Run() {
    HostContext context{&image, &guardedMemory, nullptr, nullptr};
    return BreakEdge(&context, &params, host::RecordingHandle(grid), host::RecordingHandle(edges));
  }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  GuardedImage image{raster};
  GuardedMemory guardedMemory{memory};
  TrapParams params;
  EdgeList edges;
  EdgeGridMap grid;
};

inline bool SameGrid(const EdgeGridMap& a, const EdgeGridMap& b) {
  if (a.cellWidth != b.cellWidth || a.cellHeight != b.cellHeight || a.width != b.width ||
      a.height != b.height || a.rows.size() != b.rows.size())
    return false;
  for (size_t r = 0; r < a.rows.size(); ++r) {
    if (a.rows[r].size() != b.rows[r].size()) return false;
    for (size_t c = 0; c < a.rows[r].size(); ++c) {
      const GridCell& x = a.rows[r][c];
      const GridCell& y = b.rows[r][c];
      if (x.size() != y.size()) return false;
      for (size_t e = 0; e < x.size(); ++e) {
        if (x[e].edge != y[e].edge || x[e].runs.size() != y[e].runs.size()) return false;
        for (size_t k = 0; k < x[e].runs.size(); ++k) {
          if (x[e].runs[k].first != y[e].runs[k].first || x[e].runs[k].last != y[e].runs[k].last)
            return false;
        }
      }
    }
  }
  return true;
}

}  // namespace inktrap::fault
