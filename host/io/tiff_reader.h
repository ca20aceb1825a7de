// Reading separated CMYK TIFFs and grey mask TIFFs.
#pragma once

#include <cstdint>
#include <filesystem>

#include "io/pixel_image.h"
#include "io/separated_image.h"

namespace inktrap::host {

// Reads the first image of an 8-bit separated TIFF (InkSet CMYK, four or more samples; samples past the
// fourth are spot inks), with its ink names, resolution and ICC profile. Any strip or tile layout,
// planar configuration and compression that libtiff decodes is accepted. Throws ImageIoError naming
// the file and the reason for any other layout and for damaged or incomplete files, and, before any
// pixel is decoded, for an image whose pixel data (width × height × samples bytes) exceeds `byteLimit`.
SeparatedImage ReadSeparatedTiff(const std::filesystem::path& file, uint64_t byteLimit = kNoByteLimit);

// Reads an 8-bit one-sample grey TIFF as 0 black, 255 white, whether it is stored min-is-black or
// min-is-white. Throws ImageIoError as ReadSeparatedTiff.
PixelImage ReadGreyTiff(const std::filesystem::path& file, uint64_t byteLimit = kNoByteLimit);

}  // namespace inktrap::host
