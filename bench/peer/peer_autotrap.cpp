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
#include <vector>

#include "copy_floor.h"
#include "host_session.h"
#include "inktrap/inktrap.h"
#include "io/tiff_reader.h"
#include "page_inks.h"
#include "trap_plan.h"
#include "trap_settings.h"

namespace inktrap::bench {

namespace {

void Restore(cli::HostSession& session) {
  for (size_t channel = 0; channel < session.Image().planes.size(); ++channel)
    session.Raster().SetPlane(static_cast<int32_t>(channel), session.Image().planes[channel]);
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
  cli::HostSession session(file, host::ReadSeparatedTiff(file), true, true, "trapping");
  cli::TrapSettings settings;
  settings.trapWidth = cli::Length{trapWidth, cli::LengthUnit::kPixel};
  const cli::PageWidths widths = cli::ResolveWidths(settings, session.Image(), file);
  const cli::DensityMeter meter(session.Image().iccProfile);
  const cli::PageInks inks = cli::DescribePageInks(session.Image(), {}, meter);
  const cli::TrapPlan plan =
      cli::PlanTraps(session.Image(), inks, meter, cli::ContactReach(widths.trap.pixels), {}, {});
  TrapParams params = cli::MakeTrapParams(settings, widths);
  cli::ApplyTrapPlan(plan, params);
  session.MapChannelsToThemselves(params);

  int32_t result = 0;
  auto trap = [&] { result = AutoTrap(&session.Context(), &params); };
  // As the benchmarks run it: the tool's call log would grow with the work.
  session.Raster().SetLogging(false);
  const double autoTrapSeconds = BestSeconds(
      repetitions, [&] { Restore(session); }, trap);
  if (result != 0) {
    std::fprintf(stderr, "peer_autotrap: %s: AutoTrap returned %d\n", file, static_cast<int>(result));
    return 1;
  }

  Restore(session);
  CopyFloor floor(RecordTransfers(session.Raster(), trap), session.Raster().ChannelCount());
  const double copyFloorSeconds = BestSeconds(
      repetitions, [&] { Restore(session); }, [&] { floor.Replay(session.Raster()); });

  const host::SeparatedImage& image = session.Image();
  std::printf("width %d\nheight %d\nchannels %zu\n", static_cast<int>(image.width),
              static_cast<int>(image.height), image.planes.size());
  std::printf("megapixels %.3f\n", static_cast<double>(image.width) * image.height / 1e6);
  std::printf("autotrap_seconds %.6f\ncopy_floor_seconds %.6f\n", autoTrapSeconds, copyFloorSeconds);
  std::printf("transfers %zu\npeak_host_bytes %lld\n", floor.TransferCount(),
              static_cast<long long>(session.Memory().PeakBytes()));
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
