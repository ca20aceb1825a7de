// The automatic engine's dominant stages one at a time, on one outer tile (1240 x 1240 pixels, as the
// engine cuts tiles at trap width 4 to 10) of the 16 MP sample page that BM_AutoTrap traps: tracing an
// outline, drawing a distance field, spreading an ink into its zone, and the engine on that tile with its
// passes switched on one by one. The process trapping and the zone decision are engine steps with no
// interface of their own; their cost is the difference of the engine cases. MP/s counts tile pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "automatic/auto_trap_engine.h"
#include "automatic/distance_table.h"
#include "automatic/ink_outline_tracer.h"
#include "automatic/ink_spreader.h"
#include "automatic/trap_rules.h"
#include "bench_artwork.h"
#include "counting_memory.h"
#include "edges/grid_map.h"
#include "edges/owned_edges.h"
#include "memory_raster.h"
#include "recording_progress.h"

namespace inktrap::bench {
namespace {

constexpr int32_t kTileSide = 1240;
constexpr int32_t kChannels = 6;
constexpr int32_t kReach = 20;  // distanceRange for trap widths up to 20
constexpr int32_t kTrapWidth = 4;
constexpr uint8_t kNoInkLimit = 244;

struct Tile {
  std::vector<std::vector<uint8_t>> planes;  // channels 0 to 5, rows packed at kTileSide
  std::vector<uint8_t> processArea;          // where any process ink is, in the first ink's value
};

// The process inks' area: where any of them has ink, in the value of the first that has.
std::vector<uint8_t> ProcessArea(const std::vector<std::vector<uint8_t>>& planes) {
  std::vector<uint8_t> area = planes[0];
  for (int32_t channel = 1; channel < 4; ++channel) {
    for (size_t p = 0; p < area.size(); ++p) {
      if (area[p] > kNoInkLimit && planes[channel][p] <= kNoInkLimit) area[p] = planes[channel][p];
    }
  }
  return area;
}

size_t OutlinePoints(const std::vector<uint8_t>& plane) {
  InkOutlineTracer tracer;
  host::CountingMemory memory;
  EdgeList edges;
  tracer.TraceInkOutlines(nullptr, &memory, edges, kTileSide, kTileSide, 0, -1, -1, plane.data());
  size_t points = 0;
  for (const Edge* edge : edges)
    points += edge->points.size();
  DestroyEdges(edges);
  return points;
}

// Of the page's outer tiles, the one whose process area has the longest outline: the busiest artwork.
const Tile& SampleTile() {
  static const Tile tile = [] {
    host::MemoryRaster page = MakeSampleRaster(16);
    Tile busiest;
    size_t mostPoints = 0;
    for (int32_t top = 0; top + kTileSide <= page.height(); top += 1200) {
      for (int32_t left = 0; left + kTileSide <= page.width(); left += 1200) {
        const Rect outer{left, top, left + kTileSide, top + kTileSide};
        Tile made;
        for (int32_t channel = 0; channel < kChannels; ++channel) {
          made.planes.emplace_back(static_cast<size_t>(kTileSide) * kTileSide);
          page.ReadChannel(made.planes.back().data(), channel, &outer, 0);
        }
        made.processArea = ProcessArea(made.planes);
        const size_t points = OutlinePoints(made.processArea);
        if (points > mostPoints) {
          mostPoints = points;
          busiest = std::move(made);
        }
      }
    }
    return busiest;
  }();
  return tile;
}

void SetTileRate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(kTileSide * 1e-6 * kTileSide * state.iterations(), benchmark::Counter::kIsRate);
}

// The outlines of the ink (label 0) or of the paper (255) of the process area.
struct Outlines {
  explicit Outlines(uint8_t label) {
    InkOutlineTracer tracer;
    host::CountingMemory memory;
    tracer.TraceInkOutlines(nullptr, &memory, edges, kTileSide, kTileSide, label, -1, -1,
                            SampleTile().processArea.data());
    for (Edge* edge : edges) {
      edge->trapSpec.trapMode = 1;
      edge->trapSpec.trapDirection = 1;
      edge->trapSpec.trapWidth = kTrapWidth;
    }
    BuildEdgeGrid(kTileSide, kTileSide, kGridCellSize, kGridCellSize, edges, grid);
  }
  ~Outlines() { DestroyEdges(edges); }
  Outlines(const Outlines&) = delete;
  Outlines& operator=(const Outlines&) = delete;

