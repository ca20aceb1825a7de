// Previews and trap maps drawn smaller than their page: the factor from a size or a resolution, squares
// averaged ink by ink, no change lost in a small trap map, and the same pictures from rows streamed in.
#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cmyk_test_profile.h"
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

// A page's rows [top, bottom), copied out of the page so that a renderer reading beyond them reads no page.
struct CopiedRows {
  std::vector<std::vector<uint8_t>> planes;
  RowWindow window;
};

CopiedRows CopyRows(const SeparatedImage& page, int32_t top, int32_t bottom) {
  CopiedRows rows{{}, {page.width, top, bottom, {}}};
  const auto width = static_cast<size_t>(page.width);
  for (const std::vector<uint8_t>& plane : page.planes)
    rows.planes.emplace_back(plane.begin() + top * width, plane.begin() + bottom * width);
  for (const std::vector<uint8_t>& plane : rows.planes)
    rows.window.planes.push_back(plane.data());
  return rows;
}

// The page's size, channels and profile without its pixels.
SeparatedImage HeaderOf(SeparatedImage page) {
  for (std::vector<uint8_t>& plane : page.planes)
    plane = {};
  return page;
}

struct Chunking {
  const char* name;
  // Rows per call, taken in turn.
  std::vector<int32_t> rows;
};

// Whatever the rows per call, the streamed pictures are those of the whole page, at every factor: squares
// split across calls and the shorter last row of squares included.
TEST(PreviewScale, RowsStreamedInAnyCountsDrawThePicturesOfTheWholePage) {
  SeparatedImage before = PatternImage(23, 40);  // 40 rows: more than one block of picture rows at full size
  before.iccProfile = test_support::TwoPointCmykProfile({50, 80, -20});
  SeparatedImage after = before;
  for (size_t c = 0; c < after.planes.size(); ++c)
    for (size_t i = c; i < after.planes[c].size(); i += 37)
      after.planes[c][i] ^= 0x40;
  std::vector<uint8_t> kept(before.planes[0].size(), 0);
  for (size_t i = 0; i < kept.size(); i += 11)
    kept[i] = 1;
  const PreviewOptions options{.spotColours = {{255, 128, 0}}};  // the second spot from the palette
  std::mt19937 random(7);
  std::vector<int32_t> randomRows;
  for (int i = 0; i < 40; ++i)
    randomRows.push_back(std::uniform_int_distribution<int32_t>(1, 9)(random));
  const Chunking chunkings[] = {
      {"all at once", {std::numeric_limits<int32_t>::max()}},
      {"one row", {1}},
      {"odd", {3}},
      {"not dividing the factor", {5, 2, 4}},
      {"with empty windows", {0, 6}},
      {"random", randomRows},
  };
  const SeparatedImage header = HeaderOf(before);
  for (const int32_t factor : {1, 2, 3, 7}) {
    const PixelImage preview = RenderPreview(before, options, factor);
    const PixelImage map = RenderTrapMap(before, after, options, {}, factor);
    const PixelImage keptMap = RenderTrapMap(before, after, options, kept, factor);
    for (const Chunking& chunking : chunkings) {
      SCOPED_TRACE(std::string(chunking.name) + " at factor " + std::to_string(factor));
      PreviewRenderer previewRenderer(header, options, factor);
      TrapMapRenderer mapRenderer(header, options, factor);
      TrapMapRenderer keptMapRenderer(header, options, factor);
      size_t call = 0;
      for (int32_t top = 0; top < before.height;) {
        const int32_t count = chunking.rows[call++ % chunking.rows.size()];
        const int32_t bottom = static_cast<int32_t>(std::min(int64_t{top} + count, int64_t{before.height}));
        const CopiedRows was = CopyRows(before, top, bottom);
        const CopiedRows is = CopyRows(after, top, bottom);
        const std::vector<uint8_t> keptRows(kept.begin() + top * before.width,
                                            kept.begin() + bottom * before.width);
        previewRenderer.AddRows(was.window);
        mapRenderer.AddRows(was.window, is.window, nullptr);
        keptMapRenderer.AddRows(was.window, is.window, keptRows.data());
        top = bottom;
      }
      const PixelImage streamed = previewRenderer.Finish();
      EXPECT_EQ(streamed.width, preview.width);
      EXPECT_EQ(streamed.height, preview.height);
      EXPECT_EQ(streamed.pixels, preview.pixels);
      EXPECT_EQ(mapRenderer.Finish().pixels, map.pixels);
      EXPECT_EQ(keptMapRenderer.Finish().pixels, keptMap.pixels);
    }
  }
}

struct StreamFaultCase {
  const char* name;
  // Feeds rows of a 5 x 7 page of five channels, or finishes, as the fault has it.
  std::function<void(const std::function<void(const RowWindow&)>& add, const std::function<void()>& finish)>
      feed;
};

TEST(PreviewScale, StreamedRowsOutOfOrderOrAPictureNotYetWholeAreRefused) {
  const SeparatedImage page = BlankSeparatedImage(5, 7, 5);
  const SeparatedImage narrow = BlankSeparatedImage(4, 7, 5);
  const SeparatedImage fewer = BlankSeparatedImage(5, 7, 4);
  const StreamFaultCase cases[] = {
      {"rows skipped", [&](auto add, auto) { add(CopyRows(page, 2, 4).window); }},
      {"rows again",
       [&](auto add, auto) {
         add(CopyRows(page, 0, 3).window);
         add(CopyRows(page, 2, 5).window);
       }},
      {"rows past the bottom",
       [&](auto add, auto) {
         CopiedRows rows = CopyRows(page, 0, 7);
         rows.window.bottom = 8;
         add(rows.window);
       }},
      {"rows upside down",
       [&](auto add, auto) {
         CopiedRows rows = CopyRows(page, 0, 2);
         rows.window.bottom = -1;
         add(rows.window);
       }},
      {"rows of another width", [&](auto add, auto) { add(CopyRows(narrow, 0, 7).window); }},
      {"rows of fewer channels", [&](auto add, auto) { add(CopyRows(fewer, 0, 7).window); }},
      {"finished with a row to come",
       [&](auto add, auto finish) {
         add(CopyRows(page, 0, 6).window);
         finish();
       }},
      {"finished with none", [&](auto, auto finish) { finish(); }},
  };
  for (const StreamFaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewRenderer preview(HeaderOf(page), {}, 3);
    EXPECT_THROW(c.feed([&](const RowWindow& w) { preview.AddRows(w); }, [&] { preview.Finish(); }),
                 ImageIoError);
    TrapMapRenderer map(HeaderOf(page), {}, 3);
    EXPECT_THROW(c.feed([&](const RowWindow& w) { map.AddRows(w, w, nullptr); }, [&] { map.Finish(); }),
                 ImageIoError);
  }
  // Rows before and after trapping that are not the same rows.
  TrapMapRenderer map(HeaderOf(page), {}, 3);
  EXPECT_THROW(map.AddRows(CopyRows(page, 0, 3).window, CopyRows(page, 0, 2).window, nullptr), ImageIoError);
  // As RenderPreview refuses them: a factor below 1, and fewer than the four process channels.
  const struct {
    SeparatedImage header;
    int32_t factor;
  } refused[] = {{HeaderOf(page), 0}, {HeaderOf(BlankSeparatedImage(5, 7, 3)), 1}};
  for (const auto& [header, factor] : refused) {
    EXPECT_THROW(PreviewRenderer(header, {}, factor), ImageIoError) << factor;
    EXPECT_THROW(TrapMapRenderer(header, {}, factor), ImageIoError) << factor;
  }
}

}  // namespace
}  // namespace inktrap::host
