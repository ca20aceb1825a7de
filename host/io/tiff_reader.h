// Reading separated CMYK TIFFs, one page at a time, and grey TIFFs: masks and single-ink plates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "io/pixel_image.h"
#include "io/separated_image.h"

namespace inktrap::host {

class TiffHandle;
class TiffPages;

// The pages of an 8-bit separated TIFF (InkSet CMYK, or InkSet multi-ink with InkNames; four or more
// samples, samples past the fourth are spot inks), read one at a time so that a long document is never
// held whole. Pages are the top-level directories that are not reduced-resolution copies of another
// (thumbnails); each has its own inks, ink names, resolution, ICC profile and descriptive tags. Any strip
// or tile layout, planar configuration and compression that libtiff decodes is accepted. Messages name
// the file and, in a file of several pages, the page ("FILE: page 2: REASON").
class SeparatedTiffReader {
 public:
  // Opens `file` and finds its pages. Throws ImageIoError for a file that is not a readable TIFF or has
  // no page.
  explicit SeparatedTiffReader(const std::filesystem::path& file, uint64_t byteLimit = kNoByteLimit);
  ~SeparatedTiffReader();
  SeparatedTiffReader(const SeparatedTiffReader&) = delete;
  SeparatedTiffReader& operator=(const SeparatedTiffReader&) = delete;

  int32_t PageCount() const;
  // Page `index`, counted from 0. Throws ImageIoError for any layout other than the one above, for
  // damaged or incomplete pixel data, and, before any pixel is decoded, for a page whose pixel data
  // (width × height × samples bytes) exceeds the byte limit.
  SeparatedImage ReadPage(int32_t index);

 private:
  std::unique_ptr<TiffHandle> tiff_;
  uint64_t byteLimit_;
  std::unique_ptr<TiffPages> pages_;
};

// The first page of `file`, as SeparatedTiffReader reads it.
SeparatedImage ReadSeparatedTiff(const std::filesystem::path& file, uint64_t byteLimit = kNoByteLimit);

// Reads an 8-bit one-sample grey TIFF as 0 black, 255 white, whether it is stored min-is-black or
// min-is-white. Throws ImageIoError as SeparatedTiffReader.
PixelImage ReadGreyTiff(const std::filesystem::path& file, uint64_t byteLimit = kNoByteLimit);

// One ink's plate, as Ghostscript's tiffsep device and WritePlateTiff store it: an 8-bit min-is-black
// grey TIFF whose bytes are the library's ink convention (0 full ink, 255 paper).
struct PlateImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> plane;
  // Pixels per unit; 0 when the file gave none.
  double xResolution = 0;
  double yResolution = 0;
  ResolutionUnit resolutionUnit = ResolutionUnit::kInch;
  PageMetadata metadata;
};

// Reads the first page of a plate file; a min-is-white plate is complemented into the same convention.
// Throws ImageIoError as SeparatedTiffReader.
PlateImage ReadPlateTiff(const std::filesystem::path& file, uint64_t byteLimit = kNoByteLimit);

}  // namespace inktrap::host
