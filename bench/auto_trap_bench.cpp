// AutoTrap on the sample page at 16 and 64 megapixels, and the copy floor: the same host reads and
// writes with no trapping between them, the least any trapping call can cost through this host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench_artwork.h"
#include "copy_floor.h"
#include "counting_memory.h"
#include "heap_counter.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"

namespace inktrap::bench {
namespace {

using host::MemoryRaster;

// One page in two copies: `pristine` as drawn and `work` for AutoTrap to trap in place. Only the latest
// size is kept, since a 64 MP page of six inks is 384 MB.
struct Page {
  int32_t megapixels = 0;
  std::unique_ptr<MemoryRaster> pristine;
  std::unique_ptr<MemoryRaster> work;

  void Restore() {
    for (int32_t channel = 0; channel < pristine->ChannelCount(); ++channel)
      work->SetPlane(channel, pristine->Plane(channel));
  }
};

Page& PageOf(int32_t megapixels) {
  static Page page;
  if (page.megapixels != megapixels) {
    page.work.reset();
    page.pristine.reset();
    page.pristine = std::make_unique<MemoryRaster>(MakeSampleRaster(megapixels));
    page.work = std::make_unique<MemoryRaster>(*page.pristine);
    page.megapixels = megapixels;
  }
  return page;
}

// Every ink onto itself, the two spot inks spreading into the process inks and the varnish into the
// spot colour, as a host trapping the sample page in place would ask.
TrapParams PageParams(double trapWidth) {
  TrapParams params;
  params.autoTrapWidth = trapWidth;
  params.autoSecondWidth = 0;
  params.inkCount = 2;
  params.inkList[0] = 4;
  params.inkList[1] = 5;
  params.trapRules[params.trapRuleCount++] = {-2, -1, 1};
  params.trapRules[params.trapRuleCount++] = {5, 4, 1};
  for (int32_t channel = 0; channel < 6; ++channel)
    params.channelMap[channel] = channel;
  return params;
}

// Counting memory that tells the heap counter what it holds, for the peak of the two together; unfilled,
// as a production host's.
class TalliedMemory final : public HostMemory {
 public:
  void* Allocate(int32_t bytes) override {
    void* block = counting_.Allocate(bytes);
    SetHostBytes(counting_.OutstandingBytes());
    return block;
  }
  void Release(void* block) override {
    counting_.Release(block);
    SetHostBytes(counting_.OutstandingBytes());
  }
  int64_t PeakBytes() const { return counting_.PeakBytes(); }

 private:
  host::CountingMemory counting_{host::CountingMemory::Fill::kNone};
};

int32_t RunAutoTrap(MemoryRaster& raster, HostMemory& memory, double trapWidth) {
  host::RecordingProgress progress;
  host::InkColorConverter converter;
  const TrapParams params = PageParams(trapWidth);
  const HostContext context{&raster, &memory, &progress, &converter};
  return AutoTrap(&context, &params);
}

void SetRate(benchmark::State& state, int32_t megapixels) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(megapixels) * state.iterations(), benchmark::Counter::kIsRate);
}

// Args: megapixels, trap width in pixels.
void BM_AutoTrap(benchmark::State& state) {
  const auto megapixels = static_cast<int32_t>(state.range(0));
  const auto trapWidth = static_cast<double>(state.range(1));
  Page& page = PageOf(megapixels);
  int64_t peakHostBytes = 0;
  int64_t peakHeapBytes = 0;
  int64_t peakBytes = 0;
  bool restore = false;
  for (auto _ : state) {
    if (restore) {
      state.PauseTiming();
      page.Restore();
      state.ResumeTiming();
    }
    restore = true;
    TalliedMemory memory;
    ResetMemoryPeaks();
    const int32_t result = RunAutoTrap(*page.work, memory, trapWidth);
    // Width 0 may have nothing to trap (1); anything else means the figure is not a trapping.
    if (result != 0 && result != 1) {
      state.SkipWithError(("AutoTrap returned " + std::to_string(result)).c_str());
      break;
    }
    peakHostBytes = std::max(peakHostBytes, memory.PeakBytes());
    peakHeapBytes = std::max(peakHeapBytes, HeapPeakBytes());
    peakBytes = std::max(peakBytes, CombinedPeakBytes());
  }
  page.Restore();
  SetRate(state, megapixels);
  state.counters["s/MP"] = benchmark::Counter(static_cast<double>(megapixels) * state.iterations(),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_host_bytes"] = static_cast<double>(peakHostBytes);
  state.counters["peak_heap_bytes"] = static_cast<double>(peakHeapBytes);
  // Host and heap bytes live at the same moment, at their most.
  state.counters["peak_bytes"] = static_cast<double>(peakBytes);
}

// Args: megapixels, trap width. The transfers are those of one untimed AutoTrap on the page.
void BM_CopyFloor(benchmark::State& state) {
  const auto megapixels = static_cast<int32_t>(state.range(0));
  Page& page = PageOf(megapixels);
  CopyFloor floor(RecordTransfers(*page.work,
                                  [&] {
                                    host::CountingMemory memory;
                                    RunAutoTrap(*page.work, memory, static_cast<double>(state.range(1)));
                                  }),
                  page.work->ChannelCount());
  page.Restore();
  for (auto _ : state) {
    floor.Replay(*page.work);
    benchmark::ClobberMemory();
  }
  SetRate(state, megapixels);
  state.counters["transfers"] = static_cast<double>(floor.TransferCount());
}

void TrapWidths(benchmark::internal::Benchmark* b, int64_t megapixels) {
  for (const int64_t width : {0, 2, 4, 10})
    b->Args({megapixels, width});
}

// A letter page at 150, 300 and 1200 dpi (2, 8 and 135 MP): within one tile, a few tiles, many tiles, where
// a call's fixed cost shows as the difference between the per-megapixel figures.
BENCHMARK(BM_AutoTrap)->Args({2, 4})->Args({8, 4})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AutoTrap)->Args({135, 4})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AutoTrap)
    ->Apply([](benchmark::internal::Benchmark* b) { TrapWidths(b, 16); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CopyFloor)
    ->Apply([](benchmark::internal::Benchmark* b) { TrapWidths(b, 16); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A 64 MP trapping takes long enough that one run is the figure.
BENCHMARK(BM_AutoTrap)
    ->Apply([](benchmark::internal::Benchmark* b) { TrapWidths(b, 64); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_CopyFloor)
    ->Apply([](benchmark::internal::Benchmark* b) { TrapWidths(b, 64); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
}  // namespace inktrap::bench

BENCHMARK_MAIN();
