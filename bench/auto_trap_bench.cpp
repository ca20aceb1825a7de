// AutoTrap on the sample page at 16 and 64 megapixels, and the copy floor: the same host reads and
// writes with no trapping between them, the least any trapping call can cost through this host.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_artwork.h"
#include "counting_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"
#include "recording_progress.h"

namespace inktrap::bench {
namespace {

using host::MemoryRaster;
using host::RasterCall;
using host::RasterOp;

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

int32_t RunAutoTrap(MemoryRaster& raster, host::CountingMemory& memory, double trapWidth) {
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
  int64_t peakBytes = 0;
  bool restore = false;
  for (auto _ : state) {
    if (restore) {
      state.PauseTiming();
      page.Restore();
      state.ResumeTiming();
    }
    restore = true;
    host::CountingMemory memory;
    const int32_t result = RunAutoTrap(*page.work, memory, trapWidth);
    // Width 0 may have nothing to trap (1); anything else means the figure is not a trapping.
    if (result != 0 && result != 1) {
      state.SkipWithError(("AutoTrap returned " + std::to_string(result)).c_str());
      break;
    }
    peakBytes = std::max(peakBytes, memory.PeakBytes());
  }
  page.Restore();
  SetRate(state, megapixels);
  state.counters["peak_host_bytes"] = static_cast<double>(peakBytes);
}

// The reads and writes AutoTrap made on the page, recorded by one untimed run with the log on.
std::vector<RasterCall> RecordTransfers(Page& page, double trapWidth) {
  page.work->ClearCalls();
  page.work->SetLogging(true);
  host::CountingMemory memory;
  RunAutoTrap(*page.work, memory, trapWidth);
  page.work->SetLogging(false);
  std::vector<RasterCall> transfers;
  for (const RasterCall& call : page.work->Calls())
    if (call.op == RasterOp::kReadChannel || call.op == RasterOp::kWriteChannel) transfers.push_back(call);
  page.work->ClearCalls();
  page.Restore();
  return transfers;
}

int64_t Area(const Rect& r) {
  return std::max(0, r.right - r.left) * static_cast<int64_t>(std::max(0, r.bottom - r.top));
}

bool Contains(const Rect& outer, const Rect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Args: megapixels, trap width. Replays the recorded calls in order: each read into a buffer kept per
// channel, each write from the rows of the latest read of that channel that holds its rectangle, copied
// out as the engine copies a tile's core, so the page is written back unchanged.
void BM_CopyFloor(benchmark::State& state) {
  const auto megapixels = static_cast<int32_t>(state.range(0));
  Page& page = PageOf(megapixels);
  const std::vector<RasterCall> transfers = RecordTransfers(page, static_cast<double>(state.range(1)));
  struct LastRead {
    Rect rect{0, 0, 0, 0};
    std::vector<uint8_t> pixels;
  };
  std::vector<LastRead> reads(static_cast<size_t>(page.work->ChannelCount()) + 1);  // [0] is channel -1
  std::vector<uint8_t> writeBuffer;
  for (auto _ : state) {
    for (const RasterCall& call : transfers) {
      LastRead& last = reads[static_cast<size_t>(call.channel + 1)];
      const Rect& rect = call.rect;
      if (call.op == RasterOp::kReadChannel) {
        last.rect = rect;
        last.pixels.resize(static_cast<size_t>(Area(rect)));
        page.work->ReadChannel(last.pixels.data(), call.channel, &rect, call.mode);
        continue;
      }
      const int32_t width = rect.right - rect.left;
      writeBuffer.resize(static_cast<size_t>(Area(rect)));
      if (Area(rect) > 0 && Contains(last.rect, rect)) {
        const int32_t stride = last.rect.right - last.rect.left;
        for (int32_t row = rect.top; row < rect.bottom; ++row)
          std::memcpy(writeBuffer.data() + static_cast<ptrdiff_t>(row - rect.top) * width,
                      last.pixels.data() + static_cast<ptrdiff_t>(row - last.rect.top) * stride +
                          (rect.left - last.rect.left),
                      static_cast<size_t>(width));
      } else {
        page.work->ReadChannel(writeBuffer.data(), call.channel, &rect, -1);
      }
      page.work->WriteChannel(writeBuffer.data(), call.channel, &rect);
    }
    benchmark::ClobberMemory();
  }
  SetRate(state, megapixels);
  state.counters["transfers"] = static_cast<double>(transfers.size());
}

void TrapWidths(benchmark::internal::Benchmark* b, int64_t megapixels) {
  for (const int64_t width : {0, 2, 4, 10})
    b->Args({megapixels, width});
}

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
