// The tool's whole-page planning of `inktrap auto` on a 16 MP page (4000 x 4000), half of it photographs in
// a checkerboard of 800-pixel squares, the rest one flat tint: finding the photographs, and growing a mask
// by a trap's reach. Args: threads, 1 and every core. MP/s counts page pixels. INKTRAP_PLAN_PAGE names a
// separated TIFF to find the photographs of as well, a real page such as the tiger at 1200 dpi.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "image_area_detector.h"
#include "io/tiff_reader.h"
#include "mask_morphology.h"

namespace inktrap::cli {
namespace {

constexpr int32_t kSide = 4000;
constexpr int32_t kSquare = 800;

const host::SeparatedImage& PhotoPage() {
  static const host::SeparatedImage page = [] {
    host::SeparatedImage made = host::BlankSeparatedImage(kSide, kSide, 4);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        const auto i = static_cast<size_t>(y) * kSide + x;
        const bool photo = (x / kSquare + y / kSquare) % 2 == 0;
        for (size_t ink = 0; ink < 4; ++ink) {
          const double wave = std::sin(x / (6.0 + ink) + ink) * std::cos(y / (8.0 + ink));
          made.planes[ink][i] = photo
                                    ? static_cast<uint8_t>(std::lround(120 + 70 * wave) + (x * 7 + y) % 7 - 3)
                                    : (ink == 1 ? 40 : 255);
        }
      }
    return made;
  }();
  return page;
}

void SetPageRate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(kSide * 1e-6 * kSide * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DetectImageAreas(benchmark::State& state) {
  const host::SeparatedImage& page = PhotoPage();
  for (auto _ : state)
    benchmark::DoNotOptimize(DetectImageAreas(page, static_cast<unsigned>(state.range(0))));
  SetPageRate(state);
}

void BM_DetectImageAreasOnFile(benchmark::State& state) {
  static const host::SeparatedImage page = host::ReadSeparatedTiff(std::getenv("INKTRAP_PLAN_PAGE"));
  for (auto _ : state)
    benchmark::DoNotOptimize(DetectImageAreas(page, static_cast<unsigned>(state.range(0))));
  state.counters["MP/s"] =
      benchmark::Counter(page.width * 1e-6 * page.height * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_GrowMask(benchmark::State& state) {
  const PageMask mask = DetectImageAreas(PhotoPage());
  for (auto _ : state)
    benchmark::DoNotOptimize(GrowMask(mask, kSide, kSide, 6, static_cast<unsigned>(state.range(0))));
  SetPageRate(state);
}

const int64_t kAllThreads = AllThreads();

BENCHMARK(BM_DetectImageAreas)->ArgName("threads")->Arg(1)->Arg(kAllThreads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowMask)->ArgName("threads")->Arg(1)->Arg(kAllThreads)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace inktrap::cli

int main(int argc, char** argv) {
  if (std::getenv("INKTRAP_PLAN_PAGE") != nullptr)
    benchmark::RegisterBenchmark("BM_DetectImageAreasOnFile", inktrap::cli::BM_DetectImageAreasOnFile)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(inktrap::cli::kAllThreads)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
