/*
 * Averages a page's lightness into square cells when constructed, then collects marks on the same
 * cells and paints both into an RGB image. Marks come in page pixels and are divided by the scale
 * that shrank the page, so both grids line up. Rendering changes neither grid, so more marks may
 * follow it.
 */
#include "proof_picture.h"

#include <algorithm>
#include <array>

#include "ink_lightness.h"

namespace inktrap::proof {

namespace {

// Indexed by the value of a ProofMark, so the rows must keep the order of its enumerators.
constexpr std::array<std::array<uint8_t, 3>, 4> kMarkColours{{
    {0, 0, 0},      // unused: no mark
    {0, 90, 255},   // halo: blue
    {255, 150, 0},  // gap of the page: orange
    {220, 0, 0},    // gap still open after trapping: red
}};

// The page at a third of its contrast, so that every mark stands out against it.
uint8_t Dimmed(uint32_t lightness) {
  // Black (0) becomes 170 and kPaperLightness stays 255. Lightness must not exceed
  // kPaperLightness, or the unsigned subtraction below wraps.
  const uint32_t grey = lightness * 255 / kPaperLightness;
  return static_cast<uint8_t>(255 - (255 - grey) / 3);
}

}  // namespace

ProofPicture::ProofPicture(std::span<const uint8_t> lightness, int32_t width, int32_t height) {
  const int32_t longest = std::max(width, height);
  // Rounds up, so that the picture stays within the limit: 2048 pixels give scale 1, 2049 give 2.
  scale_ = std::max(1, (longest + kLongestSide - 1) / kLongestSide);
  width_ = (width + scale_ - 1) / scale_;
  height_ = (height + scale_ - 1) / scale_;
  const auto cells = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  std::vector<uint32_t> sums(cells, 0), counts(cells, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const size_t cell =
          static_cast<size_t>(y / scale_) * static_cast<size_t>(width_) + static_cast<size_t>(x / scale_);
      sums[cell] += lightness[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      // Cells at the right and bottom edges can cover fewer pixels than the others, so each is
      // averaged over its own count.
      ++counts[cell];
    }
  grey_.resize(cells);
  for (size_t cell = 0; cell < cells; ++cell)
    grey_[cell] = Dimmed(sums[cell] / counts[cell]);
  marks_.assign(cells, ProofMark::kNone);
}

void ProofPicture::Mark(int32_t x, int32_t y, ProofMark mark) {
  ProofMark& cell =
      marks_[static_cast<size_t>(y / scale_) * static_cast<size_t>(width_) + static_cast<size_t>(x / scale_)];
  // Compares enumerator values, so ProofMark must list its marks from weakest to strongest.
  cell = std::max(cell, mark);
}

host::PixelImage ProofPicture::Render() const {
  host::PixelImage picture{width_, height_, 3, std::vector<uint8_t>(grey_.size() * 3)};
  for (size_t cell = 0; cell < grey_.size(); ++cell)
    for (size_t i = 0; i < 3; ++i)
      picture.pixels[3 * cell + i] =
          marks_[cell] == ProofMark::kNone ? grey_[cell] : kMarkColours[static_cast<size_t>(marks_[cell])][i];
  return picture;
}

}  // namespace inktrap::proof
