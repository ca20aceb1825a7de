// peer_autotrap PAGE.tif TRAP_WIDTH [REPETITIONS]: times AutoTrap on a separated TIFF the way
// `inktrap auto --trap-width TRAP_WIDTH` traps it, and the copy floor on the same page, without the
// file's decoding. Prints one "name value" line per figure, for bench/peer/compare.sh; times are the
// best of REPETITIONS (default 3) runs, each on the untrapped page.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "copy_floor.h"
#include "counting_memory.h"
#include "host_session.h"
#include "inktrap/inktrap.h"
#include "io/tiff_reader.h"
#include "memory_raster.h"
#include "page_trap.h"
#include "trap_settings.h"

namespace inktrap::bench {

namespace {

void Restore(host::MemoryRaster& raster, const host::SeparatedImage& page) {
  for (size_t channel = 0; channel < page.planes.size(); ++channel)
    raster.SetPlane(static_cast<int32_t>(channel), page.planes[channel]);
}

// The shortest of `repetitions` runs of `run`, each after `prepare`, which is not timed.
double BestSeconds(int repetitions, const std::function<void()>& prepare, const std::function<void()>& run) {
  double best = 0;
  for (int i = 0; i < repetitions; ++i) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = i == 0 ? elapsed.count() : std::min(best, elapsed.count());
  }
  return best;
}

int Run(const char* file, double trapWidth, int repetitions) {
  const host::SeparatedImage page = host::ReadSeparatedTiff(file);
  // A fresh session for each run, as the tool opens one per page; opening it is not timed.
  std::optional<cli::HostSession> session;
  const auto open = [&] {
    session.reset();
    session.emplace(file, page, true, true, "trapping");
  };
  open();
  cli::TrapSettings settings;
  settings.trapWidth = cli::Length{trapWidth, cli::LengthUnit::kPixel};
  TrapParams params = cli::PlanPage(page, settings, {}, file).params;
  session->MapChannelsToThemselves(params);

  int32_t result = 0;
  const double autoTrapSeconds =
      BestSeconds(repetitions, open, [&] { result = AutoTrap(&session->Context(), &params); });
  if (result != 0) {
    std::fprintf(stderr, "peer_autotrap: %s: AutoTrap returned %d\n", file, static_cast<int>(result));
    return 1;
  }

  // The floor replays the same calls through the in-memory test raster, whose log records them; its
  // counting memory gives the peak of the host memory the call took.
  host::MemoryRaster raster(page.width, page.height, static_cast<int32_t>(page.planes.size()));
  // Unfilled, as the tool's memory.
  host::CountingMemory memory{host::CountingMemory::Fill::kNone};
  HostContext context = session->Context();
  context.image = &raster;
  context.memory = &memory;
  Restore(raster, page);
  raster.SetLogging(false);
  CopyFloor floor(RecordTransfers(raster, [&] { AutoTrap(&context, &params); }), raster.ChannelCount());
  const double copyFloorSeconds = BestSeconds(
      repetitions, [&] { Restore(raster, page); }, [&] { floor.Replay(raster); });

  std::printf("width %d\nheight %d\nchannels %zu\n", static_cast<int>(page.width),
              static_cast<int>(page.height), page.planes.size());
  std::printf("megapixels %.3f\n", static_cast<double>(page.width) * page.height / 1e6);
  std::printf("autotrap_seconds %.6f\ncopy_floor_seconds %.6f\n", autoTrapSeconds, copyFloorSeconds);
  std::printf("transfers %zu\npeak_host_bytes %lld\n", floor.TransferCount(),
              static_cast<long long>(memory.PeakBytes()));
  return 0;
}

}  // namespace

}  // namespace inktrap::bench

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: peer_autotrap PAGE.tif TRAP_WIDTH [REPETITIONS]\n");
    return 2;
  }
  const double trapWidth = std::strtod(argv[2], nullptr);
  const int repetitions = argc == 4 ? std::max(1, std::atoi(argv[3])) : 3;
  try {
    return inktrap::bench::Run(argv[1], trapWidth, repetitions);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "peer_autotrap: %s\n", error.what());
    return 1;
  }
}
