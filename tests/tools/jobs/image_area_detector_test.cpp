// Photographs and vignettes are found to the pixel, whatever flat art lies around them; flat art, tints
// and smooth-edged shapes are not taken for pictures. The same areas are found from windows of rows, and
// their borders placed a range of rows at a time.
#include "image_area_detector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "io/row_window.h"
#include "no_trap_areas.h"
#include "tools/jobs/copied_rows.h"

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

struct PictureCase {
  const char* what;
  std::vector<std::pair<Box, Fill>> art;
  std::vector<Box> expected;
};

std::vector<PictureCase> PictureCases() {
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
  return {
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
}

TEST(ImageAreaDetector, FindsPicturesToThePixelAndNothingElse) {
  for (const PictureCase& c : PictureCases()) {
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

// A photo on the block grid and a hook of checkerboard beside it, kept from the photo by a gap of paper
// but where it joins it low down: the hook's top is reached through the bands below it.
const Box kPhoto{64, 64, 192, 192};
const Box kHookTop{100, 36, 220, 56};
const Box kHookSide{196, 36, 220, 150};
const Box kBridge{192, 140, 196, 150};
const Box kLowerPhoto{30, 251, 230, 389};

host::SeparatedImage HookedPage() {
  return Page({{kPhoto, Photo()},
               {kHookTop, Checkerboard()},
               {kHookSide, Checkerboard()},
               {kBridge, Checkerboard()},
               {kLowerPhoto, Photo()}},
              260, 400);
}

// The page is cut into bands of rows and strips of columns by the number of threads; the area must not
// depend on where the cuts fall, across the pictures, nor on the flood reaching part of the area only
// through other bands.
TEST(ImageAreaDetector, FindsTheSameAreasOnAnyNumberOfThreads) {
  const host::SeparatedImage page = HookedPage();
  for (const unsigned threads : {1u, 2u, 3u, 7u})
    EXPECT_EQ(
        Mismatch(DetectImageAreas(page, threads), page, {kPhoto, kHookTop, kHookSide, kBridge, kLowerPhoto}),
        "0 found outside, 0 missed")
        << threads << " threads";
}

// A page for windows of rows: a photo off the block grid from the page's top down across many windows, a
// vignette stepping across the page below it, whose columns keep one colour down to the page's bottom,
// and a black rule beside them from top to bottom, one run down every window.
host::SeparatedImage TallPage() {
  const Fill vignette = [](host::SeparatedImage& page, int32_t x, int32_t, size_t i) {
    page.planes[0][i] = static_cast<uint8_t>(250 - x);
    page.planes[2][i] = 120;
  };
  return Page(
      {{{20, 0, 150, 300}, Photo()}, {{0, 384, 140, 700}, vignette}, {{150, 0, 156, 700}, Knockout(3, 0)}},
      200, 700);
}

// Every page the tests find pictures on.
std::vector<std::pair<std::string, host::SeparatedImage>> AllPages() {
  std::vector<std::pair<std::string, host::SeparatedImage>> pages;
  for (const PictureCase& c : PictureCases())
    pages.emplace_back(c.what, Page(c.art));
  pages.emplace_back("a hook of checkerboard", HookedPage());
  pages.emplace_back("a tall page", TallPage());
  return pages;
}

// The detector shown the page `classifyRows` rows at a time (and `markRows` at a time in its second
// pass), each window a copy of those rows and the context around them; the areas read back in windows of
// `markRows`.
PageMask Streamed(const host::SeparatedImage& page, int32_t classifyRows, int32_t markRows,
                  unsigned threads) {
  constexpr int32_t kContext = ImageAreaDetector::kContextRows;
  ImageAreaDetector detector(page.width, page.height, threads);
  for (int32_t first = 0; first < page.height; first += classifyRows) {
    const int32_t last = std::min(page.height, first + classifyRows);
    detector.Classify(CopyRows(page, first - kContext, last + kContext).window, first, last);
  }
  if (detector.NeedsSecondPass())
    for (int32_t first = 0; first < page.height; first += markRows) {
      const int32_t last = std::min(page.height, first + markRows);
      detector.Mark(CopyRows(page, first - kContext, last + kContext).window, first, last);
    }
  const ImageAreas areas = detector.Finish();
  PageMask mask;
  for (int32_t first = 0; first < page.height; first += markRows) {
    const PageMask rows = areas.Rows(first, std::min(page.height, first + markRows));
    mask.insert(mask.end(), rows.begin(), rows.end());
  }
  EXPECT_EQ(areas.PixelCount(), std::count(mask.begin(), mask.end(), 1));
  EXPECT_EQ(areas.Empty(), areas.PixelCount() == 0);
  return mask;
}

// Runs down a column and floods across rows cross the windows' edges; the windows' edges must never
// show in the area, nor the number of threads.
TEST(ImageAreaDetector, FindsTheSameAreasThroughWindowsOfRows) {
  const struct { int32_t classifyRows, markRows; } windows[] = {{32, 32}, {64, 25}, {96, 1}, {704, 700}};
  for (const auto& [what, page] : AllPages()) {
    const PageMask whole = DetectImageAreas(page, 1);
    for (const auto& [classifyRows, markRows] : windows)
      for (const unsigned threads : {1u, 3u, 7u})
        EXPECT_EQ(Streamed(page, classifyRows, markRows, threads), whole)
            << what << ", windows of " << classifyRows << " and " << markRows << " rows, " << threads
            << " threads";
  }
  const host::SeparatedImage tall = TallPage();
  const PageMask area = DetectImageAreas(tall);
  EXPECT_EQ(Mismatch(area, tall, {{20, 0, 150, 300}, {0, 384, 140, 700}}), "0 found outside, 0 missed");
}

// A range of rows placed from the areas' rows within reach must match those rows placed over the whole
// page: the page's frame still counts as selected, a cut between windows does not.
TEST(ImageAreaDetector, PlacesImageBordersForAnyRangeOfRows) {
  const struct { int32_t top, bottom; } ranges[] = {{0, 1}, {0, 40}, {37, 100}, {64, 96}, {299, 334}};
  for (const auto& [what, page] : AllPages()) {
    ImageAreaDetector detector(page.width, page.height);
    const host::RowWindow window = host::WholePage(page);
    detector.Classify(window, 0, page.height);
    if (detector.NeedsSecondPass()) detector.Mark(window, 0, page.height);
    const ImageAreas areas = detector.Finish();
    const PageMask dense = areas.Rows(0, page.height);
    const auto w = static_cast<size_t>(page.width);
    for (const ImagePlacement placement : {ImagePlacement::kSpread, ImagePlacement::kChoke,
                                           ImagePlacement::kNeutralDensity, ImagePlacement::kNone})
      for (const int32_t reach : {2, 5}) {
        const PageMask placed = PlaceImageBorders(dense, page.width, page.height, placement, reach);
        EXPECT_EQ(PlaceImageBorderRows(areas, page.width, page.height, placement, reach, 0, page.height),
                  placed)
            << what;
        for (const auto& [top, bottom] : ranges) {
          for (const auto& [first, last] :
               {std::pair{top, bottom}, std::pair{page.height - bottom, page.height - top}}) {
            if (first < 0 || last > page.height) continue;
            EXPECT_EQ(PlaceImageBorderRows(areas, page.width, page.height, placement, reach, first, last),
                      PageMask(placed.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(first) * w),
                               placed.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(last) * w)))
                << what << ", rows " << first << " to " << last << ", reach " << reach << ", placement "
                << static_cast<int>(placement);
          }
        }
      }
  }
}

}  // namespace
}  // namespace inktrap::cli
