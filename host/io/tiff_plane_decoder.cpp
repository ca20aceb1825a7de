#include "io/tiff_plane_decoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "io/image_io_error.h"
#include "io/pixel_image.h"

namespace inktrap::host {

namespace {

// A row or tile this large is no real layout, only a way to make the reader allocate before any data is
// seen.
constexpr uint64_t kLargestChunkBytes = uint64_t{256} << 20;

// Planes grow with the data actually decoded, so a file that claims more than it holds fails before
// the memory for its claim is taken.
class PlaneDecoder {
 public:
  PlaneDecoder(TiffHandle& tiff, const TiffLayout& layout, bool complement)
      : tiff_(tiff), layout_(layout), complement_(complement), planes_(layout.samples) {}

  std::vector<std::vector<uint8_t>> Decode() {
    CheckEveryChunkStored();
    if (TIFFIsTiled(tiff_.get()))
      DecodeTiles();
    else
      DecodeScanlines();
    return std::move(planes_);
  }

 private:
  size_t SamplesPerChunk() const { return layout_.planar ? 1 : layout_.samples; }

  uint8_t Convert(uint8_t value) const { return complement_ ? static_cast<uint8_t>(255 - value) : value; }

  // `chunk` holds `count` pixels of SamplesPerChunk() samples starting with sample `firstSample`.
  void Scatter(const uint8_t* chunk, size_t count, size_t firstSample, size_t planeOffset) {
    const size_t step = SamplesPerChunk();
    for (size_t s = 0; s < step; ++s) {
      uint8_t* out = planes_[firstSample + s].data() + planeOffset;
      const uint8_t* in = chunk + s;
      for (size_t x = 0; x < count; ++x)
        out[x] = Convert(in[x * step]);
    }
  }

  // An offset of 0 would have the file's header decoded as pixels, a byte count of 0 leaves the chunk
  // unread: libtiff leaves both to the caller, and they mean the file lost part of its tables.
  void CheckEveryChunkStored() const {
    TIFF* tif = tiff_.get();
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (uint32_t i = 0; i < chunks; ++i) {
      if (TIFFGetStrileOffset(tif, i) == 0 || TIFFGetStrileByteCount(tif, i) == 0)
        tiff_.Fail(std::string(tiled ? "tile " : "strip ") + std::to_string(i) +
                   " is missing: the file is damaged");
    }
  }

  void GrowPlanes(size_t first, size_t last, uint32_t rows) {
    for (size_t s = first; s < last; ++s)
      planes_[s].resize(static_cast<size_t>(rows) * layout_.width);
  }

  void DecodeScanlines() {
    TIFF* tif = tiff_.get();
    const size_t rowBytes = layout_.width * SamplesPerChunk();
    if (rowBytes > kLargestChunkBytes)
      tiff_.Fail("rows of " + std::to_string(rowBytes) + " bytes are not supported");
    if (TIFFScanlineSize64(tif) != rowBytes) tiff_.Fail("unexpected scanline size");
    std::vector<uint8_t> row(rowBytes);
    // Scanlines of a planar file must be read one sample plane after the other.
    const size_t passes = layout_.planar ? layout_.samples : 1;
    for (size_t pass = 0; pass < passes; ++pass) {
      const size_t firstSample = layout_.planar ? pass : 0;
      for (uint32_t y = 0; y < layout_.height; ++y) {
        tiff_.ForgetErrors();
        if (TIFFReadScanline(tif, row.data(), y, static_cast<uint16_t>(pass)) != 1)
          tiff_.Fail("cannot read row " + std::to_string(y));
        GrowPlanes(firstSample, firstSample + SamplesPerChunk(), y + 1);
        Scatter(row.data(), layout_.width, firstSample, static_cast<size_t>(y) * layout_.width);
      }
    }
  }

