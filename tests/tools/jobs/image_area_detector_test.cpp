// Photographs and vignettes are found to the pixel, whatever flat art lies around them; flat art, tints
// and smooth-edged shapes are not taken for pictures.
#include "image_area_detector.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace inktrap::cli {
namespace {

using Fill = std::function<void(host::SeparatedImage&, int32_t x, int32_t y, size_t i)>;

struct Box {
  int32_t left, top, right, bottom;
  bool Holds(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Something like a photograph: every ink varies smoothly, with a little grain, as scanned pictures do.
uint8_t PhotoValue(int32_t x, int32_t y, size_t ink) {
  const double wave = std::sin(x / (6.0 + ink) + ink) * std::cos(y / (8.0 + ink));
  const int32_t grain =
      static_cast<int32_t>((x * 7919 + y * 104729 + static_cast<int32_t>(ink) * 31) % 7) - 3;
  return static_cast<uint8_t>(std::lround(120 + 70 * wave) + grain);
}

host::SeparatedImage Page(const std::vector<std::pair<Box, Fill>>& art, int32_t width = 160,
                          int32_t height = 120) {
  host::SeparatedImage page = host::BlankSeparatedImage(width, height, 5);
  for (const auto& [box, fill] : art)
    for (int32_t y = box.top; y < box.bottom; ++y)
      for (int32_t x = box.left; x < box.right; ++x)
        fill(page, x, y, static_cast<size_t>(y * width + x));
  return page;
}

Fill Photo() {
  return [](host::SeparatedImage& page, int32_t x, int32_t y, size_t i) {
    for (size_t ink = 0; ink < 4; ++ink)
      page.planes[ink][i] = PhotoValue(x, y, ink);
  };
}

Fill Solid(size_t ink, uint8_t value) {
  return
      [ink, value](host::SeparatedImage& page, int32_t, int32_t, size_t i) { page.planes[ink][i] = value; };
}

// One process ink alone, knocking out whatever lay there.
Fill Knockout(size_t ink, uint8_t value) {
  return [ink, value](host::SeparatedImage& page, int32_t, int32_t, size_t i) {
    for (size_t other = 0; other < 4; ++other)
      page.planes[other][i] = other == ink ? value : 255;
  };
}

// One colour in all four process inks, over whatever lay there.
Fill Flat(uint8_t value) {
  return [value](host::SeparatedImage& page, int32_t, int32_t, size_t i) {
    for (size_t ink = 0; ink < 4; ++ink)
      page.planes[ink][i] = value;
  };
}

// The pixels of `area` that `expected` does not hold, and those it holds that `area` lacks.
std::string Mismatch(const PageMask& area, const host::SeparatedImage& page,
                     const std::vector<Box>& expected) {
  int64_t extra = 0;
  int64_t missing = 0;
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x) {
      bool inside = false;
      for (const Box& box : expected)
        inside |= box.Holds(x, y);
      const bool found = area[static_cast<size_t>(y * page.width + x)] != 0;
      extra += found && !inside;
      missing += inside && !found;
    }
  return std::to_string(extra) + " found outside, " + std::to_string(missing) + " missed";
}

TEST(ImageAreaDetector, FindsPicturesToThePixelAndNothingElse) {
  const Box photo{40, 30, 104, 90};
  const Fill ramp = [](host::SeparatedImage& page, int32_t x, int32_t, size_t i) {
    page.planes[0][i] = static_cast<uint8_t>(255 - (x - 20) * 2);
    page.planes[1][i] = 180;
  };
  // An anti-aliased disc: its rim takes every coverage between ink and paper.
  const Fill disc = [](host::SeparatedImage& page, int32_t x, int32_t y, size_t i) {
    const double coverage = std::clamp(30.5 - std::hypot(x + 0.5 - 80, y + 0.5 - 60), 0.0, 1.0);
    page.planes[4][i] = static_cast<uint8_t>(std::lround(255 - 255 * coverage));
  };
  const struct {
    const char* what;
    std::vector<std::pair<Box, Fill>> art;
    std::vector<Box> expected;
  } cases[] = {
      {"a photo between flat blocks, off the block grid",
       {{{10, 30, 40, 90}, Solid(1, 0)}, {{40, 90, 104, 110}, Solid(0, 0)}, {photo, Photo()}},
       {photo}},
      {"a photo with a clipped shadow and a blown highlight",
       {{photo, Photo()}, {{50, 40, 75, 65}, Flat(20)}, {{80, 70, 95, 85}, Flat(255)}},
       {photo}},
      {"a photo running off the page", {{{100, 60, 160, 120}, Photo()}}, {{100, 60, 160, 120}}},
      {"a photo under a black hairline",
       {{photo, Photo()}, {{30, 89, 114, 90}, Knockout(3, 0)}},
       {{40, 30, 104, 89}}},
      {"a vignette", {{{20, 40, 140, 80}, ramp}}, {{20, 40, 140, 80}}},
      {"flat tints in small steps and a black rule",
       {{{10, 10, 80, 110}, Solid(0, 150)},
        {{80, 10, 150, 110}, Solid(0, 140)},
        {{10, 60, 150, 61}, Solid(3, 0)}},
       {}},
      {"an anti-aliased disc", {{{40, 20, 120, 100}, disc}}, {}},
  };
  for (const auto& c : cases) {
    const host::SeparatedImage page = Page(c.art);
    EXPECT_EQ(Mismatch(DetectImageAreas(page), page, c.expected), "0 found outside, 0 missed") << c.what;
  }
}

// Ink in a checkerboard of two values far apart: never smooth, never a long run, so neither picture nor
// flat art, and taken into the area wherever it joins a picture near its blocks.
Fill Checkerboard() {
  return [](host::SeparatedImage& page, int32_t x, int32_t y, size_t i) {
    page.planes[0][i] = (x + y) % 2 == 0 ? 0 : 200;
  };
}

// The page is cut into bands of rows and strips of columns by the number of threads; the area must not
// depend on where the cuts fall, across the pictures, nor on the flood reaching part of the area only
// through other bands.
TEST(ImageAreaDetector, FindsTheSameAreasOnAnyNumberOfThreads) {
  // A photo on the block grid and a hook of checkerboard beside it, kept from the photo by a gap of paper
  // but where it joins it low down: the hook's top is reached through the bands below it.
  const Box photo{64, 64, 192, 192};
  const Box hookTop{100, 36, 220, 56};
  const Box hookSide{196, 36, 220, 150};
  const Box bridge{192, 140, 196, 150};
  const Box lowerPhoto{30, 251, 230, 389};
  const host::SeparatedImage page = Page({{photo, Photo()},
                                          {hookTop, Checkerboard()},
                                          {hookSide, Checkerboard()},
                                          {bridge, Checkerboard()},
                                          {lowerPhoto, Photo()}},
                                         260, 400);
  for (const unsigned threads : {1u, 2u, 3u, 7u})
    EXPECT_EQ(Mismatch(DetectImageAreas(page, threads), page, {photo, hookTop, hookSide, bridge, lowerPhoto}),
              "0 found outside, 0 missed")
        << threads << " threads";
}

}  // namespace
}  // namespace inktrap::cli
