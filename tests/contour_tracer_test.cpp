#include "edges/contour_tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace inktrap {
namespace {

constexpr uint8_t kLabel = 255;

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;  // kLabel where labelled, 0 elsewhere

  bool Labelled(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height && bytes[static_cast<size_t>(y) * width + x] == kLabel;
  }
};

// Rows of '#' (labelled) and '.'.
Image Parse(const std::vector<std::string>& rows) {
  Image image;
  image.height = static_cast<int32_t>(rows.size());
  image.width = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
  for (const std::string& row : rows) {
    for (const char c : row)
      image.bytes.push_back(c == '#' ? kLabel : 0);
  }
  return image;
}

Image RandomImage(int32_t width, int32_t height, int percentLabelled, unsigned seed) {
  std::mt19937 random(seed);
  Image image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (uint8_t& byte : image.bytes)
    byte = static_cast<int>(random() % 100) < percentLabelled ? kLabel : 0;
  return image;
}

// Feeds the image in strips of `stripRows`, carrying each strip's last row into the next buffer as a
// streaming caller does.
std::vector<Contour> Trace(const Image& image, int32_t stripRows) {
  const auto width = static_cast<size_t>(image.width);
  std::vector<uint8_t> buffer(width * (stripRows + 1), 0);
  CrackMap map = MakeCrackMap(image.width, image.height);
  for (int32_t first = 0; first < image.height; first += stripRows) {
    const int32_t end = std::min(first + stripRows, image.height);
    std::memcpy(buffer.data() + width, image.bytes.data() + first * width, (end - first) * width);
    EncodeCrackRows(map, buffer.data(), first, end, kLabel);
    std::memcpy(buffer.data(), buffer.data() + (end - first) * width, width);
  }
  CloseCrackMap(map, buffer.data(), kLabel);
  std::vector<Contour> contours;
  TraceContours(map, contours);
  return contours;
}

std::string Text(const std::vector<Contour>& contours) {
  std::ostringstream text;
  for (const Contour& contour : contours) {
    text << '[';
    for (const ContourPoint& p : contour)
      text << '(' << p.x << ',' << p.y << ')';
    text << ']';
  }
  return text.str();
}

// A crack as (x, y, vertical): vertical joins (x, y) and (x, y + 1), horizontal joins (x, y) and (x + 1, y).
using Crack = std::tuple<int32_t, int32_t, bool>;

// Brute force: every unit segment of the lattice with a labelled pixel on one side only.
std::set<Crack> BoundaryCracks(const Image& image) {
  std::set<Crack> cracks;
  for (int32_t y = 0; y <= image.height; ++y) {
    for (int32_t x = 0; x <= image.width; ++x) {
      if (image.Labelled(x - 1, y) != image.Labelled(x, y)) cracks.insert({x, y, true});
      if (image.Labelled(x, y - 1) != image.Labelled(x, y)) cracks.insert({x, y, false});
    }
  }
  return cracks;
}

// Where two labelled pixels touch only at a corner, the left-first rule joins them on an outline and joins
// the two unlabelled pixels on a hole's outline, so outline counts follow no single connectivity there.
// Labelling one pixel of every such 2 x 2 block leaves images whose outlines a plain flood fill predicts.
void RemoveCornerTouches(Image& image) {
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t y = 1; y < image.height; ++y) {
      for (int32_t x = 1; x < image.width; ++x) {
        const bool topLeft = image.Labelled(x - 1, y - 1), topRight = image.Labelled(x, y - 1);
        const bool bottomLeft = image.Labelled(x - 1, y), bottomRight = image.Labelled(x, y);
        if (topLeft == bottomRight && topRight == bottomLeft && topLeft != topRight) {
          image.bytes[static_cast<size_t>(y) * image.width + x - (topLeft ? 1 : 0)] = kLabel;
          changed = true;
        }
      }
    }
  }
}

// Naive 4-neighbour flood fill over the image padded by one unlabelled ring.
int32_t CountComponents(const Image& image, bool labelled) {
  const int32_t w = image.width + 2;
  const int32_t h = image.height + 2;
  std::vector<bool> seen(static_cast<size_t>(w) * h, false);
  auto matches = [&](int32_t x, int32_t y) { return image.Labelled(x - 1, y - 1) == labelled; };
  int32_t count = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (seen[y * w + x] || !matches(x, y)) continue;
      ++count;
      std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
      seen[y * w + x] = true;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
          const int32_t nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[ny * w + nx] || !matches(nx, ny)) continue;
          seen[ny * w + nx] = true;
          stack.push_back({nx, ny});
        }
      }
    }
  }
  return count;
}

