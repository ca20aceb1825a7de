// Reading a mask or marker plane from whichever file type holds it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "io/pixel_image.h"

namespace inktrap::host {

// Reads a grey TIFF or PNG, told apart by their signatures, as 0 black and 255 white; see ReadGreyTiff
// and ReadGreyPng for what each accepts and how `byteLimit` applies. Throws ImageIoError naming the
// file and the reason.
PixelImage ReadGreyImage(const std::filesystem::path& file, uint64_t byteLimit = kNoByteLimit);

}  // namespace inktrap::host
