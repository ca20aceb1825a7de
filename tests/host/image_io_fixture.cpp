/*
 * Builds the image files that tests read, and checks how a reader rejects one. Pixel values come
 * from modular formulas, so a test can recompute what it expects at a position instead of keeping
 * reference files. WriteRawTiffPages opens a TIFF, has WriteRawDirectory fill in tags and then
 * pixels for each layout, and closes each directory before the next. PatchTag then falsifies such
 * a file in place: it reads the bytes, finds the tag with FindEntry and writes everything back.
 */
#include "image_io_fixture.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "io/image_io_error.h"

namespace inktrap::host {

namespace fs = std::filesystem;

void ImageIoTest::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "image_io_test.XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so the pattern has to be a mutable buffer,
  // and dir_ is set only once the folder exists.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void ImageIoTest::TearDown() {
  fs::remove_all(dir_);
}

// Gives bare names in whatever order the system lists them, so compare the size or a single entry,
// not a sequence.
std::vector<fs::path> ImageIoTest::Listing() const {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(dir_))
    names.push_back(entry.path().filename());
  return names;
}

std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void ExpectRefused(const std::function<void()>& read, const fs::path& file, const std::string& reason) {
  ::testing::internal::CaptureStderr();
  try {
    // The capture has to be ended on both paths, since GoogleTest allows one stderr capture at a
    // time. Returning from here means that nothing was thrown, and the captured text is dropped.
    read();
    ::testing::internal::GetCapturedStderr();
    ADD_FAILURE() << file << " was accepted";
  } catch (const ImageIoError& error) {
    const std::string message = error.what();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    EXPECT_NE(message.find(reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// Wraps modulo 256: (3, 2) in sample 1 gives 87 + 14 + 61 = 162, and (10, 0) in sample 0 gives 290
// - 256 = 34.
uint8_t Stored(uint32_t x, uint32_t y, uint32_t s) {
  return static_cast<uint8_t>(x * 29 + y * 7 + s * 61);
}

namespace {

const char kRawInkNames[] = "Cyan\0Magenta\0Yellow\0Black\0Spot 1";

void WriteRawDirectory(TIFF* tif, const RawTiff& layout) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 2400.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 1200.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
  if (layout.subfileType != 0) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, layout.subfileType);
  if (layout.inkSet != 0) TIFFSetField(tif, TIFFTAG_INKSET, layout.inkSet);
  const uint16_t firstExtra = layout.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
  if (layout.samples > firstExtra) {
    std::vector<uint16_t> extra(layout.samples - firstExtra, EXTRASAMPLE_UNSPECIFIED);
    if (layout.alpha) extra[0] = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()), extra.data());
  }
  // The length is passed explicitly because the text holds NULs. sizeof counts the closing one
  // too, 33 bytes here, and the tag's count must include it.
  const std::string names =
      layout.inkNames.value_or(layout.photometric == PHOTOMETRIC_SEPARATED && layout.samples == 5
                                   ? std::string(kRawInkNames, sizeof kRawInkNames)
                                   : std::string());
  if (!names.empty()) TIFFSetField(tif, TIFFTAG_INKNAMES, static_cast<uint16_t>(names.size()), names.data());
  std::vector<uint16_t> colourMap(256, 0);
  if (layout.photometric == PHOTOMETRIC_PALETTE)
    TIFFSetField(tif, TIFFTAG_COLORMAP, colourMap.data(), colourMap.data(), colourMap.data());
  if (layout.moreTags) layout.moreTags(tif);

  const uint32_t bytes = layout.bitsPerSample / 8;
  // Contiguous data take one pass with all samples side by side, planar data one pass per sample
  // with a step of 1. Either way pass + s is the sample number.
  const uint32_t step = layout.planar ? 1 : layout.samples;
  const auto put = [&](uint8_t* at, uint32_t x, uint32_t y, uint32_t s) {
    // A 16-bit sample gets the same byte twice, so its value does not depend on byte order.
    for (uint32_t b = 0; b < bytes; ++b)
      at[b] = Stored(x, y, s + layout.firstPattern);
  };
  const uint32_t passes = layout.planar ? layout.samples : 1;
  if (layout.tile == 0) {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    std::vector<uint8_t> row(layout.width * step * bytes);
    for (uint32_t pass = 0; pass < passes; ++pass) {
      for (uint32_t y = 0; y < layout.height; ++y) {
        for (uint32_t x = 0; x < layout.width; ++x)
          for (uint32_t s = 0; s < step; ++s)
            put(&row[(x * step + s) * bytes], x, y, pass + s);
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(pass)), 1);
      }
    }
  } else {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tile);
    // Tiles are stored whole, so those at the right and bottom edges carry the pattern on past the
    // image. At width 19 and tile 16, the second tile has 3 real columns and 13 of padding.
    std::vector<uint8_t> tile(layout.tile * layout.tile * step * bytes);
    for (uint32_t pass = 0; pass < passes; ++pass) {
      for (uint32_t top = 0; top < layout.height; top += layout.tile) {
        for (uint32_t left = 0; left < layout.width; left += layout.tile) {
          for (uint32_t y = 0; y < layout.tile; ++y)
            for (uint32_t x = 0; x < layout.tile; ++x)
              for (uint32_t s = 0; s < step; ++s)
                put(&tile[((y * layout.tile + x) * step + s) * bytes], left + x, top + y, pass + s);
          ASSERT_GE(TIFFWriteTile(tif, tile.data(), left, top, 0, static_cast<uint16_t>(pass)), 0);
        }
      }
    }
  }
}

}  // namespace

