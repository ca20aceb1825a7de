// The separated TIFF writer: pages, the tags it keeps, every compression, the trapped mark, refusals.
#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "image_io_fixture.h"
#include "io/atomic_file.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"
#include "io/xmp_packet.h"

namespace inktrap::host {
namespace {

namespace fs = std::filesystem;

// The result has no terminating NUL, which matters because the packets made with it are compared
// by exact content.
std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// EXPECT rather than ASSERT, so one run reports each field that differs. Of the metadata just the
// page name and the XMP packet are compared; the other descriptive tags have a test of their own.
void ExpectSamePage(const SeparatedImage& back, const SeparatedImage& page) {
  EXPECT_EQ(back.width, page.width);
  EXPECT_EQ(back.height, page.height);
  EXPECT_TRUE(back.planes == page.planes);
  EXPECT_EQ(back.inkNames, page.inkNames);
  EXPECT_EQ(back.xResolution, page.xResolution);
  EXPECT_EQ(back.yResolution, page.yResolution);
  EXPECT_EQ(back.resolutionUnit, page.resolutionUnit);
  EXPECT_EQ(back.iccProfile, page.iccProfile);
  EXPECT_EQ(back.metadata.pageName, page.metadata.pageName);
  EXPECT_EQ(back.metadata.xmp, page.metadata.xmp);
}

// Opens `file` with libtiff for a look at what our writer stored.
class StoredTiff {
 public:
  // The handle is null when libtiff cannot open the file, so callers test `get()` before relying
  // on it. The object closes the handle, and what `get()` returned ends with it.
  explicit StoredTiff(const fs::path& file) : tif_(TIFFOpen(file.c_str(), "r")) {}
  ~StoredTiff() {
    if (tif_ != nullptr) TIFFClose(tif_);
  }
  TIFF* get() const { return tif_; }

  // The value of an ASCII tag, or "(none)".
  std::string Text(ttag_t tag) const {
    const char* value = nullptr;
    // The pointer libtiff hands out belongs to the open file, so the text is copied into the
    // returned string. A tag that is absent and a tag without a value give the same "(none)".
    return TIFFGetField(tif_, tag, &value) == 1 && value != nullptr ? value : "(none)";
  }

