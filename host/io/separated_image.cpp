/*
 * Builds blank pages and checks that a page's size, planes and ink lists agree. The checks return
 * the first problem as text, or an empty string, and leave throwing to the caller. The full check
 * runs the header check before measuring planes; the header check only counts planes, so it also
 * serves a page whose planes are empty.
 */
#include "io/separated_image.h"

#include <stdexcept>

#include "io/pixel_image.h"

namespace inktrap::host {

SeparatedImage BlankSeparatedImage(int32_t width, int32_t height, size_t channels) {
  // Negative sizes need their own test: -1 by 0 would pass ByteCount, the product being 0.
  if (width < 0 || height < 0 || !ByteCount(width, height, channels))
    throw std::length_error("separated image too large");
  SeparatedImage image;
  image.width = width;
  image.height = height;
  // 255 is no ink. The cast comes before the product because 50000 × 50000 overflows int32_t.
  image.planes.assign(channels, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255));
  return image;
}

std::string DescribeInconsistency(const SeparatedImage& image) {
  if (std::string problem = DescribeHeaderInconsistency(image); !problem.empty()) return problem;
  // Both sizes are at least 1 here, so neither cast can wrap.
  const size_t planeBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t c = 0; c < image.planes.size(); ++c) {
    if (image.planes[c].size() != planeBytes)
      return "plane " + std::to_string(c) + " holds " + std::to_string(image.planes[c].size()) +
             " bytes instead of " + std::to_string(planeBytes);
  }
  return {};
}

std::string DescribeHeaderInconsistency(const SeparatedImage& header) {
  if (header.width <= 0 || header.height <= 0)
    return "image size " + std::to_string(header.width) + " x " + std::to_string(header.height) + " is empty";
  // An empty list passes as not given.
  if (!header.inkNames.empty() && header.inkNames.size() != header.planes.size())
    return std::to_string(header.inkNames.size()) + " ink names for " + std::to_string(header.planes.size()) +
           " channels";
  if (!header.inkEquivalents.empty() && header.inkEquivalents.size() != header.planes.size())
    return std::to_string(header.inkEquivalents.size()) + " ink equivalents for " +
           std::to_string(header.planes.size()) + " channels";
  for (size_t c = 0; c < header.inkEquivalents.size(); ++c) {
    if (!header.inkEquivalents[c]) continue;
    for (const double amount : *header.inkEquivalents[c]) {
      // Written so that NaN fails too.
      if (!(amount >= 0 && amount <= 1))
        return "the CMYK equivalent of channel " + std::to_string(c) + " leaves the range 0 to 1";
    }
  }
  return {};
}

}  // namespace inktrap::host
