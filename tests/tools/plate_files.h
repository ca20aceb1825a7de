// Small grey plates written with libtiff, min-is-black as tiffsep writes them, for the plate readers' tests.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/separated_image.h"

namespace inktrap::render {

struct Plate {
  std::string inkName;
  uint8_t value = 0;
  uint32_t width = 8;
  uint32_t height = 6;
  double xResolution = 300;
  double yResolution = 300;
  uint16_t unit = RESUNIT_INCH;
  // Pixel data of the last strip that do not decode, behind a sound header.
  bool damaged = false;
  std::string documentName = "";
  // Pixel (x, y) is value + step × (y × width + x), so that rows out of place show.
  uint8_t step = 0;
  // 0 for one strip.
  uint32_t rowsPerStrip = 0;
};

inline void WritePlate(const std::filesystem::path& file, const Plate& plate) {
  TIFF* tiff = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(tiff, nullptr) << file;
  const uint32_t rowsPerStrip = plate.rowsPerStrip == 0 ? plate.height : plate.rowsPerStrip;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, plate.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, plate.height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, plate.damaged ? COMPRESSION_LZW : COMPRESSION_NONE);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  TIFFSetField(tiff, TIFFTAG_XRESOLUTION, plate.xResolution);
  TIFFSetField(tiff, TIFFTAG_YRESOLUTION, plate.yResolution);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, plate.unit);
  if (!plate.documentName.empty()) TIFFSetField(tiff, TIFFTAG_DOCUMENTNAME, plate.documentName.c_str());
  std::vector<uint8_t> pixels(size_t{plate.width} * plate.height);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(plate.value + plate.step * i);
  const uint32_t strips = (plate.height + rowsPerStrip - 1) / rowsPerStrip;
  for (uint32_t strip = 0; strip < strips; ++strip) {
    const size_t begin = size_t{strip} * rowsPerStrip * plate.width;
    const size_t bytes = std::min(pixels.size() - begin, size_t{rowsPerStrip} * plate.width);
    if (plate.damaged && strip + 1 == strips) {
      std::vector<uint8_t> garbage(bytes, 0xff);
      TIFFWriteRawStrip(tiff, strip, garbage.data(), static_cast<tmsize_t>(bytes));
    } else {
      TIFFWriteEncodedStrip(tiff, strip, pixels.data() + begin, static_cast<tmsize_t>(bytes));
    }
  }
  TIFFClose(tiff);
}

// Expects `reader`'s header to be `whole` but for its planes, which are empty, and its rows, read downwards
// in windows of `windowRows`, to be `whole`'s planes.
template <typename Reader>
void ExpectStreamedAs(Reader& reader, const host::SeparatedImage& whole, int32_t windowRows) {
  SCOPED_TRACE(::testing::Message() << "windows of " << windowRows << " rows");
  const host::SeparatedImage& header = reader.Header();
  EXPECT_EQ(header.width, whole.width);
  EXPECT_EQ(header.height, whole.height);
  EXPECT_EQ(header.inkNames, whole.inkNames);
  EXPECT_EQ(header.inkEquivalents, whole.inkEquivalents);
  EXPECT_EQ(header.xResolution, whole.xResolution);
  EXPECT_EQ(header.yResolution, whole.yResolution);
  EXPECT_EQ(header.resolutionUnit, whole.resolutionUnit);
  EXPECT_EQ(header.metadata.documentName, whole.metadata.documentName);
  EXPECT_EQ(header.metadata.pageName, whole.metadata.pageName);
  ASSERT_EQ(header.planes.size(), whole.planes.size());
  for (const std::vector<uint8_t>& plane : header.planes)
    EXPECT_TRUE(plane.empty());
  const auto width = static_cast<size_t>(whole.width);
  std::vector<std::vector<uint8_t>> planes(whole.planes.size(),
                                           std::vector<uint8_t>(width * static_cast<size_t>(whole.height)));
  std::vector<uint8_t*> targets(planes.size());
  for (int32_t top = 0; top < whole.height; top += windowRows) {
    for (size_t channel = 0; channel < planes.size(); ++channel)
      targets[channel] = planes[channel].data() + static_cast<size_t>(top) * width;
    reader.ReadRows(top, std::min(whole.height, top + windowRows), targets);
  }
  EXPECT_TRUE(planes == whole.planes);
}

}  // namespace inktrap::render