  EdgeList edges;
  EdgeGridMap grid;
};

// Args: label (0 the ink areas, 255 the paper areas).
void BM_TraceInkOutlines(benchmark::State& state) {
  const auto label = static_cast<uint8_t>(state.range(0));
  const uint8_t* plane = SampleTile().processArea.data();
  host::CountingMemory memory;
  size_t outlines = 0;
  for (auto _ : state) {
    EdgeList edges;
    InkOutlineTracer tracer;
    tracer.TraceInkOutlines(nullptr, &memory, edges, kTileSide, kTileSide, label, -1, -1, plane);
    outlines = edges.size();
    DestroyEdges(edges);
  }
  SetTileRate(state);
  state.counters["outlines"] = static_cast<double>(outlines);
}

// Args: 1 to redraw as the automatic engine does (resetting only what the last draw reached), 0 to reset
// the whole tile first as DrawEdges does.
void BM_DrawDistanceField(benchmark::State& state) {
  const bool redraw = state.range(0) != 0;
  const Outlines outlines(0);
  const Rect rect{0, 0, kTileSide, kTileSide};
  std::vector<TrapPixel> pixels(static_cast<size_t>(kTileSide) * kTileSide);
  DistanceTable table;
  table.Init(pixels.data(), static_cast<int32_t>(pixels.size()), kReach, true);
  table.Reset();
  for (auto _ : state) {
    if (redraw) {
      table.Redraw(outlines.grid, rect, kReach);
    } else {
      table.DrawEdges(outlines.grid, rect, kReach);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  SetTileRate(state);
  state.counters["edges"] = static_cast<double>(outlines.edges.size());
}

// Cyan spread into a zone of the trap width around the process area's outline, over the engine's
// (trap width + 2) x 2 passes.
void BM_SpreadInk(benchmark::State& state) {
  const Tile& tile = SampleTile();
  const Outlines outlines(0);
  const Rect rect{0, 0, kTileSide, kTileSide};
  std::vector<TrapPixel> pixels(static_cast<size_t>(kTileSide) * kTileSide);
  DistanceTable table;
  table.Init(pixels.data(), static_cast<int32_t>(pixels.size()), kReach, true);
  table.DrawEdges(outlines.grid, rect, kReach);
  std::vector<uint8_t> zone(pixels.size(), 0);
  size_t zonePixels = 0;
  for (size_t p = 0; p < pixels.size(); ++p) {
    if (pixels[p].edge == nullptr) continue;
    // Negative inside the ink, as the engine signs its fields.
    const double d =
        tile.processArea[p] <= kNoInkLimit ? -std::fabs(pixels[p].distance) : std::fabs(pixels[p].distance);
    pixels[p].distance = d;
    if (d >= -InkSpreader::kReach && d <= kTrapWidth) {
      zone[p] = InkSpreader::kZoneSet;
      ++zonePixels;
    }
  }
  host::CountingMemory memory;
  InkSpreader spreader(&memory);
  spreader.Init(kTileSide, kTileSide);
  std::vector<uint8_t> plane;
  for (auto _ : state) {
    state.PauseTiming();
    plane = tile.planes[0];
    state.ResumeTiming();
    spreader.SpreadInk(plane.data(), pixels.data(), zone.data(), kTileSide, kTileSide,
                       (kTrapWidth + InkSpreader::kReach) * 2);
    benchmark::DoNotOptimize(plane.data());
  }
  SetTileRate(state);
  state.counters["zone_pixels"] = static_cast<double>(zonePixels);
}

enum EngineCase : int64_t { kCopyOnly, kProcessTrap, kSpotZones, kEverything };

// Args: the engine case. The tile is one engine tile of its own (work and trap area are the tile), so the
// engine reads it, runs the switched-on passes and writes it back once. Every case includes the engine's
// set-up for that tile (its planes and fields taken and reset), which a page pays once, not per tile.
void BM_EngineTile(benchmark::State& state) {
  const auto engineCase = static_cast<EngineCase>(state.range(0));
  const Tile& tile = SampleTile();
  host::MemoryRaster raster(kTileSide, kTileSide, kChannels);
  raster.SetLogging(false);
  TrapParams params;
  params.autoTrapWidth = kTrapWidth;
  params.autoSecondWidth = 0;
  params.autoProcessTrapOn = engineCase == kProcessTrap || engineCase == kEverything ? 1 : 0;
  for (int32_t channel = 0; channel < kChannels; ++channel)
    params.channelMap[channel] = channel;
  if (engineCase == kSpotZones || engineCase == kEverything) {
    // The page's rules: both spot inks spread into the process inks, the varnish into the spot colour.
    params.inkCount = 2;
    params.inkList[0] = 4;
    params.inkList[1] = 5;
    params.trapRules[params.trapRuleCount++] = {-2, -1, 1};
    params.trapRules[params.trapRuleCount++] = {5, 4, 1};
  }
  const int32_t channelCount = params.inkCount > 0 ? params.inkList[params.inkCount - 1] + 1 : 0;
  CompiledTrapRules rules;
  CompileTrapRules(params, channelCount, rules);
  const Rect area{0, 0, kTileSide, kTileSide};
  host::RecordingProgress progress;
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t channel = 0; channel < kChannels; ++channel)
      raster.SetPlane(channel, tile.planes[channel]);
    std::vector<InkEdgeSet> sets(static_cast<size_t>(channelCount));
    host::CountingMemory memory;
    PrepareInkEdges(params, sets, &raster, &memory, kTileSide, kTileSide, kTrapWidth, params.channelReadMode);
    state.ResumeTiming();
    // The engine destroys the spot outlines when it is done.
    AutoTrapEngine engine(nullptr, &raster, &memory, &progress, kTileSide, kTileSide, area, area, params,
                          rules.partnerLists, sets, rules.hasBlackRules, rules.hasProcessRules,
                          rules.processIsSource);
    benchmark::DoNotOptimize(engine.Run());
  }
  SetTileRate(state);
}

BENCHMARK(BM_TraceInkOutlines)->Arg(0)->Arg(255)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawDistanceField)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpreadInk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineTile)
    ->Arg(kCopyOnly)
    ->Arg(kProcessTrap)
    ->Arg(kSpotZones)
    ->Arg(kEverything)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace inktrap::bench

BENCHMARK_MAIN();
