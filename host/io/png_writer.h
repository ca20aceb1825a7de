// Writing 8-bit grey and RGB PNGs, for previews.
#pragma once

#include <filesystem>
#include <span>

#include "io/pixel_image.h"

namespace inktrap::host {

// Writes `image` (1 sample grey or 3 samples sRGB) as an 8-bit PNG; the file appears whole or not at
// all and never replaces one of `inputs`. Throws ImageIoError naming `target` and the reason.
void WritePng(const PixelImage& image, const std::filesystem::path& target,
              std::span<const std::filesystem::path> inputs = {});
// Writes the PNG on `descriptor`, which stays the caller's (an AtomicFile's); `file` names it in messages.
void WritePng(const PixelImage& image, const std::filesystem::path& file, int descriptor);

}  // namespace inktrap::host
