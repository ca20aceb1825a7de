#include "io/tiff_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "io/image_io_error.h"
#include "io/tiff_handle.h"

namespace inktrap::host {

namespace {

// A row or tile this large is no real layout, only a way to make the reader allocate before any data is
// seen.
constexpr uint64_t kLargestChunkBytes = uint64_t{256} << 20;

std::string PhotometricName(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
      return "min-is-white grey";
    case PHOTOMETRIC_MINISBLACK:
      return "min-is-black grey";
    case PHOTOMETRIC_RGB:
      return "RGB";
    case PHOTOMETRIC_PALETTE:
      return "palette colour";
    case PHOTOMETRIC_MASK:
      return "transparency mask";
    case PHOTOMETRIC_SEPARATED:
      return "separated";
    case PHOTOMETRIC_YCBCR:
      return "YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return "Lab";
    default:
      return "photometric interpretation " + std::to_string(photometric);
  }
}

// The first directory's layout, checked to be 8-bit unsigned samples at a size we can hold.
struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 0;
  uint16_t photometric = 0;
  bool planar = false;
};

Layout ReadLayout(TiffHandle& tiff, uint64_t byteLimit) {
  TIFF* tif = tiff.get();
  Layout layout;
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
  CheckByteLimit(tiff.File(), *ByteCount(layout.width, layout.height, layout.samples), byteLimit);
  layout.planar = planarConfig == PLANARCONFIG_SEPARATE;
  return layout;
}

// Decodes every sample into a plane of its own, complemented (255 - v) when `complement` is set.
// Planes grow with the data actually decoded, so a file that claims more than it holds fails before
// the memory for its claim is taken.
class PlaneDecoder {
 public:
  PlaneDecoder(TiffHandle& tiff, const Layout& layout, bool complement)
      : tiff_(tiff), layout_(layout), complement_(complement), planes_(layout.samples) {}

  std::vector<std::vector<uint8_t>> Decode() {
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
  const Layout& layout_;
  const bool complement_;
  std::vector<std::vector<uint8_t>> planes_;
};

std::vector<std::vector<uint8_t>> DecodePlanes(TiffHandle& tiff, const Layout& layout, bool complement) {
  try {
    return PlaneDecoder(tiff, layout, complement).Decode();
  } catch (const std::bad_alloc&) {
    tiff.Fail("not enough memory for an image of " + std::to_string(layout.width) + " x " +
              std::to_string(layout.height) + " x " + std::to_string(layout.samples) + " samples");
  }
}

void CheckExtraSamples(TiffHandle& tiff) {
  uint16_t count = 0;
  uint16_t* types = nullptr;
  if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &count, &types) != 1) return;
  for (uint16_t i = 0; i < count; ++i) {
    if (types[i] != EXTRASAMPLE_UNSPECIFIED)
      tiff.Fail("extra sample " + std::to_string(i) + " is an alpha channel, not an ink");
  }
}

// InkNames lists one NUL-terminated name per ink, NumberOfInks of them; libtiff checks the two agree.
std::vector<std::string> ReadInkNames(TIFF* tif, size_t channels) {
  const char* names = nullptr;
  uint16_t inkCount = 0;
  if (TIFFGetField(tif, TIFFTAG_INKNAMES, &names) != 1 || names == nullptr ||
      TIFFGetField(tif, TIFFTAG_NUMBEROFINKS, &inkCount) != 1)
    return {};
  std::vector<std::string> result;
  for (uint16_t i = 0; i < inkCount && result.size() < channels; ++i) {
    result.emplace_back(names);
    names += result.back().size() + 1;
  }
  // Channels beyond the named inks keep empty names so that names stay one per channel.
  result.resize(channels);
  return result;
}

}  // namespace

SeparatedImage ReadSeparatedTiff(const std::filesystem::path& file, uint64_t byteLimit) {
  TiffHandle tiff(file);
  TIFF* tif = tiff.get();
  const Layout layout = ReadLayout(tiff, byteLimit);
  if (layout.photometric != PHOTOMETRIC_SEPARATED)
    tiff.Fail(PhotometricName(layout.photometric) + " image is not a separated CMYK image");
  uint16_t inkSet = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
  if (inkSet != INKSET_CMYK) tiff.Fail("ink set is not CMYK");
  if (layout.samples < 4)
    tiff.Fail(std::to_string(layout.samples) + " samples per pixel, a CMYK image needs at least 4");
  CheckExtraSamples(tiff);

  SeparatedImage image;
  image.width = static_cast<int32_t>(layout.width);
  image.height = static_cast<int32_t>(layout.height);
  image.inkNames = ReadInkNames(tif, layout.samples);
  float xResolution = 0, yResolution = 0;
  uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) == 1) image.xResolution = xResolution;
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution) == 1) image.yResolution = yResolution;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_NONE || unit == RESUNIT_CENTIMETER)
    image.resolutionUnit = static_cast<ResolutionUnit>(unit);
  uint32_t profileBytes = 0;
  const uint8_t* profile = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileBytes, &profile) == 1 && profile != nullptr)
    image.iccProfile.assign(profile, profile + profileBytes);
  // TIFF's separated samples count ink (0 none, 255 full), the complement of our planes (0 full ink).
  image.planes = DecodePlanes(tiff, layout, true);
  return image;
}

PixelImage ReadGreyTiff(const std::filesystem::path& file, uint64_t byteLimit) {
  TiffHandle tiff(file);
  const Layout layout = ReadLayout(tiff, byteLimit);
  if (layout.photometric != PHOTOMETRIC_MINISBLACK && layout.photometric != PHOTOMETRIC_MINISWHITE)
    tiff.Fail(PhotometricName(layout.photometric) + " image is not a grey image");
  if (layout.samples != 1)
    tiff.Fail(std::to_string(layout.samples) + " samples per pixel, a grey image needs 1");
  PixelImage image;
  image.width = static_cast<int32_t>(layout.width);
  image.height = static_cast<int32_t>(layout.height);
  image.samplesPerPixel = 1;
  image.pixels = std::move(DecodePlanes(tiff, layout, layout.photometric == PHOTOMETRIC_MINISWHITE).front());
  return image;
}

}  // namespace inktrap::host
