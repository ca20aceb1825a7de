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
  // of a multi-page document. Throws ImageIoError.
  void AddPage(const SeparatedImage& page, int32_t index, int32_t pageCount);
  // Writes out everything pending; the file is complete once this returns. Throws ImageIoError.
  void Finish();

 private:
  std::filesystem::path file_;
  TiffWriteOptions options_;
  // Null once finished.
  std::unique_ptr<TiffHandle> tiff_;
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

}  // namespace inktrap::host
