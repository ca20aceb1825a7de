/*
 * Writes small one-channel TIFF plates to a scratch folder and checks how ReadPlateSet joins them
 * into one separated page or refuses them. The plates get their names from PlateFileName and are
 * grouped by FindPlateSets, so both must work before the reader is reached. Failures are told
 * apart by the path that opens the error message: a plate's own when that plate is at fault, the
 * page's when the page as a whole is too large.
 */
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/image_io_error.h"
#include "io/pixel_image.h"
#include "render/plate_set.h"
#include "scratch_folder.h"

namespace inktrap::render {
namespace {

namespace fs = std::filesystem;

// The defaults make plates that agree with one another, so a case names only the fields that
// matter to it. 8 x 6 gives the 48 pixels per channel the tests count on.
struct Plate {
  std::string inkName;
  // 0 is full ink and 255 is paper.
  uint8_t value = 0;
  uint32_t width = 8;
  uint32_t height = 6;
  double xResolution = 300;
  double yResolution = 300;
  uint16_t unit = RESUNIT_INCH;
  // Pixel data that do not decode, behind a sound header.
  bool damaged = false;
  std::string documentName = "";
};

class PlateSetReaderTest : public ScratchFolderTest {
 protected:
  // Writes the plates as page p1, min-is-black as tiffsep does, and groups them.
  PlateSet WritePlates(const std::vector<Plate>& plates) const {
    for (const Plate& plate : plates) {
      TIFF* tiff = TIFFOpen(In(PlateFileName("p1", plate.inkName)).c_str(), "w");
      EXPECT_NE(tiff, nullptr);
      // EXPECT_NE does not stop the function, and ASSERT_NE cannot be used where a value is
      // returned, so a plate that failed to open is skipped before its null handle reaches
      // libtiff.
      if (tiff == nullptr) continue;
      TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, plate.width);
      TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, plate.height);
      TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      // Uncompressed, the garbage bytes would simply pass as pixels; only a codec can fail on
      // them.
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, plate.damaged ? COMPRESSION_LZW : COMPRESSION_NONE);
      // One strip holds the whole plate, so writing strip 0 writes all the pixel data.
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, plate.height);
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, plate.xResolution);
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, plate.yResolution);
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, plate.unit);
      if (!plate.documentName.empty()) TIFFSetField(tiff, TIFFTAG_DOCUMENTNAME, plate.documentName.c_str());
      std::vector<uint8_t> pixels(size_t{plate.width} * plate.height, plate.value);
      if (plate.damaged) {
        std::vector<uint8_t> garbage(pixels.size(), 0xff);
        // The raw write bypasses the LZW encoder, so the header promises a stream that the strip
        // does not hold.
        TIFFWriteRawStrip(tiff, 0, garbage.data(), static_cast<tmsize_t>(garbage.size()));
      } else {
        TIFFWriteEncodedStrip(tiff, 0, pixels.data(), static_cast<tmsize_t>(pixels.size()));
      }
      // Closing writes out the directory with the tags, so it has to come before the plates are
      // read.
      TIFFClose(tiff);
    }
    const std::vector<PlateSet> sets = FindPlateSets(dir_);
    EXPECT_EQ(sets.size(), 1u);
    return sets.empty() ? PlateSet{} : sets[0];
  }
};

