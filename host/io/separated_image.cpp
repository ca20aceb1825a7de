#include "io/separated_image.h"

#include <stdexcept>

#include "io/pixel_image.h"

namespace inktrap::host {

SeparatedImage BlankSeparatedImage(int32_t width, int32_t height, size_t channels) {
  if (width < 0 || height < 0 || !ByteCount(width, height, channels))
    throw std::length_error("separated image too large");
  SeparatedImage image;
  image.width = width;
  image.height = height;
  image.planes.assign(channels, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255));
  return image;
}

namespace {

std::string Describe(const SeparatedImage& image, bool emptyPlanes) {
  if (image.width <= 0 || image.height <= 0)
    return "image size " + std::to_string(image.width) + " x " + std::to_string(image.height) + " is empty";
  const size_t planeBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t c = 0; c < image.planes.size(); ++c) {
    if (image.planes[c].size() != planeBytes && !(emptyPlanes && image.planes[c].empty()))
      return "plane " + std::to_string(c) + " holds " + std::to_string(image.planes[c].size()) +
             " bytes instead of " + std::to_string(planeBytes);
  }
  if (!image.inkNames.empty() && image.inkNames.size() != image.planes.size())
    return std::to_string(image.inkNames.size()) + " ink names for " + std::to_string(image.planes.size()) +
           " channels";
  if (!image.inkEquivalents.empty() && image.inkEquivalents.size() != image.planes.size())
    return std::to_string(image.inkEquivalents.size()) + " ink equivalents for " +
           std::to_string(image.planes.size()) + " channels";
  for (size_t c = 0; c < image.inkEquivalents.size(); ++c) {
    if (!image.inkEquivalents[c]) continue;
    for (const double amount : *image.inkEquivalents[c]) {
      // Written so that NaN fails too.
      if (!(amount >= 0 && amount <= 1))
        return "the CMYK equivalent of channel " + std::to_string(c) + " leaves the range 0 to 1";
    }
  }
  return {};
}

}  // namespace

std::string DescribeInconsistency(const SeparatedImage& image) {
  return Describe(image, false);
}

std::string DescribeHeaderInconsistency(const SeparatedImage& image) {
  return Describe(image, true);
}

}  // namespace inktrap::host
