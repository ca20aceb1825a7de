/*
 * Samples the page preview twice, once for a grid of process-ink mixes and once for each spot ink
 * alone, and answers lightness queries from those two tables without rendering again. The
 * constructor fills the tables and a query only reads them. A query blends grid nodes into an sRGB
 * colour, multiplies in the filter of each spot ink present and converts the product to lightness.
 * The node numbering and the spot table's row layout must stay the same on the filling and the
 * reading side.
 */
#include "ink_lightness.h"

#include <algorithm>
#include <cmath>

#include "document_outputs.h"

namespace inktrap::proof {

namespace {

constexpr int kSteps = 18;
// 255 / 17 is exactly 15, so the last node falls on byte 255, bare paper. A step count whose
// kSteps - 1 does not divide 255 would lose that node.
constexpr int kStep = 255 / (kSteps - 1);
constexpr size_t kNodes = kSteps * kSteps * kSteps * kSteps;

// A page of the given width and height with `page`'s inks, profile and spot equivalents, all paper.
host::SeparatedImage BlankLike(const host::SeparatedImage& page, int32_t width, int32_t height) {
  host::SeparatedImage blank = host::BlankSeparatedImage(width, height, page.planes.size());
  blank.inkNames = page.inkNames;
  blank.inkEquivalents = page.inkEquivalents;
  blank.iccProfile = page.iccProfile;
  return blank;
}

float LinearSrgb(float sample) {
  const float v = sample / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

struct LinearTable {
  // Four entries per sRGB byte, so that the interpolated samples need no rounding to bytes first.
  std::array<float, 1021> values{};
  // Entry i holds sample i / 4, so the last, 1020, is sample 255.
  LinearTable() {
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = LinearSrgb(static_cast<float>(i) / 4);
  }
};

const LinearTable kLinear;

uint8_t LightnessOfSrgb(const std::array<float, 3>& rgb) {
  const auto linear = [](float sample) {
    return kLinear.values[static_cast<size_t>(std::lround(std::clamp(sample, 0.0f, 255.0f) * 4))];
  };
  const float y = 0.2126f * linear(rgb[0]) + 0.7152f * linear(rgb[1]) + 0.0722f * linear(rgb[2]);
  // The two branches meet at lightness 8. White has y = 1, so 116 - 16 = 100, doubled to 200.
  const float lightness = y > 216.0f / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389 / 27;
  return static_cast<uint8_t>(std::lround(std::clamp(2 * lightness, 0.0f, float{kPaperLightness})));
}

}  // namespace

InkLightness::InkLightness(const host::SeparatedImage& page) : channels_(page.planes.size()) {
  host::SeparatedImage nodes = BlankLike(page, static_cast<int32_t>(kNodes), 1);
  // Plane 0 is the leading base-18 digit of the node number. With fewer than four planes `3 - ink`
  // could index past the end, so nothing is filled, and the preview throws before `channels_ - 4`
  // can wrap.
  for (size_t node = 0; node < kNodes && page.planes.size() >= 4; ++node)
    for (size_t ink = 0, rest = node; ink < 4; ++ink, rest /= kSteps)
      nodes.planes[3 - ink][node] = static_cast<uint8_t>(rest % kSteps * kStep);
  const host::PixelImage rendered = cli::RenderPagePreview(nodes);
  grid_.resize(kNodes);
  for (size_t node = 0; node < kNodes; ++node)
    for (size_t i = 0; i < 3; ++i)
      grid_[node][i] = rendered.pixels[3 * node + i];

  const size_t spots = channels_ - 4;
  if (spots == 0) return;
  // Row s: spot s at every coverage on paper; byte 255 of the row is paper, by which the filter scales.
  host::SeparatedImage strip = BlankLike(page, 256, static_cast<int32_t>(spots));
  for (size_t spot = 0; spot < spots; ++spot)
    for (size_t value = 0; value < 256; ++value)
      strip.planes[4 + spot][spot * 256 + value] = static_cast<uint8_t>(value);
  const host::PixelImage filters = cli::RenderPagePreview(strip);
  spotFilters_.resize(spots * 256);
  for (size_t spot = 0; spot < spots; ++spot) {
    const uint8_t* paper = &filters.pixels[3 * (spot * 256 + 255)];
    for (size_t value = 0; value < 256; ++value)
      for (size_t i = 0; i < 3; ++i) {
        const uint8_t sample = filters.pixels[3 * (spot * 256 + value) + i];
        spotFilters_[spot * 256 + value][i] = paper[i] == 0 ? 0.0f : static_cast<float>(sample) / paper[i];
      }
  }
}

uint8_t InkLightness::Of(const uint8_t* inks) const {
  // Multilinear interpolation between the 16 nodes around the four process bytes.
  std::array<size_t, 4> low{};
  std::array<float, 4> weight{};
  for (size_t ink = 0; ink < 4; ++ink) {
    // Byte 100 gives step 6 and weight 10 / 15. Byte 255 would give step 17, which has no upper
    // neighbour, so it is held at 16 with weight 1.
    const int step = std::min(inks[ink] / kStep, kSteps - 2);
    low[ink] = static_cast<size_t>(step);
    weight[ink] = static_cast<float>(inks[ink] - step * kStep) / kStep;
  }
  std::array<float, 3> rgb{};
  for (unsigned corner = 0; corner < 16; ++corner) {
    size_t node = 0;
    float w = 1;
    for (size_t ink = 0; ink < 4; ++ink) {
      const bool high = (corner >> ink) & 1;
      node = node * kSteps + low[ink] + high;
      w *= high ? weight[ink] : 1 - weight[ink];
    }
    if (w == 0) continue;
    for (size_t i = 0; i < 3; ++i)
      rgb[i] += w * grid_[node][i];
  }
  for (size_t channel = 4; channel < channels_; ++channel) {
    if (inks[channel] == 255) continue;
    const std::array<float, 3>& filter = spotFilters_[(channel - 4) * 256 + inks[channel]];
    for (size_t i = 0; i < 3; ++i)
      rgb[i] *= filter[i];
  }
  return LightnessOfSrgb(rgb);
}

}  // namespace inktrap::proof
