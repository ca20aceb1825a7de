#include "sample_artwork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace inktrap::cli {

namespace {

enum Channel : size_t { kCyan, kMagenta, kYellow, kBlack, kPantone, kVarnish, kChannelCount };

// Ink coverage in percent as a plane byte, where 255 is paper.
uint8_t Coverage(double percent) {
  return static_cast<uint8_t>(255 - std::lround(percent * 2.55));
}

// A value for every channel: painting one knocks out whatever lay beneath, as separations are made
// unless a colour is set to overprint.
using Colour = std::array<uint8_t, kChannelCount>;

Colour Mix(std::initializer_list<std::pair<Channel, double>> inks) {
  Colour colour;
  colour.fill(255);
  for (const auto& [channel, percent] : inks)
    colour[channel] = Coverage(percent);
  return colour;
}

// 5 x 7 glyphs, one string of five columns per row, for a few letters: enough for type-sized detail.
struct Glyph {
  char letter;
  std::array<std::string_view, 7> rows;
};
constexpr std::array<Glyph, 7> kGlyphs{{
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
}};

// Draws in layout coordinates of the 1200 x 900 page, scaled to the image; rectangles are right and
// bottom exclusive.
class Painter {
 public:
  explicit Painter(host::SeparatedImage& image)
      : image_(image),
        scaleX_(image.width / double{kSampleWidth}),
        scaleY_(image.height / double{kSampleHeight}) {}

  void Fill(double left, double top, double right, double bottom, const Colour& colour) {
    ForEachPixel(left, top, right, bottom, [&](int32_t x, int32_t y) { Set(x, y, colour); });
  }
  // One channel only, leaving the others as they are.
  void Overprint(size_t channel, double left, double top, double right, double bottom, uint8_t value) {
    ForEachPixel(left, top, right, bottom, [&](int32_t x, int32_t y) { Plane(channel, x, y) = value; });
  }
  void Disc(double centreX, double centreY, double radius, const Colour& colour) {
    ForEachPixel(centreX - radius, centreY - radius, centreX + radius, centreY + radius,
                 [&](int32_t x, int32_t y) {
                   const double dx = (x + 0.5) / scaleX_ - centreX;
                   const double dy = (y + 0.5) / scaleY_ - centreY;
                   if (dx * dx + dy * dy <= radius * radius) Set(x, y, colour);
                 });
  }
  // Left to right from `from` to `to` percent, overprinting.
  void Ramp(size_t channel, double left, double top, double right, double bottom, double from, double to) {
    const double x0 = left * scaleX_;
    const double span = std::max(1.0, (right - left) * scaleX_ - 1);
    ForEachPixel(left, top, right, bottom, [&](int32_t x, int32_t y) {
      Plane(channel, x, y) = Coverage(from + (to - from) * (x - x0) / span);
    });
  }
  // Rules keep their width in pixels at every scale: hairlines are what misregistration shows first.
  void HorizontalRule(double left, double right, double y, int32_t thickness, const Colour& colour) {
    const int32_t top = static_cast<int32_t>(std::lround(y * scaleY_));
    for (int32_t row = top; row < top + thickness; ++row)
      for (int32_t x = ToX(left); x < ToX(right); ++x)
        Set(x, row, colour);
  }
  void VerticalRule(double x, double top, double bottom, int32_t thickness, const Colour& colour) {
    const int32_t left = static_cast<int32_t>(std::lround(x * scaleX_));
    for (int32_t y = ToY(top); y < ToY(bottom); ++y)
      for (int32_t column = left; column < left + thickness; ++column)
        Set(column, y, colour);
  }
  // Text in the 5 x 7 glyphs with cells of `cell` layout units (at least a pixel), one cell between
  // letters.
  void Text(std::string_view text, double left, double top, double cell, const Colour& colour) {
    const double pixelCell = std::max(cell, 1 / std::min(scaleX_, scaleY_));
    double x = left;
    for (char letter : text) {
      const auto glyph =
          std::find_if(kGlyphs.begin(), kGlyphs.end(), [&](const Glyph& g) { return g.letter == letter; });
      for (size_t row = 0; glyph != kGlyphs.end() && row < glyph->rows.size(); ++row)
        for (size_t column = 0; column < glyph->rows[row].size(); ++column) {
          if (glyph->rows[row][column] != '#') continue;
          const double cellLeft = x + column * pixelCell;
          const double cellTop = top + row * pixelCell;
          Fill(cellLeft, cellTop, cellLeft + pixelCell, cellTop + pixelCell, colour);
        }
      x += 6 * pixelCell;
    }
  }

