// The pixel data of a TIFF directory decoded into one byte plane per sample.
#pragma once

#include <cstdint>
#include <vector>

#include "io/tiff_handle.h"

namespace inktrap::host {

// The current directory's layout, checked to be 8-bit unsigned samples, top-left, at a size we can hold.
struct TiffLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 0;
  uint16_t photometric = 0;
  bool planar = false;
};

// Fail for any other layout and, before any pixel is decoded, for pixel data (width × height × samples
// bytes) beyond `byteLimit`.
TiffLayout ReadTiffLayout(TiffHandle& tiff, uint64_t byteLimit);

// Decodes every sample into a plane of its own, complemented (255 - v) when `complement` is set. Fail for
// strips or tiles that are missing from the file or cannot be decoded.
std::vector<std::vector<uint8_t>> DecodeTiffPlanes(TiffHandle& tiff, const TiffLayout& layout,
                                                   bool complement);

}  // namespace inktrap::host
