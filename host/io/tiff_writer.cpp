#include "io/tiff_writer.h"

#include <algorithm>
#include <string>

#include "io/atomic_file.h"
#include "io/image_io_error.h"
#include "io/tiff_handle.h"

namespace inktrap::host {

namespace {

constexpr uint64_t kBigTiffAbove = uint64_t{2} << 30;
constexpr size_t kStripBytes = size_t{1} << 20;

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

std::string JoinInkNames(const SeparatedImage& image, const std::filesystem::path& target) {
  std::string joined;
  for (const std::string& name : image.inkNames) {
    if (name.find('\0') != std::string::npos) ThrowImageIoError(target, "an ink name contains a NUL byte");
    joined += name;
    joined += '\0';
  }
  if (joined.size() > UINT16_MAX) ThrowImageIoError(target, "the ink names are too long for a TIFF");
  return joined;
}

void SetTags(TiffHandle& tiff, const SeparatedImage& image, const TiffWriteOptions& options,
             const std::filesystem::path& target) {
  TIFF* tif = tiff.get();
  const auto channels = static_cast<uint16_t>(image.planes.size());
  const std::vector<uint16_t> extraSamples(channels - 4, EXTRASAMPLE_UNSPECIFIED);
  const uint16_t compression = CompressionTag(options.compression);
  bool ok =
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width)) &&
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height)) &&
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels) &&
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED) &&
      TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK) && TIFFSetField(tif, TIFFTAG_NUMBEROFINKS, channels) &&
      TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, options.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) &&
      TIFFSetField(tif, TIFFTAG_COMPRESSION, compression) &&
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(image.resolutionUnit));
  if (ok && !extraSamples.empty())
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extraSamples.size()),
                      extraSamples.data());
  // Differencing neighbours first lets LZW and Deflate find the runs of flat ink areas.
  if (ok && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE))
    ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (ok && !image.inkNames.empty()) {
    const std::string names = JoinInkNames(image, target);
    ok = TIFFSetField(tif, TIFFTAG_INKNAMES, static_cast<uint16_t>(names.size()), names.data());
  }
  if (ok && image.xResolution > 0) ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, image.xResolution);
  if (ok && image.yResolution > 0) ok = TIFFSetField(tif, TIFFTAG_YRESOLUTION, image.yResolution);
  if (ok && !image.iccProfile.empty())
    ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.iccProfile.size()),
                      image.iccProfile.data());
  if (ok && options.tileSize > 0)
    ok = TIFFSetField(tif, TIFFTAG_TILEWIDTH, options.tileSize) &&
         TIFFSetField(tif, TIFFTAG_TILELENGTH, options.tileSize);
  if (!ok) tiff.Fail("cannot set the TIFF tags");
}

// Fills `chunk` with `count` pixels of samples [first, first + step) from `offset` on, in TIFF's ink
// amounts: TIFF's separated samples count ink (0 none, 255 full), the complement of our planes.
void Gather(const SeparatedImage& image, size_t first, size_t step, size_t offset, size_t count,
            uint8_t* chunk) {
  for (size_t s = 0; s < step; ++s) {
    const uint8_t* in = image.planes[first + s].data() + offset;
    uint8_t* out = chunk + s;
    for (size_t x = 0; x < count; ++x)
      out[x * step] = static_cast<uint8_t>(255 - in[x]);
  }
}

void WriteStrips(TiffHandle& tiff, const SeparatedImage& image, bool planar) {
  TIFF* tif = tiff.get();
  const size_t width = static_cast<size_t>(image.width);
  const size_t step = planar ? 1 : image.planes.size();
  const size_t rowBytes = width * step;
  const auto rowsPerStrip =
      static_cast<uint32_t>(std::clamp<size_t>(kStripBytes / rowBytes, 1, static_cast<size_t>(image.height)));
  if (TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) != 1) tiff.Fail("cannot set the strip size");
  std::vector<uint8_t> strip(rowBytes * rowsPerStrip);
  const size_t passes = planar ? image.planes.size() : 1;
  for (size_t pass = 0; pass < passes; ++pass) {
    for (uint32_t top = 0; top < static_cast<uint32_t>(image.height); top += rowsPerStrip) {
      const uint32_t rows = std::min<uint32_t>(rowsPerStrip, image.height - top);
      for (uint32_t y = 0; y < rows; ++y)
        Gather(image, planar ? pass : 0, step, (top + y) * width, width, strip.data() + y * rowBytes);
      const uint32_t index = TIFFComputeStrip(tif, top, static_cast<uint16_t>(pass));
      if (TIFFWriteEncodedStrip(tif, index, strip.data(), static_cast<tmsize_t>(rows * rowBytes)) < 0)
        tiff.Fail("cannot write strip " + std::to_string(index));
    }
  }
}

void WriteTiles(TiffHandle& tiff, const SeparatedImage& image, bool planar, uint32_t side) {
  TIFF* tif = tiff.get();
  const size_t width = static_cast<size_t>(image.width);
  const auto height = static_cast<uint32_t>(image.height);
  const size_t step = planar ? 1 : image.planes.size();
  std::vector<uint8_t> tile(size_t{side} * side * step);
  const size_t passes = planar ? image.planes.size() : 1;
  for (size_t pass = 0; pass < passes; ++pass) {
    for (uint32_t top = 0; top < height; top += side) {
      for (uint32_t left = 0; left < width; left += side) {
        const uint32_t rows = std::min(side, height - top);
        const uint32_t columns = std::min<uint32_t>(side, width - left);
        // Past the image's right and bottom the tile holds paper.
        std::fill(tile.begin(), tile.end(), 0);
        for (uint32_t y = 0; y < rows; ++y)
          Gather(image, planar ? pass : 0, step, (top + y) * width + left, columns,
                 tile.data() + size_t{y} * side * step);
        const uint32_t index = TIFFComputeTile(tif, left, top, 0, static_cast<uint16_t>(pass));
        if (TIFFWriteEncodedTile(tif, index, tile.data(), static_cast<tmsize_t>(tile.size())) < 0)
          tiff.Fail("cannot write tile " + std::to_string(index));
      }
    }
  }
}

}  // namespace

void WriteSeparatedTiff(const SeparatedImage& image, const std::filesystem::path& target,
                        const TiffWriteOptions& options) {
  if (const std::string problem = DescribeInconsistency(image); !problem.empty())
    ThrowImageIoError(target, problem);
  if (image.planes.size() < 4 || image.planes.size() > UINT16_MAX)
    ThrowImageIoError(target, std::to_string(image.planes.size()) +
                                  " channels; a separated CMYK TIFF holds from 4 to 65535");
  if (options.tileSize % 16 != 0) ThrowImageIoError(target, "the tile size must be a multiple of 16");
  const uint64_t dataBytes = uint64_t{static_cast<uint32_t>(image.width)} *
                             static_cast<uint32_t>(image.height) * image.planes.size();
  AtomicFile file(target, options.inputs);
  {
    TiffHandle tiff(target, file.Descriptor(), options.bigTiff || dataBytes > kBigTiffAbove);
    SetTags(tiff, image, options, target);
    if (options.tileSize > 0)
      WriteTiles(tiff, image, options.planar, options.tileSize);
    else
      WriteStrips(tiff, image, options.planar);
    tiff.Flush();
  }
  file.Commit();
}

}  // namespace inktrap::host
