// The pixel data of a TIFF directory being written, encoded from byte planes in the options' compression
// and layout (strips or tiles, contiguous or planar).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/tiff_handle.h"
#include "io/tiff_writer.h"

namespace inktrap::host {

struct PlaneSource {
  int32_t width = 0;
  int32_t height = 0;
  // Samples in order, width × height bytes each.
  std::span<const std::vector<uint8_t>> planes;
  // Stores 255 - v: separated TIFFs count ink where our planes count paper.
  bool complement = false;
};

// Fail unless this libtiff can write `compression`.
void CheckCompressionAvailable(const std::filesystem::path& file, TiffCompression compression);

// Sets the compression, predictor and layout tags and writes every strip or tile. The caller has set the
// image's size, samples and photometric interpretation. Fail on error.
void EncodeTiffPlanes(TiffHandle& tiff, const PlaneSource& source, const TiffWriteOptions& options);

}  // namespace inktrap::host
