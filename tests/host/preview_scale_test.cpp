// Previews and trap maps drawn smaller than their page: the factor from a size or a resolution, squares
// averaged ink by ink, and no change lost in a small trap map.
#include <array>
#include <vector>

#include "image_io_fixture.h"
#include "io/image_io_error.h"
#include "io/preview.h"
#include "io/trap_map.h"

namespace inktrap::host {
namespace {

std::array<uint8_t, 3> PixelAt(const PixelImage& picture, int32_t x, int32_t y) {
  const size_t i = (static_cast<size_t>(y) * picture.width + x) * 3;
  return {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2]};
}

struct SizeFactorCase {
  int32_t width;
  int32_t height;
  int32_t longSide;
  int32_t factor;
};

struct ResolutionFactorCase {
  double resolution;
  double previewResolution;
  int32_t factor;
};

TEST(PreviewFactor, IsTheSmallestThatKeepsThePreviewWithinTheAskedSize) {
  const SizeFactorCase sizes[] = {
      {9917, 14033, 4000, 4},  // 3.5 rounds up: at most 4000 pixels
      {4000, 100, 4000, 1},   {4001, 100, 4000, 2}, {100, 8001, 4000, 3}, {9917, 14033, 0, 1}, {1, 1, 1, 1},
  };
  for (const SizeFactorCase& c : sizes)
    EXPECT_EQ(PreviewFactorForSize(c.width, c.height, c.longSide), c.factor)
        << c.width << " x " << c.height << " at " << c.longSide;
  const ResolutionFactorCase resolutions[] = {
      {1200, 300, 4}, {1200, 500, 3}, {300, 600, 1}, {1200.0000001, 300, 4}, {600, 0, 1},
  };
  for (const ResolutionFactorCase& c : resolutions)
    EXPECT_EQ(PreviewFactorForResolution(c.resolution, c.previewResolution), c.factor)
        << c.resolution << " to " << c.previewResolution;
}

// Each pixel of a smaller preview is the full-size preview of the page's mean inks over its square,
// including the narrower squares at the right and bottom.
TEST(PreviewScale, SmallerPreviewShowsTheMeanInksOfEachSquare) {
  SeparatedImage page = PatternImage(11, 8);
  page.iccProfile.clear();
  const PreviewOptions options{.spotColours = {{255, 128, 0}, {0, 90, 200}}};
  for (const int32_t factor : {2, 3, 5, 11}) {
    SCOPED_TRACE(factor);
    const int32_t width = (page.width + factor - 1) / factor;
    const int32_t height = (page.height + factor - 1) / factor;
    SeparatedImage means = BlankSeparatedImage(width, height, page.planes.size());
    for (size_t c = 0; c < page.planes.size(); ++c)
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          unsigned sum = 0, count = 0;
          for (int32_t v = y * factor; v < std::min(page.height, (y + 1) * factor); ++v)
            for (int32_t u = x * factor; u < std::min(page.width, (x + 1) * factor); ++u, ++count)
              sum += page.planes[c][static_cast<size_t>(v * page.width + u)];
          means.planes[c][static_cast<size_t>(y * width + x)] =
              static_cast<uint8_t>((sum + count / 2) / count);
        }
    const PixelImage small = RenderPreview(page, options, factor);
    EXPECT_EQ(small.width, width);
    EXPECT_EQ(small.height, height);
    EXPECT_EQ(small.pixels, RenderPreview(means, options).pixels);
  }
  EXPECT_THROW(RenderPreview(page, options, 0), ImageIoError);
}

// A single changed pixel, however small the map, marks the pixel whose square holds it, in the colours of
// every ink that changed in the square; a square with any pixel kept from trapping is striped.
TEST(PreviewScale, SmallerTrapMapKeepsEveryChangedPixel) {
  const SeparatedImage before = BlankSeparatedImage(10, 7, 5);
  SeparatedImage after = before;
  after.planes[1][5 * 10 + 8] = 254;  // magenta, one step, in square (2, 1) of 3 x 3
  after.planes[0][6 * 10 + 9] = 0;    // cyan and magenta in the corner square (3, 2), one pixel wide
  after.planes[1][6 * 10 + 9] = 0;
  std::vector<uint8_t> kept(70, 0);
  kept[0] = 1;  // square (0, 0), whose diagonal falls in a stripe
  const PixelImage map = RenderTrapMap(before, after, {}, kept, 3);
  ASSERT_EQ(map.width, 4);
  ASSERT_EQ(map.height, 3);
  for (int32_t y = 0; y < map.height; ++y)
    for (int32_t x = 0; x < map.width; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      std::array<uint8_t, 3> expected{255, 255, 255};
      if (x == 2 && y == 1) expected = {255, 0, 255};
      if (x == 3 && y == 2) expected = {0, 0, 255};
      if (x == 0 && y == 0) expected = kTrapMapNoTrapColour;
      EXPECT_EQ(PixelAt(map, x, y), expected);
    }
}

}  // namespace
}  // namespace inktrap::host
