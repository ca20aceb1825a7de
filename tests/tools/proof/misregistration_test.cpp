#include "misregistration.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ink_lightness.h"
#include "page_lightness.h"
#include "page_proof.h"
#include "sample_artwork.h"

namespace {

using inktrap::host::SeparatedImage;
using namespace inktrap::proof;

constexpr int32_t kWidth = 12;
constexpr int32_t kHeight = 6;
constexpr int32_t kBoundary = 6;
constexpr int32_t kCyan = 0, kMagenta = 1, kYellow = 2, kBlack = 3;

// Full cyan left of the boundary, full magenta from it on; `trap` more columns of cyan into the magenta.
SeparatedImage CyanMagenta(int32_t trap) {
  SeparatedImage page = inktrap::host::BlankSeparatedImage(kWidth, kHeight, 4);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const auto at = static_cast<size_t>(y * kWidth + x);
      if (x < kBoundary + trap) page.planes[kCyan][at] = 0;
      if (x >= kBoundary) page.planes[kMagenta][at] = 0;
    }
  return page;
}

// Counts one case on `page`, halos judged against `reference`, at a reach of the shift.
ProofCounts CountCase(const SeparatedImage& page, const SeparatedImage& reference, const ProofCase& proofCase,
                      unsigned threads = 1) {
  const InkLightness lightness(reference);
  const int32_t reach = std::max(std::abs(proofCase.shift.dx), std::abs(proofCase.shift.dy));
  const std::vector<uint8_t> darkest = DarkestWithin(PageLightness(reference, lightness, threads),
                                                     reference.width, reference.height, reach, threads);
  return MisregistrationCounter(page, reference, lightness, darkest, threads).Count(proofCase);
}

// A butt join opens one column of paper when a plate moves away from the other by a pixel, and a trap of
// any width closes it; the overlap, the trap's band moved, is the halo: its width known by construction.
TEST(Misregistration, CyanMagentaBoundaryGapsAndHalosByTrapWidth) {
  struct Case {
    std::vector<int32_t> plates;
    Shift shift;
    // Columns of white gaps and of halo, given the trap width w.
    int32_t whiteColumnsUntrapped;
    int32_t haloColumnsMinusW;
    bool haloNarrows;
  };
  // haloColumns = w + haloColumnsMinusW, and max(w - 1, 0) where the shift narrows the overlap.
  const std::vector<Case> cases = {
      {{kCyan}, {1, 0}, 0, 1, false},          {{kCyan}, {-1, 0}, 1, 0, true},
      {{kMagenta}, {1, 0}, 1, 0, true},        {{kMagenta}, {-1, 0}, 0, 1, false},
      {{kMagenta}, {1, 1}, 1, 0, true},        {{kCyan}, {-1, -1}, 1, 0, true},
      {{kCyan, kYellow}, {1, 0}, 0, 1, false}, {{kCyan, kMagenta}, {1, 0}, 0, 0, false},
      {{kYellow}, {1, 0}, 0, 0, false},        {{kYellow, kBlack}, {-1, 1}, 0, 0, false},
      {{kMagenta}, {0, 1}, 0, 0, false},
  };
  const SeparatedImage untrapped = CyanMagenta(0);
  for (int32_t width : {0, 1, 2, 3}) {
    const SeparatedImage trapped = CyanMagenta(width);
    for (const Case& c : cases) {
      std::ostringstream label;
      label << "trap " << width << ", plates";
      for (int32_t plate : c.plates)
        label << ' ' << plate;
      label << ", shift " << c.shift.dx << ',' << c.shift.dy;
      const ProofCounts counts = CountCase(trapped, untrapped, {c.plates, c.shift});
      const int32_t haloColumns = c.haloNarrows ? std::max(width - 1, 0) : width + c.haloColumnsMinusW;
      EXPECT_EQ(counts.total.whiteGaps, width == 0 ? c.whiteColumnsUntrapped * kHeight : 0) << label.str();
      EXPECT_EQ(counts.total.lightGaps, 0) << label.str();
      EXPECT_EQ(counts.total.halo, haloColumns * kHeight) << label.str();
      // Every defect lies between cyan and magenta.
      for (const PairCounts& pair : counts.pairs) {
        EXPECT_EQ(pair.first, kCyan) << label.str();
        EXPECT_EQ(pair.second, kMagenta) << label.str();
        EXPECT_EQ(pair.counts, counts.total) << label.str();
      }
      EXPECT_EQ(counts.pairs.empty(), counts.total == DefectCounts{}) << label.str();
    }
  }
}

