#include "io/tiff_plane_encoder.h"

#include <algorithm>
#include <string>

#include "io/image_io_error.h"

namespace inktrap::host {

namespace {

constexpr size_t kStripBytes = size_t{1} << 20;

const char* CompressionName(TiffCompression compression) {
  switch (compression) {
    case TiffCompression::kNone:
      return "no";
    case TiffCompression::kPackBits:
      return "PackBits";
    case TiffCompression::kLzw:
      return "LZW";
    case TiffCompression::kDeflate:
      return "Deflate";
    case TiffCompression::kZstd:
      return "zstd";
  }
  return "unknown";
}

uint16_t CompressionTag(TiffCompression compression) {
  switch (compression) {
    case TiffCompression::kNone:
      return COMPRESSION_NONE;
    case TiffCompression::kPackBits:
      return COMPRESSION_PACKBITS;
    case TiffCompression::kLzw:
      return COMPRESSION_LZW;
    case TiffCompression::kDeflate:
      return COMPRESSION_ADOBE_DEFLATE;
    case TiffCompression::kZstd:
      return COMPRESSION_ZSTD;
  }
  return COMPRESSION_NONE;
}

class PlaneEncoder {
 public:
  PlaneEncoder(TiffHandle& tiff, const PlaneSource& source, bool planar)
      : tiff_(tiff),
        source_(source),
        width_(static_cast<uint32_t>(source.width)),
        height_(static_cast<uint32_t>(source.height)),
        step_(planar ? 1 : source.planes.size()),
        passes_(planar ? source.planes.size() : 1) {}

  void WriteStrips() {
    TIFF* tif = tiff_.get();
    const size_t rowBytes = width_ * step_;
    const auto rowsPerStrip =
        static_cast<uint32_t>(std::clamp<size_t>(kStripBytes / rowBytes, 1, static_cast<size_t>(height_)));
    if (TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) != 1) tiff_.Fail("cannot set the strip size");
    std::vector<uint8_t> strip(rowBytes * rowsPerStrip);
    for (size_t pass = 0; pass < passes_; ++pass) {
      for (uint32_t top = 0; top < height_; top += rowsPerStrip) {
        const uint32_t rows = std::min(rowsPerStrip, height_ - top);
        for (uint32_t y = 0; y < rows; ++y)
          Gather(pass, size_t{top + y} * width_, width_, strip.data() + y * rowBytes);
        const uint32_t index = TIFFComputeStrip(tif, top, static_cast<uint16_t>(pass));
        if (TIFFWriteEncodedStrip(tif, index, strip.data(), static_cast<tmsize_t>(rows * rowBytes)) < 0)
          tiff_.Fail("cannot write strip " + std::to_string(index));
      }
    }
  }

  void WriteTiles(uint32_t side) {
    TIFF* tif = tiff_.get();
    if (TIFFSetField(tif, TIFFTAG_TILEWIDTH, side) != 1 || TIFFSetField(tif, TIFFTAG_TILELENGTH, side) != 1)
      tiff_.Fail("cannot set the tile size");
    std::vector<uint8_t> tile(size_t{side} * side * step_);
    for (size_t pass = 0; pass < passes_; ++pass) {
      for (uint32_t top = 0; top < height_; top += side) {
        for (uint32_t left = 0; left < width_; left += side) {
          const uint32_t rows = std::min(side, height_ - top);
          const uint32_t columns = std::min(side, width_ - left);
          // Past the image's right and bottom the tile holds paper.
          std::fill(tile.begin(), tile.end(), source_.complement ? 0 : 255);
          for (uint32_t y = 0; y < rows; ++y)
            Gather(pass, size_t{top + y} * width_ + left, columns, tile.data() + size_t{y} * side * step_);
          const uint32_t index = TIFFComputeTile(tif, left, top, 0, static_cast<uint16_t>(pass));
          if (TIFFWriteEncodedTile(tif, index, tile.data(), static_cast<tmsize_t>(tile.size())) < 0)
            tiff_.Fail("cannot write tile " + std::to_string(index));
        }
      }
    }
  }

 private:
  // Fills `chunk` with `count` pixels of samples [first, first + step_) from `offset` on; `first` is the
  // pass, since a contiguous image is walked once.
  void Gather(size_t first, size_t offset, size_t count, uint8_t* chunk) const {
    const uint8_t flip = source_.complement ? 255 : 0;
    for (size_t s = 0; s < step_; ++s) {
      const uint8_t* in = source_.planes[first + s].data() + offset;
      uint8_t* out = chunk + s;
      for (size_t x = 0; x < count; ++x)
        out[x * step_] = static_cast<uint8_t>(in[x] ^ flip);
    }
  }

  TiffHandle& tiff_;
  const PlaneSource& source_;
  const uint32_t width_;
  const uint32_t height_;
  // Samples per pixel in one chunk, and how many times the image is walked: once contiguous, once per
  // sample planar.
  const size_t step_;
  const size_t passes_;
};

}  // namespace

void CheckCompressionAvailable(const std::filesystem::path& file, TiffCompression compression) {
  if (TIFFIsCODECConfigured(CompressionTag(compression)) != 1)
    ThrowImageIoError(file, std::string("the installed libtiff cannot write ") +
                                CompressionName(compression) + " compression");
}

void EncodeTiffPlanes(TiffHandle& tiff, const PlaneSource& source, const TiffWriteOptions& options) {
  TIFF* tif = tiff.get();
  const uint16_t compression = CompressionTag(options.compression);
  const bool planar = options.planar && source.planes.size() > 1;
  bool ok =
      TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) == 1 &&
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) == 1;
  // Differencing neighbours first lets the dictionary coders find the runs of flat ink areas.
  if (ok && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
             compression == COMPRESSION_ZSTD))
    ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
  if (!ok) tiff.Fail("cannot set the compression tags");
  PlaneEncoder encoder(tiff, source, planar);
  if (options.tileSize > 0)
    encoder.WriteTiles(options.tileSize);
  else
    encoder.WriteStrips();
}

}  // namespace inktrap::host