// The contours must close on themselves and cover every boundary crack exactly once.
void ExpectCoversEveryCrackOnce(const Image& image, const std::vector<Contour>& contours) {
  std::set<Crack> traced;
  for (const Contour& contour : contours) {
    ASSERT_GE(contour.size(), 4u);
    for (size_t i = 0; i < contour.size(); ++i) {
      const ContourPoint a = contour[i];
      const ContourPoint b = contour[(i + 1) % contour.size()];
      ASSERT_EQ(std::abs(a.x - b.x) + std::abs(a.y - b.y), 1) << "step " << i;
      const Crack crack =
          a.x == b.x ? Crack{a.x, std::min(a.y, b.y), true} : Crack{std::min(a.x, b.x), a.y, false};
      EXPECT_TRUE(traced.insert(crack).second) << "crack traced twice";
    }
  }
  EXPECT_EQ(traced, BoundaryCracks(image));
}

// Without corner touches: one outline per labelled area and one per enclosed hole.
void ExpectOneContourPerAreaAndHole(const Image& image, const std::vector<Contour>& contours) {
  const int32_t areas = CountComponents(image, true);
  const int32_t holes = CountComponents(image, false) - 1;  // less the area around the image
  EXPECT_EQ(static_cast<int32_t>(contours.size()), areas + holes);
}

TEST(ContourTracer, MapHoldsTwoBitsPerLatticePoint) {
  const Image pixel = Parse({"#"});
  CrackMap map = MakeCrackMap(1, 1);
  EXPECT_EQ(map.mapWidth, 3);
  EXPECT_EQ(map.mapHeight, 3);
  const uint8_t carry[1] = {0};
  uint8_t rows[2] = {0, kLabel};
  EncodeCrackRows(map, rows, 0, 1, kLabel);
  CloseCrackMap(map, pixel.bytes.data(), kLabel);
  // (0, 0) right crack in cell 1; (0, 1) both cracks in cell 4, (1, 1) up crack in cell 5.
  EXPECT_EQ(map.cells, (std::vector<uint8_t>{0x08, 0x07, 0x00}));
  EXPECT_EQ(MakeCrackMap(10, 5).cells.size(), 12u * 7 / 4 + 1);
  EncodeCrackRows(map, carry, 1, 1, kLabel);  // an empty range writes nothing
  EXPECT_EQ(map.cells, (std::vector<uint8_t>{0x08, 0x07, 0x00}));
}

// Every cell against its definition, over widths that put every lattice column at every position of
// a byte and leave rows both shorter and longer than the encoder's wide steps.
TEST(ContourTracer, EveryCellHoldsTheCracksOfItsPixels) {
  unsigned seed = 7;
  for (int32_t width = 1; width <= 70; width += width < 40 ? 1 : 15) {
    const int32_t height = 5;
    const Image image = RandomImage(width, height, 50, seed++);
    CrackMap map = MakeCrackMap(width, height);
    std::vector<uint8_t> rows(static_cast<size_t>(width) * (height + 1), 0);
    std::copy(image.bytes.begin(), image.bytes.end(), rows.begin() + width);
    EncodeCrackRows(map, rows.data(), 0, height, kLabel);
    CloseCrackMap(map, image.bytes.data() + static_cast<size_t>(height - 1) * width, kLabel);
    for (int32_t y = 0; y <= height; ++y) {
      for (int32_t x = 0; x <= width; ++x) {
        const bool up = image.Labelled(x - 1, y - 1) != image.Labelled(x, y - 1);
        const bool right = x < width && image.Labelled(x, y - 1) != image.Labelled(x, y);
        const int64_t k = static_cast<int64_t>(y) * map.mapWidth + x + 1;
        ASSERT_EQ((map.cells[k / 4] >> (k % 4 * 2)) & 3, (up ? 1 : 0) + (right ? 2 : 0))
            << "width " << width << " at " << x << ", " << y;
      }
    }
  }
}

