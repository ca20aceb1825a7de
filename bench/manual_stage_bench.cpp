// The manual engine's per-tile stages on one representative padded tile (1080 x 1080, the size that trap
// widths up to 20 read): the corner of a rectangle's outline, cyan inside and magenta outside, crosses it,
// so about 1,560 of its pixels lie along the edge. Timed apart from the host's reads and writes:
// TrapEdgeSmoother's analysis and its smoothing of one channel over 50 passes, and the side sampling's
// variation map over the whole tile, as a tile with edges all over it needs it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "automatic/distance_table.h"
#include "counting_memory.h"
#include "edges/grid_map.h"
#include "inktrap/inktrap.h"
#include "manual/side_sampler.h"
#include "manual/trap_edge_smoother.h"

namespace inktrap::bench {
namespace {

constexpr int32_t kTileSide = 1080;
constexpr int32_t kTileCells = kTileSide * kTileSide;
constexpr int32_t kInks = 4;
constexpr int32_t kReach = 20;  // the margin, and so the reach of the tile's field
constexpr int32_t kAnalysisReach = 2;
constexpr int32_t kPasses = 50;
constexpr int32_t kMagenta = 1;
// The outline's corner lies well inside the tile, its sides run out of it to the right and downward.
constexpr Rect kOutline{300, 300, 3000, 3000};
constexpr int32_t kEdgePixels = 2 * (kTileSide - 300);

struct StageTile {
  explicit StageTile(int32_t trapWidth) : planes(kInks, std::vector<uint8_t>(kTileCells, 255)) {
    for (int32_t y = 0; y < kTileSide; ++y) {
      for (int32_t x = 0; x < kTileSide; ++x) {
        const bool inside = x >= kOutline.left && y >= kOutline.top;
        planes[inside ? 0 : kMagenta][y * kTileSide + x] = 0;
      }
    }
    for (const std::vector<uint8_t>& plane : planes)
      channels.push_back(plane.data());
    // Walked clockwise, so that the inside lies on the positive side.
    for (int32_t x = kOutline.left; x < kOutline.right; ++x)
      edge.AppendPoint({double(x), double(kOutline.top)});
    for (int32_t y = kOutline.top; y < kOutline.bottom; ++y)
      edge.AppendPoint({double(kOutline.right), double(y)});
    for (int32_t x = kOutline.right; x > kOutline.left; --x)
      edge.AppendPoint({double(x), double(kOutline.bottom)});
    for (int32_t y = kOutline.bottom; y >= kOutline.top; --y)
      edge.AppendPoint({double(kOutline.left), double(y)});
    TrapSpec& trapSpec = edge.trapSpec;
    trapSpec.trapMode = 1;
    trapSpec.trapWidth = static_cast<uint8_t>(trapWidth);
    trapSpec.trapDirection = 1;       // magenta spreads inward
    trapSpec.inkTable[0] = 2;         // the positive side holds more cyan
    trapSpec.inkTable[kMagenta] = 1;  // the negative side more magenta

    EdgeGridMap grid;
    BuildEdgeGrid(4000, 4000, kGridCellSize, kGridCellSize, EdgeList{&edge}, grid);
    pixels.resize(kTileCells);
    DistanceTable table;
    table.Init(pixels.data(), kTileCells, kReach, true);
    table.DrawEdges(grid, {0, 0, kTileSide, kTileSide}, kReach);
  }

  Edge edge;
  std::vector<std::vector<uint8_t>> planes;
  std::vector<const uint8_t*> channels;
  std::vector<TrapPixel> pixels;
};

void SetRates(benchmark::State& state) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["MP/s"] = benchmark::Counter(kTileCells * iterations / 1e6, benchmark::Counter::kIsRate);
  state.counters["edge_px/s"] = benchmark::Counter(kEdgePixels * iterations, benchmark::Counter::kIsRate);
}

// Args: trap width.
void BM_SmootherAnalyseWithSides(benchmark::State& state) {
  const StageTile tile(static_cast<int32_t>(state.range(0)));
  host::CountingMemory memory;
  TrapEdgeSmoother smoother(&memory);
  if (smoother.Init(kTileSide, kTileSide) != 0) state.SkipWithError("Init refused");
  std::vector<uint8_t> marks(kTileCells, 0);
  for (auto _ : state) {
    smoother.AnalyseWithSides(kTileSide, kTileSide, 0, 0, kInks, tile.channels.data(), marks.data(),
                              tile.pixels.data(), kAnalysisReach, false);
  }
  SetRates(state);
}

// Args: trap width. One channel, as the tile pass smooths it after one analysis.
void BM_SmootherSmooth(benchmark::State& state) {
  const StageTile tile(static_cast<int32_t>(state.range(0)));
  host::CountingMemory memory;
  TrapEdgeSmoother smoother(&memory);
  if (smoother.Init(kTileSide, kTileSide) != 0) state.SkipWithError("Init refused");
  std::vector<uint8_t> marks(kTileCells, 0);
  smoother.AnalyseWithSides(kTileSide, kTileSide, 0, 0, kInks, tile.channels.data(), marks.data(),
                            tile.pixels.data(), kAnalysisReach, false);
  std::vector<uint8_t> plane;
  for (auto _ : state) {
    state.PauseTiming();
    plane = tile.planes[kMagenta];
    state.ResumeTiming();
    smoother.Smooth(kMagenta, plane.data(), marks.data(), kPasses, nullptr, false, false, false, false);
  }
  SetRates(state);
}

void BM_BuildVariationMap(benchmark::State& state) {
  const StageTile tile(2);
  std::vector<uint8_t> variation(kTileCells);
  for (auto _ : state) {
    BuildVariationMap(tile.channels.data(), kTileSide, kTileSide, kInks, {0, 0, kTileSide, kTileSide},
                      variation.data());
    benchmark::DoNotOptimize(variation.data());
  }
  SetRates(state);
}

BENCHMARK(BM_SmootherAnalyseWithSides)->ArgName("width")->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmootherSmooth)->ArgName("width")->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildVariationMap)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace inktrap::bench

BENCHMARK_MAIN();
