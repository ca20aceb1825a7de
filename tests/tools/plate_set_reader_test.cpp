/*
 * Writes small plate TIFFs into a scratch folder, groups them into one page and checks both ways
 * of reading it: whole with ReadPlateSet and in windows of rows with PlateSetReader. The fixture's
 * WritePlates hands a test its PlateSet, and reads that must fail go through Failure, which turns
 * the error into text to compare. The whole read is the reference for the streamed one, in pixels
 * and in error messages alike.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/image_io_error.h"
#include "io/pixel_image.h"
#include "plate_files.h"
#include "render/plate_set.h"
#include "scratch_folder.h"

namespace inktrap::render {
namespace {

namespace fs = std::filesystem;

// The message of the ImageIoError that `read` throws, or empty when it throws none.
template <typename Read>
std::string Failure(Read read) {
  // Only ImageIoError is caught; an exception of another type leaves this function and fails the
  // test.
  try {
    read();
  } catch (const host::ImageIoError& error) {
    return error.what();
  }
  return "";
}

class PlateSetReaderTest : public ScratchFolderTest {
 protected:
  // Writes the plates as page p1, min-is-black as tiffsep does, and groups them.
  PlateSet WritePlates(const std::vector<Plate>& plates) const {
    for (const Plate& plate : plates)
      WritePlate(In(PlateFileName("p1", plate.inkName)), plate);
    const std::vector<PlateSet> sets = FindPlateSets(dir_);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the empty set
    // below then avoids indexing an empty vector.
    EXPECT_EQ(sets.size(), 1u);
    return sets.empty() ? PlateSet{} : sets[0];
  }
};

// The plates are written out of order to show that neither writing order nor file name decides:
// Black comes before Cyan in both, yet Cyan's document name is the one kept. The lower-case
// magenta must come out under its standard spelling.
TEST_F(PlateSetReaderTest, ProcessInksComeFirstAndSpotsByName) {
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
  // 48 is 8 x 6, the default plate size; with step 0 each byte of a plate equals its value.
  for (size_t channel = 0; channel < 6; ++channel)
    EXPECT_EQ(image.planes[channel], std::vector<uint8_t>(48, expected[channel])) << image.inkNames[channel];
  EXPECT_EQ(image.xResolution, 300);
  EXPECT_EQ(image.yResolution, 300);
  EXPECT_EQ(image.resolutionUnit, host::ResolutionUnit::kInch);
  // The descriptive tags are the first plate's.
  EXPECT_EQ(image.metadata.documentName, "other");
  const std::vector<std::optional<host::CmykEquivalent>> equivalents{host::CmykEquivalent{1, 0, 0, 0},
                                                                     host::CmykEquivalent{0, 1, 0, 0},
                                                                     host::CmykEquivalent{0, 0, 1, 0},
                                                                     host::CmykEquivalent{0, 0, 0, 1},
                                                                     std::nullopt,
                                                                     std::nullopt};
  EXPECT_EQ(image.inkEquivalents, equivalents);
}

TEST_F(PlateSetReaderTest, RefusesPlatesThatDisagreeNamingThePlateAtFault) {
  // The plate at fault is the later one in ink order, not in writing order: the narrow Black is
  // written first but is still the one blamed, against Cyan.
  const struct {
    const char* what;
    std::vector<Plate> plates;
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
    // Every case writes page p1 into the same folder, so plates left from the previous case would
    // join this one's set.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      fs::remove(entry.path());
    const PlateSet set = WritePlates(c.plates);
    const std::string whole = Failure([&] { ReadPlateSet(set, host::kNoByteLimit); });
    EXPECT_TRUE(whole.starts_with(In(PlateFileName("p1", c.fault)).string() + ": ")) << whole;
    EXPECT_NE(whole.find(c.reason), std::string::npos) << whole;
    // The streamed page refuses them from its header, in the same words.
    EXPECT_EQ(Failure([&] { PlateSetReader{set}; }), whole);
  }
}

TEST_F(PlateSetReaderTest, ByteLimitCoversTheWholePageBeforeAnyPixelIsRead) {
  // Five channels of 8 x 6 (Yellow and Black blank) take 240 bytes; each plate alone fits in far less.
  const PlateSet set =
      WritePlates({{.inkName = "Cyan", .damaged = true}, {.inkName = "Magenta"}, {.inkName = "Gold"}});
  const auto failure = [&](uint64_t byteLimit) { return Failure([&] { ReadPlateSet(set, byteLimit); }); };
  // One byte short of 5 x 48. The error names the page and not the damaged Cyan plate, which shows
  // that the limit is checked before pixels are decoded.
  const std::string overLimit = failure(239);
  EXPECT_TRUE(overLimit.starts_with(In("p1").string() + ": ")) << overLimit;
  EXPECT_NE(overLimit.find("limit"), std::string::npos) << overLimit;
  // At the limit the page is read, and only then is the damage found.
  const std::string atLimit = failure(240);
  EXPECT_TRUE(atLimit.starts_with(In("p1(Cyan).tif").string() + ": ")) << atLimit;
}

TEST_F(PlateSetReaderTest, StreamedWindowsAreThePageReadWhole) {
  // Yellow and Magenta missing; strips of several heights, so that windows start and end inside them.
  const PlateSet set =
      WritePlates({{.inkName = "Gold", .value = 5, .width = 5, .height = 7, .step = 3, .rowsPerStrip = 3},
                   {.inkName = "Black", .value = 1, .width = 5, .height = 7, .step = 1, .rowsPerStrip = 2},
                   {.inkName = "Cyan", .value = 9, .width = 5, .height = 7, .documentName = "job", .step = 2},
                   {.inkName = "Alpha", .value = 7, .width = 5, .height = 7, .step = 5, .rowsPerStrip = 1}});
  const host::SeparatedImage whole = ReadPlateSet(set, host::kNoByteLimit);
  ASSERT_EQ(whole.inkNames,
            (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Alpha", "Gold"}));
  EXPECT_EQ(whole.planes[1], std::vector<uint8_t>(35, 255));
  // Index 34 is the last pixel, row 6, column 4: 7 + 5 x 34 = 177.
  EXPECT_EQ(whole.planes[4][34], static_cast<uint8_t>(7 + 5 * 34));
  // One reader serves all window heights, so it must go back to row 0 after reaching the bottom.
  // Windows of 4 rows cover rows 0 to 3 and 4 to 6, which splits Gold's strip of rows 3 to 5.
  PlateSetReader reader(set);
  for (const int32_t rows : {1, 3, 4, 7})
    ExpectStreamedAs(reader, whole, rows);
}

TEST_F(PlateSetReaderTest, APlateDamagedPastItsHeaderFailsWhenItsRowsAreRead) {
  const PlateSet set = WritePlates(
      {{.inkName = "Cyan", .value = 10}, {.inkName = "Gold", .damaged = true, .rowsPerStrip = 2}});
  // Opening succeeds, since the damage lies in Gold's last strip, rows 4 and 5.
  PlateSetReader reader(set);
  std::vector<std::vector<uint8_t>> planes(5, std::vector<uint8_t>(48));
  const std::vector<uint8_t*> targets{planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(),
                                      planes[4].data()};
  // Rows 0 to 3 need only Gold's two sound strips. The next window starts again at row 3 and
  // reaches the damaged strip.
  reader.ReadRows(0, 4, targets);
  EXPECT_EQ(planes[0][0], 10);
  const std::string damaged = Failure([&] { reader.ReadRows(3, 6, targets); });
  EXPECT_TRUE(damaged.starts_with(In("p1(Gold).tif").string() + ": ")) << damaged;
}

}  // namespace
}  // namespace inktrap::render
