// Reading grey PNG masks.
#pragma once

#include <cstdint>
#include <filesystem>

#include "io/pixel_image.h"

namespace inktrap::host {

// Reads a grey PNG as 8-bit values, 0 black and 255 white. 1-, 2- and 4-bit grey is scaled up to 8
// bits and a transparency chunk is ignored; colour, palette, grey with alpha, 16-bit and interlaced
// files are refused, since a mask must not change by a conversion. Throws ImageIoError naming the file
// and the reason, also when the image's width × height exceeds `byteLimit` (before any row is decoded).
PixelImage ReadGreyPng(const std::filesystem::path& file, uint64_t byteLimit = kNoByteLimit);

}  // namespace inktrap::host
