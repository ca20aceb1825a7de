// Writing separated CMYK TIFFs of one or many pages, and single-ink plates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/separated_image.h"

namespace inktrap::host {

class TiffHandle;
class TiffPlaneEncoder;

enum class TiffCompression { kNone, kPackBits, kLzw, kDeflate, kZstd };

struct TiffWriteOptions {
  TiffCompression compression = TiffCompression::kLzw;
  // One sample plane after the other instead of the samples of a pixel side by side.
  bool planar = false;
  // 0 writes strips; otherwise square tiles of this side, a multiple of 16.
  uint32_t tileSize = 0;
  // Rows per strip; 0 for strips of about 1 MiB. Strips are compressed on every core, a few per core in
  // memory at a time.
  uint32_t stripRows = 0;
  // Chosen anyway for files of more than 2 GiB, which a classic TIFF's 32-bit offsets may not reach.
  bool bigTiff = false;
  // Files the output must never replace, such as the image's source.
  std::vector<std::filesystem::path> inputs{};
  // The Software tag; empty leaves it out.
  std::string software{};
  // Says in each page's XMP packet that the file is trapped (pdf:Trapped True), keeping the rest of the
  // packet the page came with.
  bool markTrapped = false;
};

// Pages written one after another into one file, each a directory of its own with its own inks: an
// 8-bit separated TIFF with InkSet CMYK, channels past the fourth as extra samples, and the page's ink
// names, resolution, ICC profile and descriptive tags (PageMetadata). Messages name `file`.
class SeparatedTiffWriter {
 public:
  // Starts the TIFF on `descriptor`, which stays the caller's (an AtomicFile's, committed by the caller
  // once Finish has returned). BigTIFF when the options ask for it or `expectedBytes`, the pixel data of
  // all pages, exceed 2 GiB. Throws ImageIoError.
  SeparatedTiffWriter(const std::filesystem::path& file, int descriptor, const TiffWriteOptions& options,
                      uint64_t expectedBytes);
  ~SeparatedTiffWriter();
  SeparatedTiffWriter(const SeparatedTiffWriter&) = delete;
  SeparatedTiffWriter& operator=(const SeparatedTiffWriter&) = delete;

  // Writes `page` as the next directory; with `pageCount` above 1 it is marked as page `index` (from 0)
  // of a multi-page document. Throws ImageIoError. The same as BeginPage, AddRows of every row, EndPage.
  void AddPage(const SeparatedImage& page, int32_t index, int32_t pageCount);
  // Starts the next directory as AddPage does, its size, channels and tags taken from `header`, whose
  // planes may be empty; the rows follow through AddRows. Throws ImageIoError.
  void BeginPage(const SeparatedImage& header, int32_t index, int32_t pageCount);
  // Takes the page's next `rows` rows, planes[c] pointing at the first of channel c's, width bytes a row.
  // Every strip, or row of tiles, that they complete is compressed on every core and written before this
  // returns; the rows of an unfinished one are copied, so memory is independent of the page's height. A
  // contiguous page's file is the one AddPage writes however its rows are cut. A planar page's strips or
  // tiles are written as they come, plane after plane within a call, so that only AddRows of every row
  // at once stores them in AddPage's order; the pixels are the same. Throws ImageIoError.
  void AddRows(std::span<const uint8_t* const> planes, int32_t rows);
  // Completes the page begun. Throws ImageIoError unless exactly its height of rows were added; the file
  // is then to be discarded.
  void EndPage();
  // Writes out everything pending; the file is complete once this returns. Throws ImageIoError.
  void Finish();

 private:
  std::filesystem::path file_;
  TiffWriteOptions options_;
  // Null once finished.
  std::unique_ptr<TiffHandle> tiff_;
  // The page begun and not yet ended, or null.
  std::unique_ptr<TiffPlaneEncoder> page_;
  int32_t pagesWritten_ = 0;
};

// Writes `image` as a one-page file that appears whole or not at all. Throws ImageIoError naming
// `target` and the reason.
void WriteSeparatedTiff(const SeparatedImage& image, const std::filesystem::path& target,
                        const TiffWriteOptions& options = {});

// Writes channel `channel` of `page` as a plate the way Ghostscript's tiffsep device does: an 8-bit
// min-is-black grey TIFF whose bytes are the plane's (0 full ink, 255 paper), with the page's resolution
// and descriptive tags, on `descriptor` (stays the caller's, as for SeparatedTiffWriter). Throws
// ImageIoError naming `file`.
void WritePlateTiff(const SeparatedImage& page, size_t channel, const std::filesystem::path& file,
                    int descriptor, const TiffWriteOptions& options);

// One plate as WritePlateTiff writes it, its rows taken a few at a time as SeparatedTiffWriter::AddRows
// takes them; the file is the one WritePlateTiff writes however the rows are cut.
class PlateTiffWriter {
 public:
  // Starts the plate of channel `channel` of the page `header` describes, whose planes may be empty, on
  // `descriptor` (stays the caller's). Throws ImageIoError naming `file`.
  PlateTiffWriter(const SeparatedImage& header, size_t channel, const std::filesystem::path& file,
                  int descriptor, const TiffWriteOptions& options);
  ~PlateTiffWriter();
  PlateTiffWriter(const PlateTiffWriter&) = delete;
  PlateTiffWriter& operator=(const PlateTiffWriter&) = delete;

  // Takes the plate's next `rows` rows from `plane`, width bytes a row. Throws ImageIoError.
  void AddRows(const uint8_t* plane, int32_t rows);
  // Writes out everything; the file is complete once this returns. Throws ImageIoError unless every row
  // was added.
  void Finish();

 private:
  std::unique_ptr<TiffHandle> tiff_;
  std::unique_ptr<TiffPlaneEncoder> encoder_;
};

}  // namespace inktrap::host
