// BreakEdge on a selection covering the whole raster, at 25 and 100 megapixels: a hundred cyan shapes
// (rectangles, ellipses, triangles and stars, some cut off by the frame) selected in the mask, and fifty
// break marks on their outlines. The layout scales with the raster, so outline length grows with the side
// and mask area with the square of it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "counting_memory.h"
#include "heap_counter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"

namespace inktrap::bench {
namespace {

using host::MemoryRaster;

constexpr int32_t kInks = 4;
constexpr int32_t kShapes = 100;
constexpr int32_t kMarks = 50;
constexpr int32_t kMarkHalf = 2;  // marks are 5 x 5 blobs, so they get snapped

struct Point {
  double x;
  double y;
};

// Fixed-seed generator, so that every run draws the same page.
class Lcg {
 public:
  double Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state_ >> 11) / 9007199254740992.0;
  }
  double Between(double low, double high) { return low + (high - low) * Next(); }

 private:
  uint64_t state_ = 0x1234567ull;
};

// Fills the pixels whose centres lie inside the polygon, by crossings on each row; the fill is clipped to
// the raster.
void FillPolygon(MemoryRaster& raster, const std::vector<Point>& polygon) {
  double top = polygon[0].y;
  double bottom = polygon[0].y;
  for (const Point& p : polygon) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  const int32_t firstRow = std::max(0, static_cast<int32_t>(std::floor(top)));
  const int32_t endRow = std::min(raster.height(), static_cast<int32_t>(std::ceil(bottom)) + 1);
  std::vector<double> crossings;
  for (int32_t row = firstRow; row < endRow; ++row) {
    const double y = row + 0.5;
    crossings.clear();
    for (size_t i = 0; i < polygon.size(); ++i) {
      const Point& a = polygon[i];
      const Point& b = polygon[(i + 1) % polygon.size()];
      if ((a.y <= y) != (b.y <= y)) crossings.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
      const auto left = static_cast<int32_t>(std::ceil(crossings[i] - 0.5));
      const auto right = static_cast<int32_t>(std::ceil(crossings[i + 1] - 0.5));
      const Rect span{left, row, right, row + 1};
      raster.FillMask(span, 255);
      raster.Fill(0, span, 0);
    }
  }
}

std::vector<Point> Ellipse(Point centre, double rx, double ry) {
  std::vector<Point> outline;
  constexpr int32_t kSteps = 720;
  for (int32_t i = 0; i < kSteps; ++i) {
    const double angle = 2.0 * std::numbers::pi * i / kSteps;
    outline.push_back({centre.x + rx * std::cos(angle), centre.y + ry * std::sin(angle)});
  }
  return outline;
}