TEST(ContourTracer, ShapesTraceToTheirOutlines) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    const char* contours;
  };
  const Case cases[] = {
      {"nothing labelled", {"...", "..."}, ""},
      {"single pixel", {"....", "..#.", "...."}, "[(2,1)(3,1)(3,2)(2,2)]"},
      {"2 x 2 block filling the image", {"##", "##"}, "[(0,0)(1,0)(2,0)(2,1)(2,2)(1,2)(0,2)(0,1)]"},
      {"ring round a hole",
       {"###", "#.#", "###"},
       "[(0,0)(1,0)(2,0)(3,0)(3,1)(3,2)(3,3)(2,3)(1,3)(0,3)(0,2)(0,1)][(1,1)(2,1)(2,2)(1,2)]"},
      {"corner touch", {"#.", ".#"}, "[(0,0)(1,0)(1,1)(2,1)(2,2)(1,2)(1,1)(0,1)]"},
      {"width 1", {"#", "#", "#"}, "[(0,0)(1,0)(1,1)(1,2)(1,3)(0,3)(0,2)(0,1)]"},
      {"width 1 with a gap", {"#", ".", "#"}, "[(0,0)(1,0)(1,1)(0,1)][(0,2)(1,2)(1,3)(0,3)]"},
      {"height 1", {"#.#"}, "[(0,0)(1,0)(1,1)(0,1)][(2,0)(3,0)(3,1)(2,1)]"},
      {"holes touching at a corner",
       {"####", "#.##", "##.#", "####"},
       "[(0,0)(1,0)(2,0)(3,0)(4,0)(4,1)(4,2)(4,3)(4,4)(3,4)(2,4)(1,4)(0,4)(0,3)(0,2)(0,1)]"
       "[(1,1)(2,1)(2,2)(3,2)(3,3)(2,3)(2,2)(1,2)]"},
      {"notch from below", {"###", "#.#"}, "[(0,0)(1,0)(2,0)(3,0)(3,1)(3,2)(2,2)(2,1)(1,1)(1,2)(0,2)(0,1)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = Parse(c.rows);
    const std::vector<Contour> contours = Trace(image, 100);
    EXPECT_EQ(Text(contours), c.contours);
    ExpectCoversEveryCrackOnce(image, contours);
  }
}

TEST(ContourTracer, RandomImagesMatchTheFloodFillOracle) {
  struct Case {
    int32_t width, height, percent;
  };
  unsigned seed = 1;
  for (const Case& c : {Case{23, 17, 20}, Case{23, 17, 50}, Case{31, 29, 75}, Case{1, 40, 50},
                        Case{40, 1, 50}, Case{64, 64, 45}}) {
    for (int repeat = 0; repeat < 5; ++repeat, ++seed) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " seed " +
                   std::to_string(seed));
      Image image = RandomImage(c.width, c.height, c.percent, seed);
      ExpectCoversEveryCrackOnce(image, Trace(image, 100));
      RemoveCornerTouches(image);
      const std::vector<Contour> contours = Trace(image, 100);
      ExpectCoversEveryCrackOnce(image, contours);
      ExpectOneContourPerAreaAndHole(image, contours);
    }
  }
}

TEST(ContourTracer, StripHeightDoesNotChangeTheContours) {
  // 100 and 101 rows: one full strip, and a full strip followed by a single row.
  Image bar = Parse(std::vector<std::string>(101, "...."));
  for (int32_t y = 90; y < 101; ++y)
    bar.bytes[y * 4 + 1] = kLabel;
  const std::vector<Contour> barContours = Trace(bar, 100);
  ASSERT_EQ(barContours.size(), 1u);
  EXPECT_EQ(barContours[0].size(), 24u);
  EXPECT_EQ(Text({barContours[0]}).substr(0, 12), "[(1,90)(2,90");

  unsigned seed = 100;
  for (const int32_t height : {100, 101, 250}) {
    const Image image = RandomImage(13, height, 55, seed++);
    const std::string whole = Text(Trace(image, height));
    for (const int32_t strip : {1, 7, 100})
      EXPECT_EQ(Text(Trace(image, strip)), whole) << height << " / " << strip;
    ExpectCoversEveryCrackOnce(image, Trace(image, 100));
  }
}

// Maps that no encoder makes: a chain of cracks that ends somewhere other than where it began.
TEST(ContourTracer, DeadEndEndsTheContour) {
  struct Set {
    int32_t x, y;
    uint8_t bits;
  };
  struct Case {
    const char* name;
    std::vector<Set> cells;
    const char* contours;
  };
  const Case cases[] = {
      {"lone right crack", {{0, 0, 2}}, "[(0,0)(1,0)]"},
      {"right then down", {{0, 0, 2}, {1, 1, 1}}, "[(0,0)(1,0)(1,1)]"},
      {"dead end then a closed square",
       {{0, 0, 2}, {1, 1, 2}, {2, 2, 1}, {1, 2, 3}, {2, 1, 0}},
       "[(0,0)(1,0)][(1,1)(2,1)(2,2)(1,2)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrackMap map = MakeCrackMap(3, 3);
    for (const Set& s : c.cells) {
      const int64_t k = static_cast<int64_t>(s.y) * map.mapWidth + s.x + 1;
      map.cells[k / 4] |= static_cast<uint8_t>(s.bits << (2 * (k % 4)));
    }
    std::vector<Contour> contours;
    TraceContours(map, contours);
    EXPECT_EQ(Text(contours), c.contours);
    EXPECT_TRUE(std::all_of(map.cells.begin(), map.cells.end(), [](uint8_t b) { return b == 0; }));
  }
}

}  // namespace
}  // namespace inktrap