void WriteRawTiffPages(const fs::path& file, std::span<const RawTiff> directories) {
  TIFF* tif = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (const RawTiff& layout : directories) {
    // A fatal assertion in there leaves only that function, so the file is still closed below.
    WriteRawDirectory(tif, layout);
    EXPECT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

void WriteRawTiff(const fs::path& file, const RawTiff& layout) {
  WriteRawTiffPages(file, std::span(&layout, 1));
}

size_t FindEntry(const std::vector<uint8_t>& bytes, uint16_t tag, uint32_t directory) {
  const auto u16 = [&](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  const auto u32 = [&](size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    return value;
  };
  // The header holds the first directory's offset at byte 4. A directory is a 2-byte count, 12
  // bytes per entry and the offset of the next one, so with 15 entries that link lies 182 bytes
  // in.
  size_t ifd = u32(4);
  for (uint32_t d = 0; d < directory; ++d)
    ifd = u32(ifd + 2 + 12 * size_t{u16(ifd)});
  for (uint16_t i = 0; i < u16(ifd); ++i) {
    const size_t entry = ifd + 2 + 12 * size_t{i};
    if (u16(entry) == tag) return entry;
  }
  ADD_FAILURE() << "no tag " << tag << " in directory " << directory;
  // 0 can stand for "not found" because the header occupies that offset.
  return 0;
}

void PatchTag(const fs::path& file, uint16_t tag, uint32_t value) {
  std::vector<uint8_t> bytes = ReadBytes(file);
  const size_t entry = FindEntry(bytes, tag);
  if (entry == 0) return;
  // Within an entry the type is at byte 2, the count at 4 and the value at 8. The count stays as
  // it was, so this suits tags with a single value.
  bytes[entry + 2] = TIFF_LONG;
  bytes[entry + 3] = 0;
  std::memcpy(&bytes[entry + 8], &value, 4);
  WriteBytes(file, bytes);
}

SeparatedImage PatternImage(int32_t width, int32_t height) {
  SeparatedImage image = BlankSeparatedImage(width, height, 6);
  for (size_t c = 0; c < image.planes.size(); ++c)
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        image.planes[c][static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x * 31 + y * 17 + c * 53);
  image.inkNames = {"Cyan", "Magenta", "Yellow", "Black", "PANTONE 185 C", ""};
  image.xResolution = 2540;
  // Both resolutions are exact in binary floating point, so a round trip can be compared for
  // equality.
  image.yResolution = 1270.5;
  image.resolutionUnit = ResolutionUnit::kCentimeter;
  for (int i = 0; i < 300; ++i)
    image.iccProfile.push_back(static_cast<uint8_t>(i * 7));
  return image;
}

}  // namespace inktrap::host
