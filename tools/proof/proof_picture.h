// The proof as a person reads it at a glance: the page dimmed to a light grey, and over it, for one case,
// the gaps of the page in orange, the gaps still open after trapping in red and halos in blue. A page
// longer than kLongestSide pixels is shown scaled down: each picture pixel then stands for a square of
// page pixels and takes the colour of the most telling mark among them (a gap still open over a gap of
// the page over a halo), so that a gap of one pixel still shows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/pixel_image.h"

namespace inktrap::proof {

enum class ProofMark : uint8_t { kNone, kHalo, kPageGap, kTrappedGap };

class ProofPicture {
 public:
  static constexpr int32_t kLongestSide = 2048;

  // `lightness`: the page's, as PageLightness gives it, `width` × `height`.
  ProofPicture(std::span<const uint8_t> lightness, int32_t width, int32_t height);

  // Marks page pixel (x, y); a weaker mark never hides a stronger one.
  void Mark(int32_t x, int32_t y, ProofMark mark);

  host::PixelImage Render() const;

  // Page pixels per picture pixel, in x and in y.
  int32_t Scale() const { return scale_; }

 private:
  int32_t scale_ = 1;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> grey_;
  std::vector<ProofMark> marks_;
};

}  // namespace inktrap::proof
