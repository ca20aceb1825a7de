// The separated TIFF reader on files made with libtiff: pages, ink sets, tags, and damage that libtiff
// itself only warns about.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image_io_fixture.h"
#include "io/tiff_reader.h"

namespace inktrap::host {
namespace {

namespace fs = std::filesystem;

// The planes a raw layout stores, in our convention.
void ExpectPattern(const SeparatedImage& image, const RawTiff& layout) {
  // These checks come before the loops because the loops index the planes by `samples`. A failed
  // ASSERT leaves this helper but not the calling test, which goes on with its next statement.
  ASSERT_EQ(image.width, static_cast<int32_t>(layout.width));
  ASSERT_EQ(image.height, static_cast<int32_t>(layout.height));
  ASSERT_EQ(image.planes.size(), layout.samples);
  // The planes hold the inverse of the stored samples: a stored 200 must come back as 55.
  // `firstPattern` shifts which pattern a plane is compared with, so with 3 the first plane must
  // match pattern 3, and pages of one file can carry different pixels.
  for (uint32_t s = 0; s < layout.samples; ++s)
    for (uint32_t y = 0; y < layout.height; ++y)
      for (uint32_t x = 0; x < layout.width; ++x)
        ASSERT_EQ(image.planes[s][y * layout.width + x], 255 - Stored(x, y, s + layout.firstPattern))
            << x << "," << y << "," << s;
}

TEST_F(ImageIoTest, ReadsEveryPageWithItsOwnInksAndSkipsThumbnails) {
  // The length is passed because a string built from the bare literal would stop at the first NUL
  // and hold just "Cyan".
  const std::string spots = std::string("Cyan\0Magenta\0Yellow\0Black\0Orange\0Green\0", 40);
  // The thumbnail sits between the two pages, so page numbers and directory numbers part after it:
  // reader page 1 is directories[2]. The sizes and sample counts differ, so a page taken from the
  // wrong directory fails in ExpectPattern.
  const RawTiff directories[] = {
      {.width = 21, .height = 9, .samples = 4, .inkNames = std::string("C\0M\0Y\0K\0", 8)},
      {.width = 5, .height = 3, .samples = 4, .subfileType = FILETYPE_REDUCEDIMAGE},
      {.width = 13,
       .height = 17,
       .samples = 6,
       .tile = 16,
       .firstPattern = 3,
       .inkNames = spots,
       .moreTags = [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_PAGENAME, "second"); }},
  };
  const fs::path file = File("pages.tif");
  WriteRawTiffPages(file, directories);
  SeparatedTiffReader reader(file);
  ASSERT_EQ(reader.PageCount(), 2);
  const SeparatedImage first = reader.ReadPage(0);
  ExpectPattern(first, directories[0]);
  EXPECT_EQ(first.inkNames, (std::vector<std::string>{"C", "M", "Y", "K"}));
  EXPECT_EQ(first.metadata.pageName, "");
  const SeparatedImage second = reader.ReadPage(1);
  ExpectPattern(second, directories[2]);
  EXPECT_EQ(second.inkNames,
            (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green"}));
  EXPECT_EQ(second.metadata.pageName, "second");
  // Pages read in any order, and again.
  ExpectPattern(reader.ReadPage(0), directories[0]);
  // Callers count pages from 0 and messages count them from 1, so index 2 is reported as page 3.
  ExpectRefused([&] { reader.ReadPage(2); }, file, "there is no page 3");
  ExpectPattern(ReadSeparatedTiff(file), directories[0]);
  // The messages of a multi-page file say which page is at fault.
  ExpectRefused([&] { SeparatedTiffReader(file, 21 * 9 * 4).ReadPage(1); }, file,
                "pages.tif: page 2: the image's pixel data take");

  const fs::path thumbnails = File("thumbnails.tif");
  // With nothing but a thumbnail in the file, the constructor itself has to refuse; no page is
  // asked for.
  const RawTiff onlyThumbnail[] = {{.subfileType = FILETYPE_REDUCEDIMAGE}};
  WriteRawTiffPages(thumbnails, onlyThumbnail);
  ExpectRefused([&] { SeparatedTiffReader reader(thumbnails); }, thumbnails, "no page");
}

struct InkSetCase {
  const char* name;
  RawTiff layout;
  // Empty when the file is read.
  const char* refusal;
};

TEST_F(ImageIoTest, ReadsMultiInkFilesWithNamesAsProcessInksThenSpots) {
  const std::string names = std::string("PANTONE 185 C\0Cyan\0Magenta\0Black\0Varnish\0", 42);
  const InkSetCase cases[] = {
      {"CMYK", {.inkSet = INKSET_CMYK}, ""},
      {"multi-ink", {.inkSet = INKSET_MULTIINK, .inkNames = names}, ""},
      {"multi-ink planar tiles",
       {.planar = true, .tile = 16, .inkSet = INKSET_MULTIINK, .inkNames = names},
       ""},
      {"multi-ink without names",
       {.inkSet = INKSET_MULTIINK, .inkNames = ""},
       "multi-ink image without ink names"},
      {"other ink set", {.inkSet = 3}, "ink set 3 is neither CMYK nor multi-ink"},
      {"multi-ink of three",
       {.samples = 3, .inkSet = INKSET_MULTIINK, .inkNames = std::string("A\0B\0C\0", 6)},
       "a CMYK image needs at least 4"},
  };
  for (const InkSetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = File("inks.tif");
    WriteRawTiff(file, c.layout);
    // The refusal text also selects the branch. It is wrapped in a string because comparing two
    // `const char*` would compare addresses.
    if (std::string(c.refusal).empty()) {
      const SeparatedImage image = ReadSeparatedTiff(file);
      ExpectPattern(image, c.layout);
      // The names are expected in stored order, with the spot ink first, since the planes are
      // compared in stored order too. For the CMYK case just the pixels are checked.
      if (c.layout.inkSet == INKSET_MULTIINK) {
        EXPECT_EQ(image.inkNames,
                  (std::vector<std::string>{"PANTONE 185 C", "Cyan", "Magenta", "Black", "Varnish"}));
      }
    } else {
      ExpectRefused([&] { ReadSeparatedTiff(file); }, file, c.refusal);
    }
  }
}

// ---- Rows read a window at a time -----------------------------------------------------------------------

// The page's planes put together from windows of `window` rows, each starting `step` rows below the last,
// read top to bottom twice as the streaming trapper reads them; the second pass is the one returned.
std::vector<std::vector<uint8_t>> ReadInWindows(SeparatedTiffReader& reader, int32_t page, int32_t window,
                                                int32_t step) {
  // The header supplies the size and, through its empty planes, the channel count, so the buffers
  // can be laid out before a pixel is decoded.
  const SeparatedImage header = reader.ReadPageHeader(page);
  const size_t width = static_cast<size_t>(header.width);
  std::vector<std::vector<uint8_t>> planes(header.planes.size(),
                                           std::vector<uint8_t>(width * static_cast<size_t>(header.height)));
  std::vector<std::vector<uint8_t>> rows(header.planes.size());
  std::vector<uint8_t*> targets(header.planes.size());
  // The second pass starts again at row 0 after the reader has reached the bottom, and overwrites
  // what the first one stored. A reader that cannot go back to the top therefore shows in the
  // result.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t top = 0; top < header.height; top += step) {
      // The last window is cut at the page's end. With 53 rows, windows of 9 and steps of 2, the
      // tops run 0, 2 and so on to 44, where the bottom is 53. `step` must be positive and no
      // larger than `window`, or the loop would not end or would leave rows out.
      const int32_t bottom = std::min(header.height, top + window);
      for (size_t c = 0; c < rows.size(); ++c) {
        // Stale bytes, so that rows left undecoded show.
        rows[c].assign(width * static_cast<size_t>(bottom - top), 0x5a);
        // The pointers are taken anew for each window, because `assign` may move a buffer when the
        // window grows.
        targets[c] = rows[c].data();
      }
      reader.ReadRows(page, top, bottom, targets);
      // Rows shared by two windows are written twice, and the later window's copy is the one kept.
      for (size_t c = 0; c < rows.size(); ++c)
        std::copy(rows[c].begin(), rows[c].end(),
                  planes[c].begin() + static_cast<std::ptrdiff_t>(top * width));
      // Without this the loop would go on with ever shorter windows inside the last one, such as
      // tops 46 to 52 in the example of 53 rows.
      if (bottom == header.height) break;
    }
  }
  return planes;
}

struct WindowCase {
  const char* name;
  RawTiff layout;
  // Window heights and the steps between their tops.
  std::vector<std::pair<int32_t, int32_t>> windows;
};

TEST_F(ImageIoTest, RowsReadInOverlappingWindowsAreThePagesRows) {
  // On 53 rows, {13, 13} leaves a last window of a single row, {4, 4} falls on the borders of
  // strips of 4 rows, and {60, 60} takes the page at once.
  const std::vector<std::pair<int32_t, int32_t>> small = {{1, 1}, {5, 3}, {4, 4}, {9, 2}, {13, 13}, {60, 60}};
  // Above the rows of a band that a page in one strip is read in as scanlines, so that windows go back into
  // a strip already read past.
  const std::vector<std::pair<int32_t, int32_t>> large = {{333, 296}, {1500, 1400}};
  // A page of 37 x 53 fits neither the strips nor the tiles evenly. In tiles of 16 it takes 3
  // across and 4 down, with 5 columns used in the rightmost and 5 rows in the lowest; strips of 4
  // rows leave one of a single row.
  const WindowCase cases[] = {
      {"strips", {.width = 37, .height = 53, .rowsPerStrip = 4}, small},
      {"strips LZW", {.width = 37, .height = 53, .compression = COMPRESSION_LZW, .rowsPerStrip = 5}, small},
      {"planar strips", {.width = 37, .height = 53, .planar = true, .rowsPerStrip = 3}, small},
      {"tiles Deflate",
       {.width = 37, .height = 53, .compression = COMPRESSION_ADOBE_DEFLATE, .tile = 16},
       small},
      {"planar tiles", {.width = 37, .height = 53, .planar = true, .tile = 16}, small},
      {"one strip LZW",
       {.width = 700, .height = 2500, .compression = COMPRESSION_LZW, .rowsPerStrip = 2500},
       large},
      {"planar one strip LZW",
       {.width = 700, .height = 2500, .compression = COMPRESSION_LZW, .planar = true, .rowsPerStrip = 2500},
       large},
  };
  for (const WindowCase& c : cases) {
    const fs::path file = File("page.tif");
    WriteRawTiff(file, c.layout);
    SeparatedTiffReader reader(file);
    // The page read whole is first checked against the pattern, so it can serve as the reference
    // for the windows. Both kinds of read go through the same reader.
    const SeparatedImage page = reader.ReadPage(0);
    ExpectPattern(page, c.layout);
    for (const auto& [window, step] : c.windows) {
      SCOPED_TRACE(std::string(c.name) + ", windows of " + std::to_string(window) + " every " +
                   std::to_string(step));
      // Comparing inside EXPECT_TRUE keeps the plane bytes out of the failure message; the trace
      // above names the case.
      EXPECT_TRUE(ReadInWindows(reader, 0, window, step) == page.planes);
    }
  }
}

TEST_F(ImageIoTest, APageAboveTheByteLimitIsReadRowsAtATime) {
  const RawTiff directories[] = {{.width = 21, .height = 9}, {.width = 40, .height = 30, .tile = 16}};
  const fs::path file = File("pages.tif");
  WriteRawTiffPages(file, directories);
  // 100 bytes is below both pages, which hold 21 x 9 x 5 = 945 and 40 x 30 x 5 = 6000, and even
  // below one row of the first (105). The windows must be read all the same, so the limit binds
  // whole-page reads, not rows.
  SeparatedTiffReader limited(file, 100);
  SeparatedTiffReader whole(file);
  // The refusal must leave the reader usable, as the loop below goes on with the same object and
  // starts with the page just refused.
  ExpectRefused([&] { limited.ReadPage(1); }, file, "page 2: the image's pixel data take");
  for (const int32_t page : {1, 0}) {
    SCOPED_TRACE(page);
    const SeparatedImage header = limited.ReadPageHeader(page);
    SeparatedImage expected = whole.ReadPage(page);
    EXPECT_EQ(header.width, expected.width);
    EXPECT_EQ(header.height, expected.height);
    EXPECT_EQ(header.inkNames, expected.inkNames);
    EXPECT_EQ(header.xResolution, expected.xResolution);
    EXPECT_EQ(header.resolutionUnit, expected.resolutionUnit);
    // A header has one empty plane per channel: the count is known, the pixels are not there.
    EXPECT_EQ(header.planes, std::vector<std::vector<uint8_t>>(5));
    // Pages taken in turn, each from where it was left.
    EXPECT_TRUE(ReadInWindows(limited, page, 7, 5) == expected.planes);
  }
  // One row of the first page serves as the target for all planes, as these calls must be refused.
  // Rows 8 to 10 would need 42 bytes where there are 21, so the range has to be checked before
  // anything is written.
  std::vector<uint8_t> row(21);
  const std::vector<uint8_t*> short1(4, row.data());
  ExpectRefused([&] { limited.ReadRows(0, 0, 1, short1); }, file, "4 planes for a page of 5 channels");
  const std::vector<uint8_t*> planes(5, row.data());
  ExpectRefused([&] { limited.ReadRows(0, 8, 10, planes); }, file, "no rows 8 to 10 in a page of 9");
  ExpectRefused([&] { limited.ReadPageHeader(2); }, file, "there is no page 3");
}

// ---- Damage ----------------------------------------------------------------------------------------------

uint32_t Long(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value = 0;
  // The bytes are taken in the host's order, so the file must be stored in that order as well.
  // `memcpy` allows positions that are not aligned, and `at` must leave 4 bytes before the end.
  std::memcpy(&value, &bytes[at], 4);
  return value;
}

// Overwrites in place, so that no other offset in the file shifts.
void SetLong(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  std::memcpy(&bytes[at], &value, 4);
}

// Gives the entry for `tag` in `directory` `count` values instead of the ones it has.
std::function<void(std::vector<uint8_t>&)> ShortenTable(uint16_t tag, uint32_t count,
                                                        uint32_t directory = 0) {
  // An entry is 12 bytes: tag, type, a count at +4 and a value or offset at +8. Lowering the count
  // hides the table's tail while its data stay in the file. The arguments are captured by value
  // because the edit runs after this function has returned.
  return [=](std::vector<uint8_t>& bytes) { SetLong(bytes, FindEntry(bytes, tag, directory) + 4, count); };
}

// Sets the second offset of the table for `tag` to 0.
std::function<void(std::vector<uint8_t>&)> ZeroSecondOffset(uint16_t tag) {
  return [=](std::vector<uint8_t>& bytes) {
    const size_t entry = FindEntry(bytes, tag);
    // With more than two values the table cannot fit in the entry's 4-byte field, so the field at
    // +8 is an offset to it. The second value then lies 4 bytes into the table.
    ASSERT_GT(Long(bytes, entry + 4), 2u);
    SetLong(bytes, Long(bytes, entry + 8) + 4, 0);
  };
}

struct DamagedFileCase {
  const char* name;
  std::vector<RawTiff> directories;
  std::function<void(std::vector<uint8_t>&)> damage;
  const char* reason;
};

TEST_F(ImageIoTest, RefusesPagesWhosePixelTablesOrTagsAreDamaged) {
  const RawTiff strips{.width = 16, .height = 16};
  // 32 x 32 in tiles of 16 makes 4 tiles, so a table of 3 is one short.
  const RawTiff tiles{.width = 32, .height = 32, .tile = 16};
  const DamagedFileCase cases[] = {
      {"strip offsets short", {strips}, ShortenTable(TIFFTAG_STRIPOFFSETS, 2), "StripOffsets"},
      {"strip byte counts short", {strips}, ShortenTable(TIFFTAG_STRIPBYTECOUNTS, 2), "StripByteCounts"},
      {"tile offsets short", {tiles}, ShortenTable(TIFFTAG_TILEOFFSETS, 3), "TileOffsets"},
      {"tile byte counts short", {tiles}, ShortenTable(TIFFTAG_TILEBYTECOUNTS, 3), "TileByteCounts"},
      {"strip offset of 0", {strips}, ZeroSecondOffset(TIFFTAG_STRIPOFFSETS), "strip 1 is missing"},
      {"tile offset of 0", {tiles}, ZeroSecondOffset(TIFFTAG_TILEOFFSETS), "tile 1 is missing"},
      {"cut by its last byte, the ink names' last",
       {strips},
       [](std::vector<uint8_t>& bytes) {
         const size_t names = FindEntry(bytes, TIFFTAG_INKNAMES);
         // Offset plus count must equal the file size; otherwise the byte dropped would belong to
         // something other than the ink names.
         ASSERT_EQ(Long(bytes, names + 8) + Long(bytes, names + 4), bytes.size());
         bytes.pop_back();
       },
       "InkNames"},
      {"second page's directory past the end",
       {strips, strips},
       [](std::vector<uint8_t>& bytes) {
         // The header holds the first directory's offset at byte 4. A directory is a 2-byte entry
         // count, 12 bytes per entry and then the next directory's offset: with 10 entries that
         // link is at first + 122. It is pointed 100 bytes past the end.
         const size_t first = Long(bytes, 4);
         const size_t entries = bytes[first] | bytes[first + 1] << 8;
         SetLong(bytes, first + 2 + 12 * entries, static_cast<uint32_t>(bytes.size() + 100));
       },
       "directory 2 cannot be read"},
      {"second page's strips short",
       {strips, strips},
       ShortenTable(TIFFTAG_STRIPOFFSETS, 2, 1),
       "page 2: the file is damaged"},
  };
  for (const DamagedFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = File("damaged.tif");
    WriteRawTiffPages(file, c.directories);
    std::vector<uint8_t> bytes = ReadBytes(file);
    c.damage(bytes);
    WriteBytes(file, bytes);
    // Reading the header alone must find the same damage as reading the pixels, so a caller that
    // streams rows learns of it before the first row.
    for (const bool header : {false, true}) {
      ExpectRefused(
          [&] {
            // The reader is built inside the refused call because some damage can show on opening
            // and some when a page is read. In the cases of two pages the loop reaches the second
            // after the first has been read.
            SeparatedTiffReader reader(file);
            for (int32_t page = 0; page < reader.PageCount(); ++page) {
              if (header)
                reader.ReadPageHeader(page);
              else
                reader.ReadPage(page);
            }
          },
          file, c.reason);
    }
  }
}

// A strip that does not decode is refused, whichever thread decodes it.
TEST_F(ImageIoTest, RefusesAStripThatDoesNotDecode) {
  const fs::path file = File("garbled.tif");
  WriteRawTiff(file, {.width = 40, .height = 90, .compression = COMPRESSION_LZW, .rowsPerStrip = 1});
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  // With one row to a strip, strip 77 is row 77. libtiff gives its place in the file, and the
  // handle is closed before the file is rewritten.
  const uint64_t offset = TIFFGetStrileOffset(tif, 77);
  const uint64_t bytes = TIFFGetStrileByteCount(tif, 77);
  TIFFClose(tif);
  std::vector<uint8_t> data = ReadBytes(file);
  // The strip keeps its offset and length, so the tables remain sound and the decoder is what
  // fails.
  std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(offset), bytes, 0xff);
  WriteBytes(file, data);
  ExpectRefused([&] { ReadSeparatedTiff(file); }, file, "cannot read strip 77");
  // Rows read a window at a time are refused when a window reaches the strip, not before.
  SeparatedTiffReader reader(file);
  std::vector<std::vector<uint8_t>> rows(5, std::vector<uint8_t>(40 * 10));
  const std::vector<uint8_t*> planes = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                        rows[4].data()};
  // Rows 0 to 69 come from intact strips and must be read without a refusal; the window from 70 to
  // 80 is the first to take in row 77.
  for (int32_t top = 0; top < 70; top += 10)
    reader.ReadRows(0, top, top + 10, planes);
  ExpectRefused([&] { reader.ReadRows(0, 70, 80, planes); }, file, "cannot read strip 77");
}

}  // namespace
}  // namespace inktrap::host