// Only a gap between inks that had touched counts: an edge on paper, or on a tint that runs under both
// sides, merely moves with its plates. And only one that shows: a faint tint turned to paper does not.
TEST(Misregistration, GapsOnlyBetweenInksThatTouchedAndWhereTheyShow) {
  struct Scene {
    const char* name;
    // Ink bytes of the left and right halves, C M Y K.
    std::array<uint8_t, 4> left;
    std::array<uint8_t, 4> right;
    std::vector<int32_t> plates;
    DefectCounts expected;
  };
  const std::vector<Scene> scenes = {
      {"cyan on paper", {0, 255, 255, 255}, {255, 255, 255, 255}, {kCyan}, {}},
      {"blue on a black tint under both", {255, 255, 255, 204}, {0, 0, 255, 204}, {kCyan, kMagenta}, {}},
      {"blue beside a black tint",
       {255, 255, 255, 204},
       {0, 0, 255, 255},
       {kCyan, kMagenta},
       {kHeight, 0, 0}},
      {"blue over a yellow tint beside yellow",
       {255, 255, 0, 255},
       {0, 0, 204, 255},
       {kCyan, kMagenta},
       {0, kHeight, 0}},
      {"half of a rich black leaves", {255, 255, 0, 255}, {0, 255, 255, 0}, {kCyan}, {}},
      {"faint cyan beside faint yellow", {255, 255, 242, 255}, {242, 255, 255, 255}, {kCyan}, {}},
      {"cyan 15% beside yellow 15%", {255, 255, 217, 255}, {217, 255, 255, 255}, {kCyan}, {kHeight, 0, 0}},
      {"blue over yellow 8% beside yellow 8%",
       {255, 255, 235, 255},
       {0, 0, 235, 255},
       {kCyan, kMagenta},
       {0, 0, 0}},
      {"blue over yellow 8% beside yellow",
       {255, 255, 0, 255},
       {0, 0, 235, 255},
       {kCyan, kMagenta},
       {0, kHeight, 0}},
  };
  for (const Scene& scene : scenes) {
    SeparatedImage page = inktrap::host::BlankSeparatedImage(kWidth, kHeight, 4);
    for (size_t channel = 0; channel < 4; ++channel)
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
          page.planes[channel][static_cast<size_t>(y * kWidth + x)] =
              x < kBoundary ? scene.left[channel] : scene.right[channel];
    // The right half moves right, away from the left one.
    const ProofCounts counts = CountCase(page, page, {scene.plates, {1, 0}});
    EXPECT_EQ(counts.total.whiteGaps, scene.expected.whiteGaps) << scene.name;
    EXPECT_EQ(counts.total.lightGaps, scene.expected.lightGaps) << scene.name;
  }
}

TEST(Misregistration, LostInksPairWithTheStayingInksThatChange) {
  // Blue over a yellow tint beside full yellow: cyan and magenta leave the tint behind, against yellow.
  SeparatedImage page = inktrap::host::BlankSeparatedImage(kWidth, kHeight, 4);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const auto at = static_cast<size_t>(y * kWidth + x);
      page.planes[kYellow][at] = x < kBoundary ? 0 : 204;
      if (x >= kBoundary) page.planes[kCyan][at] = page.planes[kMagenta][at] = 0;
    }
  const ProofCounts counts = CountCase(page, page, {{kCyan, kMagenta}, {1, 0}});
  ASSERT_EQ(counts.pairs.size(), 2u);
  EXPECT_EQ(counts.pairs[0].first, kCyan);
  EXPECT_EQ(counts.pairs[0].second, kYellow);
  EXPECT_EQ(counts.pairs[1].first, kMagenta);
  EXPECT_EQ(counts.pairs[1].second, kYellow);
  for (const PairCounts& pair : counts.pairs)
    EXPECT_EQ(pair.counts.lightGaps, kHeight);
}

TEST(Misregistration, CountsDoNotDependOnTheThreads) {
  const SeparatedImage page = inktrap::cli::MakeSampleArtwork(300, 225);
  // A stand-in for a trap: every ink spread a pixel to the right, so that halos exist unshifted.
  SeparatedImage trapped = page;
  for (auto& plane : trapped.planes)
    for (size_t i = plane.size() - 1; i > 0; --i)
      if (i % 300 != 0) plane[i] = std::min(plane[i], plane[i - 1]);
  std::vector<PageProof> runs;
  for (unsigned threads : {1u, 3u, 8u}) {
    ProofSettings settings;
    settings.shiftPixels = 2;
    settings.plates = {0, 1, 2, 3, 4, 5};
    settings.threads = threads;
    runs.push_back(ProofPage(page, &trapped, settings));
  }
  ASSERT_EQ(runs[0].cases.size(), (6u + 15u) * 8u);
  for (const PageProof& run : {runs[1], runs[2]}) {
    EXPECT_EQ(run.page, runs[0].page);
    EXPECT_EQ(run.trapped, runs[0].trapped);
    EXPECT_EQ(run.worst, runs[0].worst);
  }
  int64_t halo = 0, gaps = 0;
  for (const ProofCounts& counts : runs[0].trapped) {
    halo += counts.total.halo;
    gaps += counts.total.whiteGaps + counts.total.lightGaps;
  }
  EXPECT_GT(halo, 0);
  EXPECT_GT(gaps, 0);
}

// The window minimum against a brute-force one, the frame cutting the window.
TEST(PageLightness, DarkestWithinIsTheMinimumOfTheSquareAround) {
  constexpr int32_t width = 37, height = 23;
  std::vector<uint8_t> lightness(width * height);
  for (size_t i = 0; i < lightness.size(); ++i)
    lightness[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  for (int32_t reach : {0, 1, 3, 30}) {
    const std::vector<uint8_t> darkest = DarkestWithin(lightness, width, height, reach, 2);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t expected = 255;
        for (int32_t v = std::max(0, y - reach); v <= std::min(height - 1, y + reach); ++v)
          for (int32_t u = std::max(0, x - reach); u <= std::min(width - 1, x + reach); ++u)
            expected = std::min(expected, lightness[static_cast<size_t>(v * width + u)]);
        ASSERT_EQ(darkest[static_cast<size_t>(y * width + x)], expected)
            << x << "," << y << " reach " << reach;
      }
  }
}

}  // namespace
