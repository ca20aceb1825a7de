// ManualTrap along one given edge, a rectangle's outline between cyan inside and magenta outside, of
// about 2,000 and 20,000 pixels at trap widths 2 and 8; and the same edge on a raster twice as tall, to
// show how much of the cost follows the raster rather than the edge.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "counting_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"

namespace inktrap::bench {
namespace {

using host::MemoryRaster;

constexpr int32_t kInks = 4;      // sources 0 to 3, trapped copies in 4 to 7
constexpr int32_t kMargin = 200;  // paper-free magenta around the outline
constexpr int32_t kAspect = 7;    // the outline is 7 : 3, so 20,000 pixels fit in a 25 MP raster
constexpr int32_t kAspectShort = 3;

struct Scene {
  Rect outline;
  std::unique_ptr<MemoryRaster> raster;
};

// Args: edge length, raster scale (1, or 2 for twice the height).
Scene MakeScene(int32_t edgeLength, int32_t scale) {
  const int32_t unit = edgeLength / (2 * (kAspect + kAspectShort));
  const int32_t width = kAspect * unit;
  const int32_t height = kAspectShort * unit;
  Scene scene;
  scene.outline = {kMargin, kMargin, kMargin + width, kMargin + height};
  const int32_t rasterHeight = (height + 2 * kMargin) * scale;
  scene.raster = std::make_unique<MemoryRaster>(width + 2 * kMargin, rasterHeight, 2 * kInks);
  MemoryRaster& raster = *scene.raster;
  raster.SetLogging(false);
  raster.Fill(1, {0, 0, raster.width(), raster.height()}, 0);
  raster.Fill(1, scene.outline, 255);
  raster.Fill(0, scene.outline, 0);
  for (int32_t channel = 0; channel < kInks; ++channel)
    raster.SetPlane(channel + kInks, raster.Plane(channel));
  raster.SetBounds({0, 0, raster.width(), raster.height()});
  return scene;
}

// The outline as a closed polyline with a point at every pixel corner along it.
Edge* MakeOutlineEdge(const Rect& r) {
  auto* edge = new Edge;
  for (int32_t x = r.left; x < r.right; ++x)
    edge->AppendPoint({static_cast<double>(x), static_cast<double>(r.top)});
  for (int32_t y = r.top; y < r.bottom; ++y)
    edge->AppendPoint({static_cast<double>(r.right), static_cast<double>(y)});
  for (int32_t x = r.right; x > r.left; --x)
    edge->AppendPoint({static_cast<double>(x), static_cast<double>(r.bottom)});
  for (int32_t y = r.bottom; y >= r.top; --y)
    edge->AppendPoint({static_cast<double>(r.left), static_cast<double>(y)});
  return edge;
}

void ReleaseAll(EdgeList& edges) {
  ReleaseEdges(0, ContainerHandle{&edges, nullptr, CommitEdgeList, nullptr});
}

// Args: edge length in pixels, trap width in pixels, raster scale.
void BM_ManualTrap(benchmark::State& state) {
  const auto edgeLength = static_cast<int32_t>(state.range(0));
  Scene scene = MakeScene(edgeLength, static_cast<int32_t>(state.range(2)));
  MemoryRaster& raster = *scene.raster;
  TrapParams params;
  params.trapWidthParam = static_cast<double>(state.range(1));
  for (int32_t channel = 0; channel < kInks; ++channel)
    params.channelMap[channel] = channel + kInks;
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  EdgeList trapEdges;
  EdgeList allEdges;
  EdgeGridMap grid;
  int64_t peakBytes = 0;
  int64_t edgePixels = 0;
  for (auto _ : state) {
    // Each run traps a fresh edge on fresh copies, as the first trapping of a page does.
    state.PauseTiming();
    ReleaseAll(allEdges);
    trapEdges.clear();
    grid = EdgeGridMap{};
    for (int32_t channel = 0; channel < kInks; ++channel)
      raster.SetPlane(channel + kInks, raster.Plane(channel));
    Edge* edge = MakeOutlineEdge(scene.outline);
    edgePixels = static_cast<int64_t>(edge->points.size()) - 1;
    allEdges.push_back(edge);
    trapEdges.push_back(edge);
    host::CountingMemory memory;
    const HostContext context{&raster, &memory, &progress, &converter};
    state.ResumeTiming();

    const int32_t result =
        ManualTrap(&context, &params, ContainerHandle{&trapEdges, nullptr, CommitEdgeList, nullptr},
                   ContainerHandle{&grid, nullptr, CommitGridMap, nullptr},
                   ContainerHandle{&allEdges, nullptr, CommitEdgeList, nullptr});
    if (result != 0) {
      state.SkipWithError(("ManualTrap returned " + std::to_string(result)).c_str());
      break;
    }
    peakBytes = std::max(peakBytes, memory.PeakBytes());
  }
  ReleaseAll(allEdges);
  state.counters["edge_px/s"] =
      benchmark::Counter(static_cast<double>(edgePixels) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["raster_MP"] = static_cast<double>(raster.width()) * raster.height() / 1e6;
  state.counters["peak_host_bytes"] = static_cast<double>(peakBytes);
}

BENCHMARK(BM_ManualTrap)
    ->ArgNames({"edge", "width", "scale"})
    ->ArgsProduct({{2000, 20000}, {2, 8}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace inktrap::bench

BENCHMARK_MAIN();