 private:
  int32_t ToX(double x) const { return std::clamp<int32_t>(std::lround(x * scaleX_), 0, image_.width); }
  int32_t ToY(double y) const { return std::clamp<int32_t>(std::lround(y * scaleY_), 0, image_.height); }

  template <typename Visit>
  void ForEachPixel(double left, double top, double right, double bottom, Visit visit) {
    for (int32_t y = ToY(top); y < ToY(bottom); ++y)
      for (int32_t x = ToX(left); x < ToX(right); ++x)
        visit(x, y);
  }

  uint8_t& Plane(size_t channel, int32_t x, int32_t y) {
    return image_
        .planes[channel][static_cast<size_t>(y) * static_cast<size_t>(image_.width) + static_cast<size_t>(x)];
  }

  void Set(int32_t x, int32_t y, const Colour& colour) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
    for (size_t channel = 0; channel < kChannelCount; ++channel)
      Plane(channel, x, y) = colour[channel];
  }

  host::SeparatedImage& image_;
  double scaleX_;
  double scaleY_;
};

}  // namespace

host::SeparatedImage MakeSampleArtwork(int32_t width, int32_t height, double resolution) {
  host::SeparatedImage image = host::BlankSeparatedImage(width, height, kChannelCount);
  image.inkNames = {"Cyan", "Magenta", "Yellow", "Black", "PANTONE 185 C", "Spot Varnish"};
  image.xResolution = resolution;
  image.yResolution = resolution;
  image.resolutionUnit = host::ResolutionUnit::kInch;
  const Colour paper = Mix({});
  const Colour cyan = Mix({{kCyan, 100}});
  const Colour magenta = Mix({{kMagenta, 100}});
  const Colour yellow = Mix({{kYellow, 100}});
  const Colour black = Mix({{kBlack, 100}});
  const Colour pantone = Mix({{kPantone, 100}});
  Painter paint(image);

  // Process colours that meet edge to edge with no ink in common, where misregistration shows paper:
  // cyan, yellow and black against magenta, cyan against black, black type and a magenta rule in yellow.
  paint.Fill(60, 60, 300, 260, cyan);
  paint.Fill(420, 60, 620, 260, yellow);
  paint.Fill(240, 160, 480, 360, magenta);
  paint.Fill(60, 260, 240, 300, black);
  paint.VerticalRule(560, 40, 280, 1, magenta);
  paint.Text("TRAP", 440, 80, 3, black);

  // Rich black with type knocked out of it: the case for holding the supporting inks back.
  paint.Fill(700, 60, 1140, 300, Mix({{kCyan, 60}, {kMagenta, 40}, {kYellow, 40}, {kBlack, 100}}));
  paint.Text("INKTRAP", 740, 140, 8, paper);

  // A spot colour knocking out a process tint, and spot type on paper.
  paint.Fill(60, 500, 640, 620, Mix({{kCyan, 40}, {kYellow, 20}}));
  paint.Disc(330, 560, 110, pantone);
  paint.Text("INK", 700, 640, 4, pantone);

  // The varnish overprints a magenta tint and paper, and meets the spot colour edge to edge.
  paint.Fill(760, 400, 1080, 580, Mix({{kMagenta, 60}}));
  paint.Overprint(kVarnish, 700, 360, 1000, 620, Coverage(100));
  paint.Fill(1000, 360, 1140, 620, pantone);

  // A ramp, where neighbouring pixels differ only a little.
  paint.Fill(60, 680, 1140, 780, Mix({{kMagenta, 30}}));
  paint.Ramp(kCyan, 60, 680, 1140, 780, 0, 100);

  paint.HorizontalRule(60, 1140, 820, 1, black);
  paint.Fill(60, 840, 1140, 862, yellow);
  paint.HorizontalRule(60, 1140, 850, 2, black);
  paint.HorizontalRule(60, 1140, 880, 1, magenta);
  return image;
}

}  // namespace inktrap::cli
