// Reading separated CMYK TIFFs, one page at a time, and grey TIFFs: masks and single-ink plates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "io/pixel_image.h"
#include "io/separated_image.h"

namespace inktrap::host {

class TiffHandle;
class TiffPages;
class TiffRowDecoder;

// The pages of an 8-bit separated TIFF (InkSet CMYK, or InkSet multi-ink with InkNames; four or more
// samples; the first four are taken as cyan, magenta, yellow and black whatever a multi-ink file names
// them, those past the fourth are spot inks), read one at a time so that a long document is never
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
  // Page `index` as ReadPage gives it but for the pixels: `planes` holds one empty plane per channel.
  // Throws ImageIoError for everything ReadPage refuses before it decodes a pixel, except the byte limit:
  // a page streamed through ReadRows is never held whole.
  SeparatedImage ReadPageHeader(int32_t index);
  // Decodes rows [top, bottom) of page `index` into planes[c], one per channel, width × (bottom - top)
  // bytes each, rows packed, as ReadPage decodes them. Windows read downwards with some overlap cost little
  // more than the page read once: the strip or row of tiles a window ends inside is kept for the next
  // call. Memory beyond the window is a strip or row of tiles per thread and one kept. Throws
  // ImageIoError as ReadPageHeader, for damaged data in those rows, and for rows or planes the page lacks.
  void ReadRows(int32_t index, int32_t top, int32_t bottom, std::span<uint8_t* const> planes);

 private:
  // Selects page `index`, checks it as ReadPage does and fills `header` but for the planes' pixels.
  std::unique_ptr<TiffRowDecoder> Inspect(int32_t index, uint64_t byteLimit, SeparatedImage& header);

  std::unique_ptr<TiffHandle> tiff_;
  uint64_t byteLimit_;
  std::unique_ptr<TiffPages> pages_;
  // The page ReadRows decodes, until another is selected.
  std::unique_ptr<TiffRowDecoder> rows_;
  int32_t rowsPage_ = -1;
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

// The first page of a plate file read a window of rows at a time, as ReadPlateTiff reads it but without a
// byte limit.
class PlateTiffReader {
 public:
  // Opens `file` and checks its first page as ReadPlateTiff does. Throws ImageIoError.
  explicit PlateTiffReader(const std::filesystem::path& file);
  ~PlateTiffReader();
  PlateTiffReader(const PlateTiffReader&) = delete;
  PlateTiffReader& operator=(const PlateTiffReader&) = delete;

  // The plate but for its pixels: `plane` is empty.
  const PlateImage& Header() const { return header_; }
  // Decodes rows [top, bottom) into `plane`, width × (bottom - top) bytes, as SeparatedTiffReader::ReadRows
  // does. Throws ImageIoError.
  void ReadRows(int32_t top, int32_t bottom, uint8_t* plane);

 private:
  PlateTiffReader(const std::filesystem::path& file, uint64_t byteLimit);
  friend PlateImage ReadPlateTiff(const std::filesystem::path& file, uint64_t byteLimit);

  std::unique_ptr<TiffHandle> tiff_;
  std::unique_ptr<TiffPages> pages_;
  PlateImage header_;
  std::unique_ptr<TiffRowDecoder> rows_;
};

}  // namespace inktrap::host
