// The areas kept from trapping: the image border placements, the user's mask and the values put back.
#include "no_trap_areas.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/image_io_error.h"
#include "io/png_writer.h"

namespace inktrap::cli {
namespace {

// One row: a picture in columns 10 to 19 of 30.
std::string Placed(ImagePlacement placement, int32_t first = 10, int32_t end = 20) {
  PageMask images(30, 0);
  for (int32_t x = first; x < end; ++x)
    images[static_cast<size_t>(x)] = 1;
  // The last argument is the reach of 2 pixels to either side of a border, so a picture in columns
  // 10 to 19 has an inner strip of 10, 11, 18 and 19 and an outer one of 8, 9, 20 and 21.
  const PageMask restore = PlaceImageBorders(images, 30, 1, placement, 2);
  std::string row;
  for (const uint8_t pixel : restore)
    row += pixel != 0 ? '#' : '.';
  return row;
}

TEST(NoTrapAreas, EachPlacementKeepsItsSideOfThePictureBorderFromTrapping) {
  EXPECT_EQ(Placed(ImagePlacement::kSpread), "..........##########..........");
  EXPECT_EQ(Placed(ImagePlacement::kNeutralDensity), "............######............");
  EXPECT_EQ(Placed(ImagePlacement::kNone), "........##############........");
  // Only the inner strip is left open to trapping here; the outer strip is held along with the
  // interior, columns 12 to 17.
  EXPECT_EQ(Placed(ImagePlacement::kChoke), "........##..######..##........");
  // The page's frame is no border: a picture running off it keeps its extent there.
  EXPECT_EQ(Placed(ImagePlacement::kNeutralDensity, 0, 10), "########......................");
}

TEST(NoTrapAreas, MaskedPixelsGetTheirUntrappedValuesBack) {
  host::SeparatedImage before = host::BlankSeparatedImage(4, 1, 5);
  // Spot ink already on the untrapped page, so that putting values back can be told from merely
  // clearing to paper, 255.
  before.planes[4][1] = 0;
  host::SeparatedImage after = before;
  after.planes[0][0] = 10;
  after.planes[0][1] = 10;
  after.planes[4][2] = 10;
  after.planes[1][3] = 10;
  EXPECT_EQ(RestoreUntrapped(before, after, PageMask{1, 1, 1, 0}), 3);
  EXPECT_EQ(after.planes[0][0], 255);
  EXPECT_EQ(after.planes[0][1], 255);
  EXPECT_EQ(after.planes[4][1], 0);
  EXPECT_EQ(after.planes[4][2], 255);
  // The mask is 0 at this pixel, so its trapped value has to survive.
  EXPECT_EQ(after.planes[1][3], 10);
}

TEST(NoTrapAreas, AMaskIsReadAtHalfGreyAndMustBeThePagesSize) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "inktrap-no-trap-mask-test.png";
  host::WritePng({4, 2, 1, {0, 127, 128, 255, 255, 0, 200, 1}}, file);
  // The threshold falls between 127, read as 0, and 128, read as 1; the values run row by row,
  // four to a row.
  EXPECT_EQ(ReadNoTrapMask(file, 4, 2, host::kNoByteLimit), (PageMask{0, 0, 1, 1, 1, 0, 1, 0}));
  try {
    ReadNoTrapMask(file, 5, 2, host::kNoByteLimit);
    ADD_FAILURE() << "a mask of another size was taken";
  } catch (const host::ImageIoError& error) {
    EXPECT_NE(std::string(error.what()).find("the no-trap mask is 4 x 2 pixels but the page is 5 x 2"),
              std::string::npos)
        << error.what();
  }
  // The checks above do not end the test when they fail, so the file is still removed.
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace inktrap::cli
