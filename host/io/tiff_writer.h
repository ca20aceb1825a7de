// Writing separated CMYK TIFFs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "io/separated_image.h"

namespace inktrap::host {

enum class TiffCompression { kNone, kPackBits, kLzw, kDeflate };

struct TiffWriteOptions {
  TiffCompression compression = TiffCompression::kLzw;
  // One sample plane after the other instead of the samples of a pixel side by side.
  bool planar = false;
  // 0 writes strips; otherwise square tiles of this side, a multiple of 16.
  uint32_t tileSize = 0;
  // Chosen anyway for images of more than 2 GiB, which a classic TIFF's 32-bit offsets may not reach.
  bool bigTiff = false;
  // Files the output must never replace, such as the image's source.
  std::vector<std::filesystem::path> inputs{};
};

// Writes an 8-bit separated TIFF with InkSet CMYK, channels past the fourth as extra samples, and the
// image's ink names, resolution and ICC profile. The file appears whole or not at all. Throws
// ImageIoError naming `target` and the reason.
void WriteSeparatedTiff(const SeparatedImage& image, const std::filesystem::path& target,
                        const TiffWriteOptions& options = {});

}  // namespace inktrap::host
