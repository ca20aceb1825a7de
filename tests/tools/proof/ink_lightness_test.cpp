#include "ink_lightness.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "document_outputs.h"
#include "sample_artwork.h"

namespace {

using inktrap::host::SeparatedImage;

// CIE L* of an sRGB colour, in the half units InkLightness gives.
double HalfLightness(const uint8_t* rgb) {
  double linear[3];
  for (int i = 0; i < 3; ++i) {
    const double v = rgb[i] / 255.0;
    linear[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  const double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
  return 2 * (y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389 / 27);
}

// The preview is the oracle: any mix of inks, spot inks included, is as light as the preview paints it.
TEST(InkLightness, MatchesThePreviewOfAnyMix) {
  SeparatedImage mixes = inktrap::cli::MakeSampleArtwork(64, 48);
  std::mt19937 random(7);
  for (auto& plane : mixes.planes)
    for (uint8_t& value : plane) {
      const unsigned draw = random() % 4;
      value = draw == 0 ? 255 : draw == 1 ? 0 : static_cast<uint8_t>(random());
    }
  const inktrap::host::PixelImage preview = inktrap::cli::RenderPagePreview(mixes);
  const inktrap::proof::InkLightness lightness(mixes);
  std::vector<uint8_t> inks(mixes.planes.size());
  for (size_t pixel = 0; pixel < mixes.planes[0].size(); ++pixel) {
    for (size_t channel = 0; channel < inks.size(); ++channel)
      inks[channel] = mixes.planes[channel][pixel];
    // The preview rounds to bytes after each spot ink; the sampled model does not.
    ASSERT_NEAR(lightness.Of(inks.data()), HalfLightness(&preview.pixels[3 * pixel]), 2.0) << pixel;
  }
  std::vector<uint8_t> paper(inks.size(), 255);
  EXPECT_EQ(lightness.Of(paper.data()), inktrap::proof::kPaperLightness);
}

}  // namespace
