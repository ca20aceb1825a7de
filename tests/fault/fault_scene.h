// Host objects and small inputs shared by the fault sweeps: the reference host wrapped so that its own
// allocations are never failed or counted, scenes for each export, and the checks every sweep applies.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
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

// A HostMemory that only keeps account. Its blocks are not filled, and blocks given back are kept for the
// next request of the same size, also by a later LeanMemory: the manual engine takes tile-sized buffers
// on every call, and a sweep of hundreds of calls must not pay for fresh pages each time.
class LeanMemory final : public HostMemory {
 public:
  LeanMemory() = default;
  ~LeanMemory() {
    HostCallGuard guard;
    for (void* block : blocks_)
      Pool().emplace(sizes_.at(block), block);
  }
  LeanMemory(const LeanMemory&) = delete;
  LeanMemory& operator=(const LeanMemory&) = delete;

  void* Allocate(int32_t bytes) override {
    HostCallGuard guard;
    ++requests_;
    if (bytes < 0 || requests_ == refused_) return nullptr;
    void* block = nullptr;
    if (const auto kept = Pool().find(bytes); kept != Pool().end()) {
      block = kept->second;
      Pool().erase(kept);
    } else {
      block = std::malloc(std::max<size_t>(static_cast<size_t>(bytes), 1));
      if (block == nullptr) return nullptr;
    }
    blocks_.insert(block);
    sizes_[block] = bytes;
    return block;
  }
  void Release(void* block) override {
    HostCallGuard guard;
    if (block == nullptr) return;
    if (blocks_.erase(block) == 0) {
      ++badReleases_;
      return;
    }
    Pool().emplace(sizes_.at(block), block);
    sizes_.erase(block);
  }

  void RefuseRequest(int64_t k) { refused_ = k; }
  int64_t Requests() const { return requests_; }
  int64_t OutstandingBlocks() const { return static_cast<int64_t>(blocks_.size()); }
  int64_t BadReleases() const { return badReleases_; }

 private:
  // Blocks are never freed: the sweeps reuse the same few sizes.
  static std::unordered_multimap<int32_t, void*>& Pool() {
    static auto* pool = [] {
      HostCallGuard guard;
      return new std::unordered_multimap<int32_t, void*>;
    }();
    return *pool;
  }

  std::unordered_set<void*> blocks_;
  std::unordered_map<void*, int32_t> sizes_;
  int64_t requests_ = 0;
  int64_t refused_ = 0;
  int64_t badReleases_ = 0;
};

// What ManualTrap is asked to do in a sweep.
enum class ManualCall { kTrap, kUntrap, kExtract };

inline const char* NameOf(ManualCall call) {
  switch (call) {
    case ManualCall::kTrap:
      return "ManualTrap trap";
    case ManualCall::kUntrap:
      return "ManualTrap untrap";
    case ManualCall::kExtract:
      return "ManualTrap extract";
  }
  return "";
}

// ManualTrap's input: cyan above y = 20, magenta below it left of x = 32 and yellow right of it, so that
// the three boundaries meet in a T at (32, 20); the host keeps its separations in channels 0 to 3 and
// receives the trapped ones in 4 to 7. A width above 1000 adds a short boundary at the far end, which
// gives the engine two tiles whose bands stay short. kTrap traps the boundaries beside an older untrapped
// edge that crosses them, which the partition re-cuts; kUntrap traps them first, then takes the
// horizontal ones away; kExtract passes no edges, selects the area below y = 20 near each end, and holds
// an older trapped edge, which the extraction keeps and the partition re-cuts.
struct ManualTrapScene {
  explicit ManualTrapScene(ManualCall call, int32_t width = 64) : raster(width, kHeight, 8) {
    const bool farEnd = width > 1000;
    for (int32_t c : {0, 4})
      raster.Fill(c, {0, 0, width, kRow}, 0);
    for (int32_t c : {1, 5})
      raster.Fill(c, {0, kRow, kMid, kHeight}, 0);
    for (int32_t c : {2, 6})
      raster.Fill(c, {kMid, kRow, width, kHeight}, 0);
    raster.SetBounds({0, 0, width, kHeight});
    params.trapWidthParam = 3;
    params.holdbackWidthParam = 3;
    for (int32_t c = 0; c < 4; ++c)
      params.channelMap[c] = c + 4;

    auto add = [this](std::vector<EdgePoint> points, int32_t isNew, bool trapped) {
      auto* edge = new Edge;
      edge->points = std::move(points);
      edge->isNew = isNew;
      allEdges.push_back(edge);
      if (trapped) trapEdges.push_back(edge);
      return edge;
    };
    auto line = [](double x0, double y0, double x1, double y1) {
      std::vector<EdgePoint> points;
      const auto steps = static_cast<int32_t>(std::max(std::abs(x1 - x0), std::abs(y1 - y0)));
      for (int32_t i = 0; i <= steps; ++i)
        points.push_back({x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps});
      return points;
    };
    if (call == ManualCall::kExtract) {
      raster.FillMask({0, kRow, 64, kHeight}, 255);
      if (farEnd) raster.FillMask({width - 64, kRow, width, kHeight}, 255);
      Edge* older = add(line(48, 0, 48, kHeight - 1), 0, false);
      older->trapSpec.trapMode = 1;
      older->trapSpec.trapWidth = 3;
      older->trapSpec.trapDirection = 1;
      older->trapSpec.inkTable[2] = 1;
      add(line(8, 0, 8, kHeight - 1), 0, false);  // untrapped: the extraction drops it
    } else if (call == ManualCall::kUntrap && Pretrapped().contains(width)) {
      const Trapped& trapped = Pretrapped().at(width);
      for (int32_t c = 0; c < raster.ChannelCount(); ++c)
        raster.SetPlane(c, trapped.planes[c]);
      for (const Edge& edge : trapped.edges)
        allEdges.push_back(new Edge(edge));
      for (const size_t i : trapped.untrapped)
        trapEdges.push_back(allEdges[i]);
      params.manualMode = 1;
    } else {
      Edge* left = add(line(0, kRow, kMid, kRow), 1, true);
      add(line(kMid, kRow, kMid, kHeight - 1), 1, true);
      Edge* horizontal = add(line(kMid, kRow, 63, kRow), 1, true);
      if (farEnd) horizontal = add(line(width - 64, kRow, width - 1, kRow), 1, true);
      add(line(8, 0, 8, kHeight - 1), 0, false);
      if (call == ManualCall::kUntrap) {
        // Trapped once per width; later scenes start from copies of the result.
        LeanMemory setupMemory;
        host::RecordingProgress setupProgress;
        HostContext context{&raster, &setupMemory, &setupProgress, &converter};
        EXPECT_EQ(ManualTrap(&context, &params, {&trapEdges, nullptr, CommitEdgeList, nullptr},
                             {&grid, nullptr, CommitGridMap, nullptr},
                             {&allEdges, nullptr, CommitEdgeList, nullptr}),
                  0);
        params.manualMode = 1;
        trapEdges = {left, horizontal};
        Trapped& trapped = Pretrapped()[width];
        trapped.planes = Planes(raster);
        trapped.edges = Snapshot(allEdges);
        for (const Edge* edge : trapEdges)
          trapped.untrapped.push_back(
              static_cast<size_t>(std::find(allEdges.begin(), allEdges.end(), edge) - allEdges.begin()));
      }
    }
    EdgeList list = allEdges;
    BuildGridMap({&list, nullptr, CommitEdgeList, nullptr}, width, kHeight,
                 {&grid, nullptr, CommitGridMap, nullptr});
    // Numbering of the host's calls starts with the swept call.
    readsBefore = raster.CountOf(host::RasterOp::kReadChannel);
    writesBefore = raster.CountOf(host::RasterOp::kWriteChannel);
    raster.ClearCalls();
  }
  ~ManualTrapScene() { ReleaseHostEdges(); }
  ManualTrapScene(const ManualTrapScene&) = delete;
  ManualTrapScene& operator=(const ManualTrapScene&) = delete;