  void DecodeTiles() {
    TIFF* tif = tiff_.get();
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const uint64_t tileBytes = uint64_t{tileWidth} * tileHeight * SamplesPerChunk();
    if (tileWidth == 0 || tileHeight == 0 || tileBytes > kLargestChunkBytes)
      tiff_.Fail("tiles of " + std::to_string(tileWidth) + " x " + std::to_string(tileHeight) +
                 " pixels are not supported");
    if (static_cast<uint64_t>(TIFFTileSize64(tif)) != tileBytes) tiff_.Fail("unexpected tile size");
    std::vector<uint8_t> tile(tileBytes);
    const size_t planeCount = layout_.planar ? layout_.samples : 1;
    for (uint32_t top = 0; top < layout_.height; top += tileHeight) {
      const uint32_t rows = std::min(tileHeight, layout_.height - top);
      GrowPlanes(0, planes_.size(), top + rows);
      for (uint32_t left = 0; left < layout_.width; left += tileWidth) {
        const uint32_t columns = std::min(tileWidth, layout_.width - left);
        for (size_t plane = 0; plane < planeCount; ++plane) {
          const uint32_t index = TIFFComputeTile(tif, left, top, 0, static_cast<uint16_t>(plane));
          tiff_.ForgetErrors();
          if (TIFFReadEncodedTile(tif, index, tile.data(), static_cast<tmsize_t>(tileBytes)) !=
              static_cast<tmsize_t>(tileBytes))
            tiff_.Fail("cannot read tile " + std::to_string(index));
          for (uint32_t y = 0; y < rows; ++y)
            Scatter(tile.data() + static_cast<size_t>(y) * tileWidth * SamplesPerChunk(), columns,
                    layout_.planar ? plane : 0, (static_cast<size_t>(top) + y) * layout_.width + left);
        }
      }
    }
  }

  TiffHandle& tiff_;
  const TiffLayout& layout_;
  const bool complement_;
  std::vector<std::vector<uint8_t>> planes_;
};

}  // namespace

TiffLayout ReadTiffLayout(TiffHandle& tiff, uint64_t byteLimit) {
  TIFF* tif = tiff.get();
  TiffLayout layout;
  uint16_t bitsPerSample = 0, sampleFormat = 0, planarConfig = 0, orientation = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planarConfig);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 1)
    tiff.Fail("no photometric interpretation");
  if (bitsPerSample != 8)
    tiff.Fail(std::to_string(bitsPerSample) + "-bit samples are not supported, only 8-bit");
  if (sampleFormat != SAMPLEFORMAT_UINT) tiff.Fail("samples are not unsigned integers");
  if (orientation != ORIENTATION_TOPLEFT)
    tiff.Fail("orientation " + std::to_string(orientation) + " is not supported, only top-left");
  if (layout.width == 0 || layout.height == 0) tiff.Fail("the image is empty");
  constexpr uint32_t kLargestSide = std::numeric_limits<int32_t>::max();
  if (layout.width > kLargestSide || layout.height > kLargestSide || layout.samples == 0 ||
      !ByteCount(layout.width, layout.height, layout.samples))
    tiff.Fail("image of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) + " x " +
              std::to_string(layout.samples) + " samples is too large");
  if (const std::string excess =
          ByteLimitExcess(*ByteCount(layout.width, layout.height, layout.samples), byteLimit);
      !excess.empty())
    tiff.Fail(excess);
  layout.planar = planarConfig == PLANARCONFIG_SEPARATE;
  return layout;
}

std::vector<std::vector<uint8_t>> DecodeTiffPlanes(TiffHandle& tiff, const TiffLayout& layout,
                                                   bool complement) {
  try {
    return PlaneDecoder(tiff, layout, complement).Decode();
  } catch (const std::bad_alloc&) {
    tiff.Fail("not enough memory for an image of " + std::to_string(layout.width) + " x " +
              std::to_string(layout.height) + " x " + std::to_string(layout.samples) + " samples");
  }
}

}  // namespace inktrap::host