std::vector<Point> Star(Point centre, double outer, double inner, int32_t tips, double turn) {
  std::vector<Point> outline;
  for (int32_t i = 0; i < 2 * tips; ++i) {
    const double angle = turn + std::numbers::pi * i / tips;
    const double r = i % 2 == 0 ? outer : inner;
    outline.push_back({centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
  }
  return outline;
}

struct Page {
  int32_t side = 0;
  std::unique_ptr<MemoryRaster> raster;
};

// Shapes sit one per cell of a 10 x 10 layout, jittered; the outer ring of cells pushes some shapes over
// the frame. Marks go in pairs on the outlines of the first twenty-five shapes, at vertices where the shape
// has them.
std::unique_ptr<MemoryRaster> DrawPage(int32_t side) {
  auto raster = std::make_unique<MemoryRaster>(side, side, kInks);
  raster->SetLogging(false);
  raster->SetBounds({0, 0, side, side});
  Lcg random;
  const double cell = side / 10.0;
  std::vector<Point> marks;
  for (int32_t i = 0; i < kShapes; ++i) {
    const int32_t column = i % 10;
    const int32_t row = i / 10;
    const bool outer = column == 0 || column == 9 || row == 0 || row == 9;
    // An outer shape touches the frame every other time: its centre is pushed to the raster's border.
    const bool touching = outer && i % 2 == 0;
    Point centre{(column + random.Between(0.35, 0.65)) * cell, (row + random.Between(0.35, 0.65)) * cell};
    if (touching) {
      if (column == 0) centre.x = 0.1 * cell;
      if (column == 9) centre.x = side - 0.1 * cell;
      if (row == 0) centre.y = 0.1 * cell;
      if (row == 9) centre.y = side - 0.1 * cell;
    }
    const double size = random.Between(0.2, 0.4) * cell;
    std::vector<Point> outline;
    switch (i % 4) {
      case 0:
        outline = {{centre.x - size, centre.y - 0.7 * size},
                   {centre.x + size, centre.y - 0.7 * size},
                   {centre.x + size, centre.y + 0.7 * size},
                   {centre.x - size, centre.y + 0.7 * size}};
        break;
      case 1:
        outline = Ellipse(centre, size, random.Between(0.5, 1.0) * size);
        break;
      case 2:
        outline = {{centre.x, centre.y - size},
                   {centre.x + size, centre.y + 0.8 * size},
                   {centre.x - 0.9 * size, centre.y + 0.6 * size}};
        break;
      default:
        outline = Star(centre, size, 0.45 * size, 5, random.Between(0.0, 1.0));
        break;
    }
    FillPolygon(*raster, outline);
    if (i < kMarks / 2) {
      // Two marks cut a closed outline into two edges; an ellipse's are a quarter turn apart.
      const size_t apart = i % 4 == 1 ? outline.size() / 4 : 1;
      marks.push_back(outline[0]);
      marks.push_back(outline[apart]);
    }
  }
  for (const Point& mark : marks) {
    const auto x = static_cast<int32_t>(mark.x);
    const auto y = static_cast<int32_t>(mark.y);
    raster->FillMarkers({x - kMarkHalf, y - kMarkHalf, x + kMarkHalf + 1, y + kMarkHalf + 1}, 255);
  }
  return raster;
}

MemoryRaster& PageOf(int32_t side) {
  static Page page;
  if (page.side != side) {
    page.raster.reset();
    page.raster = DrawPage(side);
    page.side = side;
  }
  return *page.raster;
}

void ReleaseAll(EdgeList& edges) {
  ReleaseEdges(0, ContainerHandle{&edges, nullptr, CommitEdgeList, nullptr});
}

// Arg: raster side in pixels.
void BM_BreakEdge(benchmark::State& state) {
  const auto side = static_cast<int32_t>(state.range(0));
  MemoryRaster& raster = PageOf(side);
  TrapParams params;
  for (int32_t channel = 0; channel < kInks; ++channel)
    params.channelMap[channel] = channel;
  EdgeList edges;
  EdgeGridMap grid;
  int64_t peakHostBytes = 0;
  int64_t peakHeapBytes = 0;
  size_t edgeCount = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ReleaseAll(edges);
    grid = EdgeGridMap{};
    host::CountingMemory memory;
    const HostContext context{&raster, &memory, nullptr, nullptr};
    ResetMemoryPeaks();
    state.ResumeTiming();

    const int32_t result =
        BreakEdge(&context, &params, ContainerHandle{&grid, nullptr, CommitGridMap, nullptr},
                  ContainerHandle{&edges, nullptr, CommitEdgeList, nullptr});
    if (result != 0) {
      state.SkipWithError(("BreakEdge returned " + std::to_string(result)).c_str());
      break;
    }
    peakHostBytes = std::max(peakHostBytes, memory.PeakBytes());
    // The new edges and the rebuilt map stay live after the call and are counted too.
    peakHeapBytes = std::max(peakHeapBytes, HeapPeakBytes());
    edgeCount = edges.size();
  }
  ReleaseAll(edges);
  const double megapixels = static_cast<double>(side) * side / 1e6;
  state.counters["MP/s"] =
      benchmark::Counter(megapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["edges"] = static_cast<double>(edgeCount);
  state.counters["peak_host_bytes"] = static_cast<double>(peakHostBytes);
  state.counters["peak_heap_bytes"] = static_cast<double>(peakHeapBytes);
}

BENCHMARK(BM_BreakEdge)->ArgName("side")->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace inktrap::bench

BENCHMARK_MAIN();