  int32_t Run() { return Run(guardedMemory); }
  int32_t Run(HostMemory& memory) {
    HostContext context{&image, &memory, &guardedProgress, &converter};
    return ManualTrap(&context, &params, host::RecordingHandle(trapEdges), host::RecordingHandle(grid),
                      host::RecordingHandle(allEdges));
  }

  // The host's part after the call: the list of all edges owns them, and every container gives its
  // storage back.
  void ReleaseHostEdges() {
    ContainerHandle handle{&allEdges, nullptr, CommitEdgeList, nullptr};
    ReleaseEdges(0, handle);
    EdgeList().swap(allEdges);
    EdgeList().swap(trapEdges);
    EdgeGridMap().rows.swap(grid.rows);
  }

  static constexpr int32_t kHeight = 40;
  static constexpr int32_t kRow = 20;
  static constexpr int32_t kMid = 32;

  struct Trapped {
    std::vector<std::vector<uint8_t>> planes;
    std::vector<Edge> edges;
    std::vector<size_t> untrapped;  // positions in `edges` of the edges to untrap
  };
  static std::map<int32_t, Trapped>& Pretrapped() {
    static std::map<int32_t, Trapped> trapped;
    return trapped;
  }

  host::MemoryRaster raster;
  host::CountingMemory memory;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  GuardedImage image{raster};
  GuardedMemory guardedMemory{memory};
  GuardedProgress guardedProgress{progress};
  TrapParams params;
  EdgeList trapEdges;
  EdgeList allEdges;
  EdgeGridMap grid;
  int64_t readsBefore = 0;
  int64_t writesBefore = 0;
};

// Every edge pointer the host holds after ManualTrap is one it can release exactly once: the list of all
// edges names live, distinct edges, and the edges to trap and every grid entry are among them, with
// point runs inside their edges.
inline ::testing::AssertionResult HostEdgesReleasable(const ManualTrapScene& scene) {
  std::unordered_set<const Edge*> all;
  for (const Edge* edge : scene.allEdges) {
    if (!IsLiveBlock(edge)) return ::testing::AssertionFailure() << "all edges names a destroyed edge";
    if (!all.insert(edge).second) return ::testing::AssertionFailure() << "all edges names an edge twice";
  }
  for (const Edge* edge : scene.trapEdges) {
    if (!all.contains(edge))
      return ::testing::AssertionFailure()
             << "an edge to trap is not among all edges" << (IsLiveBlock(edge) ? "" : " and is destroyed");
  }
  for (const auto& row : scene.grid.rows)
    for (const GridCell& cell : row)
      for (const GridCellEntry& entry : cell) {
        if (!all.contains(entry.edge))
          return ::testing::AssertionFailure() << "the grid map names an edge outside all edges"
                                               << (IsLiveBlock(entry.edge) ? "" : ", a destroyed one");
        for (const PointRun& run : entry.runs) {
          if (run.first < 0 || run.first > run.last ||
              run.last >= static_cast<int32_t>(entry.edge->points.size()))
            return ::testing::AssertionFailure()
                   << "grid run " << run.first << ".." << run.last << " outside its edge";
        }
      }
  return ::testing::AssertionSuccess();
}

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