TEST_F(PlateSetReaderTest, ProcessInksComeFirstAndSpotsByName) {
  // Written out of channel order on purpose. Black is written first and sorts before Cyan by name,
  // yet the document name expected is Cyan's "other": the first plate is the first in channel
  // order. The lower-case "magenta" must land in the Magenta channel.
  const PlateSet set = WritePlates({{.inkName = "Black", .value = 40, .documentName = "job"},
                                    {.inkName = "Zed", .value = 70},
                                    {.inkName = "magenta", .value = 20},
                                    {.inkName = "Cyan", .value = 10, .documentName = "other"},
                                    {.inkName = "Alpha", .value = 60}});
  const host::SeparatedImage image = ReadPlateSet(set, host::kNoByteLimit);
  EXPECT_EQ(host::DescribeInconsistency(image), "");
  EXPECT_EQ(image.width, 8);
  EXPECT_EQ(image.height, 6);
  EXPECT_EQ(image.inkNames, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Alpha", "Zed"}));
  // Yellow has no plate: paper.
  const uint8_t expected[] = {10, 20, 255, 40, 60, 70};
  ASSERT_EQ(image.planes.size(), 6u);
  for (size_t channel = 0; channel < 6; ++channel)
    EXPECT_EQ(image.planes[channel], std::vector<uint8_t>(48, expected[channel])) << image.inkNames[channel];
  EXPECT_EQ(image.xResolution, 300);
  EXPECT_EQ(image.yResolution, 300);
  EXPECT_EQ(image.resolutionUnit, host::ResolutionUnit::kInch);
  // The descriptive tags are the first plate's.
  EXPECT_EQ(image.metadata.documentName, "other");
  // The four process channels carry their own colour, the blank Yellow included; the spot plates
  // written here give no colour, so theirs stay empty.
  const std::vector<std::optional<host::CmykEquivalent>> equivalents{host::CmykEquivalent{1, 0, 0, 0},
                                                                     host::CmykEquivalent{0, 1, 0, 0},
                                                                     host::CmykEquivalent{0, 0, 1, 0},
                                                                     host::CmykEquivalent{0, 0, 0, 1},
                                                                     std::nullopt,
                                                                     std::nullopt};
  EXPECT_EQ(image.inkEquivalents, equivalents);
}

TEST_F(PlateSetReaderTest, RefusesPlatesThatDisagreeNamingThePlateAtFault) {
  const struct {
    const char* what;
    std::vector<Plate> plates;
    // The ink whose plate the message must name. The plate taken up later is at fault, in channel
    // order and not in the order written: the narrower Black is written before Cyan and still
    // blamed. "Cyan" and "cyan" pass grouping as two inks and clash only when both claim the Cyan
    // channel.
    std::string fault;
    std::string reason;
  } cases[] = {
      {"a shorter spot",
       {{.inkName = "Cyan"}, {.inkName = "Gold", .height = 5}},
       "Gold",
       "8 x 5 pixels, but"},
      {"a narrower process plate",
       {{.inkName = "Black", .width = 7}, {.inkName = "Cyan"}},
       "Black",
       "7 x 6 pixels, but"},
      {"another resolution",
       {{.inkName = "Cyan"}, {.inkName = "Black", .yResolution = 150}},
       "Black",
       "300 x 150 pixels per inch, but"},
      {"another unit",
       {{.inkName = "Cyan"}, {.inkName = "Gold", .unit = RESUNIT_CENTIMETER}},
       "Gold",
       "pixels per centimetre, but"},
      {"cyan twice", {{.inkName = "Cyan"}, {.inkName = "cyan"}}, "cyan", "second Cyan plate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case writes page p1, so plates left from the case before would join this one's set.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      fs::remove(entry.path());
    const PlateSet set = WritePlates(c.plates);
    try {
      ReadPlateSet(set, host::kNoByteLimit);
      ADD_FAILURE() << "the plates were accepted";
    } catch (const host::ImageIoError& error) {
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with(In(PlateFileName("p1", c.fault)).string() + ": ")) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

TEST_F(PlateSetReaderTest, ByteLimitCoversTheWholePageBeforeAnyPixelIsRead) {
  // Five channels of 8 x 6 (Yellow and Black blank) take 240 bytes; each plate alone fits in far less.
  const PlateSet set =
      WritePlates({{.inkName = "Cyan", .damaged = true}, {.inkName = "Magenta"}, {.inkName = "Gold"}});
  // Gives the error text, or an empty string when the page is read without error, which then fails
  // the checks on how the message starts.
  const auto failure = [&](uint64_t byteLimit) -> std::string {
    try {
      ReadPlateSet(set, byteLimit);
    } catch (const host::ImageIoError& error) {
      return error.what();
    }
    return "";
  };
  // One byte short of 5 x 48 = 240. Cyan's data are damaged, so decoding it first would put that
  // plate's path in the message instead of the page's.
  const std::string overLimit = failure(239);
  EXPECT_TRUE(overLimit.starts_with(In("p1").string() + ": ")) << overLimit;
  EXPECT_NE(overLimit.find("limit"), std::string::npos) << overLimit;
  // At the limit the page is read, and only then is the damage found.
  const std::string atLimit = failure(240);
  EXPECT_TRUE(atLimit.starts_with(In("p1(Cyan).tif").string() + ": ")) << atLimit;
}

}  // namespace
}  // namespace inktrap::render