 private:
  TIFF* tif_;
};

TEST_F(ImageIoTest, WriterAppendsNumberedPagesEachWithItsOwnInksAndTags) {
  std::vector<SeparatedImage> pages;
  pages.push_back(PatternImage(37, 23));
  pages.push_back(BlankSeparatedImage(10, 7, 4));
  // One changed sample tells this page from a blank one.
  pages.back().planes[2][5] = 0;
  pages.back().xResolution = pages.back().yResolution = 300;
  pages.back().metadata.pageName = "page 2";
  pages.push_back(PatternImage(5, 40));
  // PatternImage makes six channels; dropping one leaves five, to match the five names given next.
  // The three pages thus have 6, 4 and 5 channels.
  pages.back().planes.pop_back();
  pages.back().inkNames = {"C", "M", "Y", "K", "Silver"};
  pages.back().metadata.xmp = Bytes("<x/>");
  const fs::path target = File("document.tif");
  {
    // The writer works on the descriptor that AtomicFile owns, so the file is declared first and
    // outlives it. `Finish` has to come before `Commit`, and the block closes both before the
    // target is opened again by name.
    AtomicFile file(target);
    SeparatedTiffWriter writer(target, file.Descriptor(), {.compression = TiffCompression::kDeflate}, 0);
    for (int32_t i = 0; i < 3; ++i)
      writer.AddPage(pages[i], i, 3);
    writer.Finish();
    file.Commit();
  }
  SeparatedTiffReader reader(target);
  ASSERT_EQ(reader.PageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ExpectSamePage(reader.ReadPage(i), pages[i]);
  }
  const StoredTiff stored(target);
  ASSERT_NE(stored.get(), nullptr);
  // The last constructor argument was 0 here, which must give a classic TIFF; the value of 3 GiB
  // further down must give a BigTIFF.
  EXPECT_FALSE(TIFFIsBigTIFF(stored.get()));
  for (uint16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(TIFFSetDirectory(stored.get(), i), 1);
    uint32_t subfileType = 0;
    uint16_t number = 0, count = 0;
    EXPECT_EQ(TIFFGetField(stored.get(), TIFFTAG_SUBFILETYPE, &subfileType), 1);
    EXPECT_EQ(subfileType, FILETYPE_PAGE);
    // PageNumber holds two values, the page counted from 0 and the number of pages, so libtiff
    // needs two pointers for it.
    ASSERT_EQ(TIFFGetField(stored.get(), TIFFTAG_PAGENUMBER, &number, &count), 1);
    EXPECT_EQ(number, i);
    EXPECT_EQ(count, 3);
  }

  // One page is no document: no page number. A large document is a BigTIFF even when the pages are small.
  const fs::path single = File("single.tif");
  WriteSeparatedTiff(pages[1], single);
  uint16_t number = 0, count = 0;
  // TIFFGetField returns 0 for a tag that is not set. The temporary StoredTiff lives until the
  // whole expression has been evaluated, so the handle is still open during the call.
  EXPECT_EQ(TIFFGetField(StoredTiff(single).get(), TIFFTAG_PAGENUMBER, &number, &count), 0);
  const fs::path big = File("big.tif");
  {
    AtomicFile file(big);
    // The page itself is 10 x 7 x 4 = 280 bytes, so nothing but this size can bring about the
    // BigTIFF.
    SeparatedTiffWriter writer(big, file.Descriptor(), {}, uint64_t{3} << 30);
    writer.AddPage(pages[1], 0, 1);
    writer.Finish();
    file.Commit();
  }
  EXPECT_TRUE(TIFFIsBigTIFF(StoredTiff(big).get()));
  ExpectSamePage(ReadSeparatedTiff(big), pages[1]);
}

struct KeptTagCase {
  ttag_t tag;
  const char* value;
};

TEST_F(ImageIoTest, KeepsTheDescriptiveTagsFromInputToOutputAndWritesItsOwnSoftware) {
  const KeptTagCase cases[] = {
      {TIFFTAG_ARTIST, "A. Artist"},
      {TIFFTAG_COPYRIGHT, "(c) 2026 Studio"},
      {TIFFTAG_DATETIME, "2026:05:06 07:08:09"},
      {TIFFTAG_DOCUMENTNAME, "catalogue.pdf"},
      {TIFFTAG_IMAGEDESCRIPTION, "spring catalogue, page 12"},
      {TIFFTAG_PAGENAME, "12"},
  };
  const std::vector<uint8_t> xmp = Bytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  // 200 equal bytes are no real ICC profile, so the test passes only if the bytes are carried over
  // as they are.
  const std::vector<uint8_t> profile(200, 7);
  const fs::path input = File("input.tif");
  WriteRawTiff(input, {.moreTags = [&](TIFF* tif) {
                 for (const KeptTagCase& c : cases)
                   TIFFSetField(tif, c.tag, c.value);
                 TIFFSetField(tif, TIFFTAG_SOFTWARE, "Other tool");
                 // TIFFSetField takes variable arguments and reads the count of these tags as 32
                 // bits, hence the casts from `size_t`.
                 TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
                 TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
               }});
  for (const std::string software : {"inktrap 9.9", ""}) {
    SCOPED_TRACE(software);
    const fs::path output = File("output.tif");
    WriteSeparatedTiff(ReadSeparatedTiff(input), output, {.software = software});
    const StoredTiff stored(output);
    ASSERT_NE(stored.get(), nullptr);
    for (const KeptTagCase& c : cases)
      EXPECT_EQ(stored.Text(c.tag), c.value) << c.tag;
    // The input's "Other tool" must not survive in either round: the output has the name given in
    // the options, or no Software tag when that is empty.
    EXPECT_EQ(stored.Text(TIFFTAG_SOFTWARE), software.empty() ? "(none)" : software);
    uint32_t bytes = 0;
    const uint8_t* data = nullptr;
    // `data` points into memory of the open TIFF, so it is compared while `stored` is alive, and
    // both variables are then reused for the profile.
    ASSERT_EQ(TIFFGetField(stored.get(), TIFFTAG_XMLPACKET, &bytes, &data), 1);
    EXPECT_EQ(std::vector<uint8_t>(data, data + bytes), xmp);
    ASSERT_EQ(TIFFGetField(stored.get(), TIFFTAG_ICCPROFILE, &bytes, &data), 1);
    EXPECT_EQ(std::vector<uint8_t>(data, data + bytes), profile);
    float xResolution = 0;
    uint16_t unit = 0;
    // The results of these two calls are not tested, but the variables start at 0, so a missing
    // tag fails the comparisons below. The values expected come from the input the fixture wrote,
    // as this test sets no resolution.
    TIFFGetField(stored.get(), TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(stored.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    EXPECT_EQ(xResolution, 2400);
    EXPECT_EQ(unit, RESUNIT_CENTIMETER);
  }
}

struct CompressionCase {
  TiffCompression compression;
  uint16_t tag;
  // 0 for no Predictor tag.
  uint16_t predictor;
};

TEST_F(ImageIoTest, EveryCompressionRoundTripsInEveryLayout) {
  const CompressionCase compressions[] = {
      {TiffCompression::kNone, COMPRESSION_NONE, 0},
      {TiffCompression::kPackBits, COMPRESSION_PACKBITS, 0},
      {TiffCompression::kLzw, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
      {TiffCompression::kDeflate, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
      {TiffCompression::kZstd, COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL},
  };
  // Strips of a row or three outnumber the threads that compress them.
  const TiffWriteOptions layouts[] = {{},
                                      {.planar = true},
                                      {.stripRows = 1},
                                      {.planar = true, .stripRows = 3},
                                      {.tileSize = 16},
                                      {.planar = true, .tileSize = 32}};
  // 45 x 38 is a multiple of neither tile size nor of 3 rows, so each layout but the single-row
  // strips ends in partly filled chunks. In planar strips of 3 rows it makes 13 strips for each of
  // 6 planes, 78 in all.
  SeparatedImage page = PatternImage(45, 38);
  page.metadata.pageName = "p";
  for (const CompressionCase& c : compressions) {
    // The options are copied, not referenced, because the compression is filled in for each round.
    for (TiffWriteOptions options : layouts) {
      SCOPED_TRACE(std::to_string(c.tag) + (options.planar ? " planar" : "") +
                   (options.tileSize > 0 ? " tiles" : ""));
      options.compression = c.compression;
      const fs::path file = File("page.tif");
      WriteSeparatedTiff(page, file, options);
      ExpectSamePage(ReadSeparatedTiff(file), page);
      const StoredTiff stored(file);
      // The predictor starts at 0 and stays so when libtiff knows no such tag for the compression,
      // which is what the table expects for no compression and PackBits.
      uint16_t compression = 0, predictor = 0;
      TIFFGetField(stored.get(), TIFFTAG_COMPRESSION, &compression);
      TIFFGetField(stored.get(), TIFFTAG_PREDICTOR, &predictor);
      EXPECT_EQ(compression, c.tag);
      EXPECT_EQ(predictor, c.predictor);
    }
  }
}

// What libtiff itself stores for `pixels` (a chunk's samples, interleaved) as the only strip of a TIFF of
// its own, made beside `file`.
std::vector<uint8_t> LibtiffStrip(const fs::path& file, const std::vector<uint8_t>& pixels, uint32_t width,
                                  uint32_t rows, uint16_t samples, uint16_t compression, uint16_t predictor) {
  // The scratch file has a fixed name and is overwritten by each call, so its content holds just
  // until the next one.
  const fs::path scratch = file.parent_path() / "libtiff.tif";
  TIFF* out = TIFFOpen(scratch.c_str(), "w");
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, samples);
  // A planar chunk has one sample per pixel and is stored as a grey image; an interleaved one
  // keeps its samples together, because the predictor takes differences between samples of the
  // same channel.
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, samples > 1 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
  // The predictor must be set after the compression, since libtiff accepts the tag only once a
  // codec that has it is chosen.
  if (predictor != 0) TIFFSetField(out, TIFFTAG_PREDICTOR, predictor);
  // libtiff asks for a buffer that is not const, so it gets a copy and the caller's pixels stay as
  // they were.
  std::vector<uint8_t> copy = pixels;
  EXPECT_GT(TIFFWriteEncodedStrip(out, 0, copy.data(), static_cast<tmsize_t>(copy.size())), 0);
  // Closing writes the directory and the strip table, without which the file could not be opened
  // again to fetch the strip.
  TIFFClose(out);
  TIFF* in = TIFFOpen(scratch.c_str(), "r");
  std::vector<uint8_t> raw(TIFFGetStrileByteCount(in, 0));
  // The raw read returns the bytes as stored, without decoding, which is what the caller compares.
  TIFFReadRawStrip(in, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(in);
  return raw;
}

// Compressed on several threads, every strip and tile is stored as libtiff would store it on its own, in
// libtiff's numbering, pages of odd sizes one after another in one file.
TEST_F(ImageIoTest, ParallelChunksAreTheBytesLibtiffWritesInOrder) {
  // The middle page is cut to four channels, planes and names together, since the writer refuses a
  // count of names that differs from the planes. The 1 x 1 page makes a strip or tile that is
  // almost empty.
  std::vector<SeparatedImage> pages = {PatternImage(37, 53), PatternImage(61, 7), PatternImage(1, 1)};
  pages[1].planes.resize(4);
  pages[1].inkNames.resize(4);
  const TiffWriteOptions layouts[] = {{.stripRows = 2}, {.planar = true, .stripRows = 4}, {.tileSize = 16}};
  const CompressionCase compressions[] = {
      {TiffCompression::kPackBits, COMPRESSION_PACKBITS, 0},
      {TiffCompression::kLzw, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
      {TiffCompression::kDeflate, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
      {TiffCompression::kZstd, COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL},
  };
  for (const CompressionCase& c : compressions) {
    for (TiffWriteOptions options : layouts) {
      SCOPED_TRACE(std::to_string(c.tag) + (options.planar ? " planar" : "") +
                   (options.tileSize > 0 ? " tiles" : ""));
      options.compression = c.compression;
      const fs::path target = File("document.tif");
      {
        AtomicFile file(target);
        SeparatedTiffWriter writer(target, file.Descriptor(), options, 0);
        for (int32_t i = 0; i < 3; ++i)
          writer.AddPage(pages[i], i, 3);
        writer.Finish();
        file.Commit();
      }
      SeparatedTiffReader reader(target);
      ASSERT_EQ(reader.PageCount(), 3);
      const StoredTiff stored(target);
      for (uint16_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        // Pixels are checked first: the comparison of bytes below decodes each chunk from the same
        // file and so could not notice chunks stored in the wrong order.
        ExpectSamePage(reader.ReadPage(page), pages[page]);
        TIFF* tif = stored.get();
        ASSERT_EQ(TIFFSetDirectory(tif, page), 1);
        const bool tiled = TIFFIsTiled(tif);
        ASSERT_EQ(tiled, options.tileSize > 0);
        // A planar chunk holds one plane's samples and an interleaved one those of all channels,
        // so the row size differs between the layouts.
        const uint16_t samples = options.planar ? 1 : static_cast<uint16_t>(pages[page].planes.size());
        // For planar pages libtiff counts the chunks of all planes: 53 rows in strips of 4 are 14
        // strips, times 6 planes is 84.
        const uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        const tmsize_t chunkBytes = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
        uint32_t width = static_cast<uint32_t>(pages[page].width), rowsPerStrip = 0;
        TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        for (uint32_t i = 0; i < chunks; ++i) {
          std::vector<uint8_t> pixels(static_cast<size_t>(chunkBytes));
          const tmsize_t decoded = tiled ? TIFFReadEncodedTile(tif, i, pixels.data(), chunkBytes)
                                         : TIFFReadEncodedStrip(tif, i, pixels.data(), chunkBytes);
          ASSERT_GT(decoded, 0) << i;
          // A last strip may be shorter than `chunkBytes`. Page one in strips of 2 rows ends in a
          // strip of one row, which decodes to 37 x 6 = 222 bytes; the buffer is cut to that, or
          // stale zeros would be compressed along with it.
          pixels.resize(static_cast<size_t>(decoded));
          const uint32_t chunkWidth = tiled ? options.tileSize : width;
          // The row count follows from the bytes decoded: 222 / (37 x 6) = 1 for that last strip,
          // and 1536 / (16 x 6) = 16 for a full tile of six channels.
          const auto rows = static_cast<uint32_t>(pixels.size() / (size_t{chunkWidth} * samples));
          std::vector<uint8_t> raw(TIFFGetStrileByteCount(tif, i));
          ASSERT_EQ(tiled ? TIFFReadRawTile(tif, i, raw.data(), static_cast<tmsize_t>(raw.size()))
                          : TIFFReadRawStrip(tif, i, raw.data(), static_cast<tmsize_t>(raw.size())),
                    static_cast<tmsize_t>(raw.size()));
          // libtiff packs the decoded samples once more in a file of their own. Equal bytes show
          // that the writer uses the same codec settings, and that no chunk depends on the one
          // before it.
          EXPECT_EQ(raw, LibtiffStrip(target, pixels, chunkWidth, rows, samples, c.tag, c.predictor)) << i;
        }
      }
    }
  }
}

// Hands `add` the rows of `plane(c)` for every channel in chunks of the sizes in `cuts`, taken in turn.
void AddInChunks(int32_t width, int32_t height, size_t channels,
                 const std::function<const uint8_t*(size_t channel)>& plane, const std::vector<int32_t>& cuts,
                 const std::function<void(std::span<const uint8_t* const>, int32_t)>& add) {
  std::vector<const uint8_t*> rows(channels);
  for (int32_t top = 0, k = 0; top < height; ++k) {
    // The cuts are used in turn and the last is clipped to the rows left. With {2, 5, 3} and 53
    // rows, five rounds make 50 rows, then come 2 and 1. `cuts` needs at least one entry, and its
    // entries must be positive, for `top` to reach the end.
    const int32_t count = std::min(height - top, cuts[static_cast<size_t>(k) % cuts.size()]);
    for (size_t c = 0; c < channels; ++c)
      rows[c] = plane(c) + static_cast<size_t>(top) * static_cast<size_t>(width);
    // `rows` has one pointer per channel to the chunk's first row, with the rows of a plane lying
    // one after another without padding. The array is reused for the next chunk, so `add` may use
    // it just during the call.
    add(rows, count);
    top += count;
  }
}

// The page without its pixels, as a streaming caller has it.
SeparatedImage Header(const SeparatedImage& page) {
  SeparatedImage header = page;
  // The planes are emptied but not removed, because their number is how the writer learns the
  // channel count.
  for (std::vector<uint8_t>& plane : header.planes)
    plane.clear();
  return header;
}

TEST_F(ImageIoTest, RowsStreamedInAnyCutsWriteTheFileAddPageWrites) {
  const TiffCompression compressions[] = {TiffCompression::kNone, TiffCompression::kPackBits,
                                          TiffCompression::kLzw, TiffCompression::kDeflate,
                                          TiffCompression::kZstd};
  const TiffWriteOptions layouts[] = {{},
                                      {.stripRows = 3},
                                      {.tileSize = 16},
                                      {.planar = true, .stripRows = 4},
                                      {.planar = true, .tileSize = 16}};
  // Single rows, odd cuts that end inside strips and tiles, and a cut of several strips.
  const std::vector<int32_t> cuts[] = {{1}, {2, 5, 3}, {17}, {7, 40}};
  // The second page, 19 x 7, is lower than a tile and lower than the cut of 17, so one clipped cut
  // can bring it whole.
  const std::vector<SeparatedImage> pages = {PatternImage(45, 53), PatternImage(19, 7)};
  for (const TiffCompression compression : compressions) {
    for (TiffWriteOptions options : layouts) {
      options.compression = compression;
      const fs::path whole = File("whole.tif");
      {
        AtomicFile file(whole);
        SeparatedTiffWriter writer(whole, file.Descriptor(), options, 0);
        for (int32_t i = 0; i < 2; ++i)
          writer.AddPage(pages[i], i, 2);
        writer.Finish();
        file.Commit();
      }
      const fs::path plate = File("plate.tif");
      {
        AtomicFile file(plate);
        // The plate written in one call from channel 4 is the reference for the streamed plates
        // below, as `whole.tif` is for the streamed pages.
        WritePlateTiff(pages[0], 4, plate, file.Descriptor(), options);
        file.Commit();
      }
      for (const std::vector<int32_t>& cut : cuts) {
        SCOPED_TRACE(std::to_string(static_cast<int>(compression)) + (options.planar ? " planar" : "") +
                     (options.tileSize > 0 ? " tiles" : "") + ", cuts of " + std::to_string(cut.front()));
        const fs::path streamed = File("streamed.tif");
        {
          AtomicFile file(streamed);
          SeparatedTiffWriter writer(streamed, file.Descriptor(), options, 0);
          for (int32_t i = 0; i < 2; ++i) {
            const SeparatedImage& page = pages[static_cast<size_t>(i)];
            // Each page goes through BeginPage, AddRows until its height is reached, and EndPage;
            // `Finish` follows the last page.
            writer.BeginPage(Header(page), i, 2);
            AddInChunks(
                page.width, page.height, page.planes.size(), [&](size_t c) { return page.planes[c].data(); },
                cut,
                [&](std::span<const uint8_t* const> rows, int32_t count) { writer.AddRows(rows, count); });
            writer.EndPage();
          }
          writer.Finish();
          file.Commit();
        }
        // A planar page's strips come row after row instead of plane after plane.
        if (options.planar) {
          SeparatedTiffReader reader(streamed);
          for (int32_t i = 0; i < 2; ++i)
            ExpectSamePage(reader.ReadPage(i), pages[static_cast<size_t>(i)]);
        } else {
          // Interleaved chunks are filled in the same order however the rows are cut, so the whole
          // file has to match, directories and tags included.
          EXPECT_TRUE(ReadBytes(streamed) == ReadBytes(whole));
        }
        const fs::path streamedPlate = File("streamed plate.tif");
        {
          AtomicFile file(streamedPlate);
          // The plate writer gets the header of the full image with the channel's number, but then
          // takes rows of that one plane, which is why one channel is passed to AddInChunks and
          // `rows[0]` handed on.
          PlateTiffWriter writer(Header(pages[0]), 4, streamedPlate, file.Descriptor(), options);
          AddInChunks(
              pages[0].width, pages[0].height, 1, [&](size_t) { return pages[0].planes[4].data(); }, cut,
              [&](std::span<const uint8_t* const> rows, int32_t count) { writer.AddRows(rows[0], count); });
          writer.Finish();
          file.Commit();
        }
        // With a single plane there is no order of planes to differ in, so plates must match byte
        // for byte in the planar layouts too.
        EXPECT_TRUE(ReadBytes(streamedPlate) == ReadBytes(plate));
      }
    }
  }
}

TEST_F(ImageIoTest, AStreamedPageMustGetEveryRowOnce) {
  const SeparatedImage page = PatternImage(9, 11);
  // The pointers stay at the top of the planes for each call below, as this test is about the
  // count of rows and not their content.
  std::vector<const uint8_t*> rows;
  for (const std::vector<uint8_t>& plane : page.planes)
    rows.push_back(plane.data());
  const fs::path target = File("out.tif");
  AtomicFile file(target);
  SeparatedTiffWriter writer(target, file.Descriptor(), {.stripRows = 4}, 0);
  writer.BeginPage(Header(page), 0, 1);
  writer.AddRows(rows, 6);
  // 6 of 11 rows are in, so 5 are left. The refused call must leave the count alone: the 4 rows
  // added later have to bring it to 10, as the message of `EndPage` shows.
  ExpectRefused([&] { writer.AddRows(rows, 6); }, target, "6 rows more than the 5 left");
  // The span covers 5 of the 6 pointers. One row would still fit, so the number of planes is the
  // one thing wrong here.
  ExpectRefused([&] { writer.AddRows({rows.data(), 5}, 1); }, target, "5 planes for an image of 6 channels");
  ExpectRefused([&] { writer.BeginPage(Header(page), 0, 1); }, target, "the page begun is not ended");
  // `Finish` must not close a file with a page still open, and after this refusal the page must go
  // on taking rows.
  ExpectRefused([&] { writer.Finish(); }, target, "the page begun is not ended");
  writer.AddRows(rows, 4);
  ExpectRefused([&] { writer.EndPage(); }, target, "only 10 of the image's 11 rows were added");

  const fs::path plate = File("plate.tif");
  AtomicFile plateFile(plate);
  PlateTiffWriter plateWriter(Header(page), 0, plate, plateFile.Descriptor(), {});
  plateWriter.AddRows(rows[0], 3);
  // A plate has no EndPage, so its `Finish` is where missing rows are noticed.
  ExpectRefused([&] { plateWriter.Finish(); }, plate, "only 3 of the image's 11 rows were added");
}

TEST_F(ImageIoTest, MarkTrappedMarksThePacketOfEveryPageAndPlate) {
  const std::vector<uint8_t> packets[] = {
      {},
      Bytes("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
            "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" pdf:Trapped=\"False\"/></rdf:RDF></x:xmpmeta>"),
  };
  for (const std::vector<uint8_t>& packet : packets) {
    SCOPED_TRACE(packet.size());
    SeparatedImage page = PatternImage(8, 8);
    page.metadata.xmp = packet;
    // The expectation comes from the function in xmp_packet.h, so this test shows that the writers
    // apply it, not what it makes of a packet.
    const std::vector<uint8_t> marked = MarkXmpTrapped(packet);
    const fs::path file = File("page.tif");
    // Both rounds write the same file. Without the mark the packet must come back unchanged, which
    // for the first case means that none is added.
    for (const bool mark : {true, false}) {
      WriteSeparatedTiff(page, file, {.markTrapped = mark});
      EXPECT_EQ(ReadSeparatedTiff(file).metadata.xmp, mark ? marked : packet);
    }
    const fs::path plate = File("plate.tif");
    AtomicFile target(plate);
    // Plates take the mark through the same option, and the target must be committed before it can
    // be read under its name.
    WritePlateTiff(page, 4, plate, target.Descriptor(), {.markTrapped = true});
    target.Commit();
    EXPECT_EQ(ReadPlateTiff(plate).metadata.xmp, marked);
  }
}

struct WriteRefusalCase {
  const char* name;
  // Changes a valid page and default options into something the writer must refuse; each case gets
  // fresh ones, so changes do not add up.
  std::function<void(SeparatedImage&, TiffWriteOptions&)> change;
  const char* reason;
};

TEST_F(ImageIoTest, WriterRefusesWhatATiffCannotHoldAndLeavesNoFile) {
  const WriteRefusalCase cases[] = {
      {"NUL in a tag",
       [](SeparatedImage& page, TiffWriteOptions&) { page.metadata.artist = std::string("a\0b", 3); },
       "the artist contains a NUL byte"},
      {"NUL in an ink name",
       [](SeparatedImage& page, TiffWriteOptions&) { page.inkNames[4] = std::string("\0", 1); },
       "an ink name contains a NUL byte"},
      {"three channels",
       [](SeparatedImage& page, TiffWriteOptions&) {
         // The names are cleared with the planes so that the refusal is about the three channels
         // and not about a count of names that does not match.
         page.planes.resize(3);
         page.inkNames.clear();
       },
       "3 channels"},
      {"odd tiles", [](SeparatedImage&, TiffWriteOptions& options) { options.tileSize = 24; },
       "the tile size must be a multiple of 16"},
      {"names short", [](SeparatedImage& page, TiffWriteOptions&) { page.inkNames.pop_back(); },
       "5 ink names for 6"},
  };
  for (const WriteRefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    SeparatedImage page = PatternImage(8, 8);
    TiffWriteOptions options;
    c.change(page, options);
    const fs::path file = File("out.tif");
    ExpectRefused([&] { WriteSeparatedTiff(page, file, options); }, file, c.reason);
    // Neither the target nor a leftover temporary may remain. This is checked inside the loop,
    // before the AtomicFile below is opened in the same directory.
    EXPECT_TRUE(Listing().empty());
  }
  const fs::path empty = File("empty.tif");
  AtomicFile file(empty);
  SeparatedTiffWriter writer(empty, file.Descriptor(), {}, 0);
  // A writer that was given no page must refuse to finish instead of leaving a TIFF without a
  // directory.
  ExpectRefused([&] { writer.Finish(); }, empty, "no page to write");
}

}  // namespace
}  // namespace inktrap::host
