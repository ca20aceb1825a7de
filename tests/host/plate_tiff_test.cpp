// Single-ink plates: ours, libtiff-made ones in both grey conventions, and Ghostscript's tiffsep plates.
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_io_fixture.h"
#include "io/atomic_file.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"

// Plates are checked along two paths: written by WritePlateTiff and read back by ReadPlateTiff,
// with raw libtiff calls confirming what is on disk, or made elsewhere and only read. Every path
// ends in one ink convention, where 255 is bare paper and lower values are more ink.
// PlateTiffReader must give the same bytes window by window as ReadPlateTiff does at once.
// RunProgram starts Ghostscript and hands it this process's environment through environ, which
// POSIX leaves to the program to declare.
extern char** environ;

namespace inktrap::host {
namespace {

namespace fs = std::filesystem;

// Pixels go through the AtomicFile's descriptor, and Commit comes last, before the caller opens
// the target by its path.
void WritePlate(const SeparatedImage& page, size_t channel, const fs::path& target,
                const TiffWriteOptions& options) {
  AtomicFile file(target);
  WritePlateTiff(page, channel, target, file.Descriptor(), options);
  file.Commit();
}

PageMetadata SomeMetadata() {
  return {.artist = "A. Artist",
          .copyright = "(c) 2026",
          .dateTime = "2026:01:02 03:04:05",
          .documentName = "job.pdf",
          .imageDescription = "a test page",
          .pageName = "page 3",
          .xmp = {'<', 'x', '/', '>'}};
}

// Pairs the writer's options with the libtiff compression value expected in the file; empty
// options must therefore give LZW.
struct PlateWriteCase {
  const char* name;
  TiffWriteOptions options;
  uint16_t compressionTag;
};

TEST_F(ImageIoTest, PlatesRoundTripAsMinIsBlackGreyOfThePlaneBytes) {
  const PlateWriteCase cases[] = {
      {"strips LZW", {}, COMPRESSION_LZW},
      {"tiles Deflate",
       {.compression = TiffCompression::kDeflate, .tileSize = 16},
       COMPRESSION_ADOBE_DEFLATE},
      {"strips uncompressed", {.compression = TiffCompression::kNone}, COMPRESSION_NONE},
  };
  SeparatedImage page = PatternImage(37, 21);
  page.metadata = SomeMetadata();
  for (const PlateWriteCase& c : cases) {
    // Channel 0 is a process ink, channel 4 the first one past the four process inks.
    for (const size_t channel : {size_t{0}, size_t{4}}) {
      SCOPED_TRACE(std::string(c.name) + ", channel " + std::to_string(channel));
      const fs::path file = File("plate.tif");
      WritePlate(page, channel, file, c.options);
      const PlateImage plate = ReadPlateTiff(file);
      EXPECT_EQ(plate.width, 37);
      EXPECT_EQ(plate.height, 21);
      EXPECT_TRUE(plate.plane == page.planes[channel]);
      EXPECT_EQ(plate.xResolution, page.xResolution);
      EXPECT_EQ(plate.yResolution, page.yResolution);
      EXPECT_EQ(plate.resolutionUnit, page.resolutionUnit);
      EXPECT_EQ(plate.metadata.artist, "A. Artist");
      EXPECT_EQ(plate.metadata.pageName, "page 3");
      EXPECT_EQ(plate.metadata.xmp, page.metadata.xmp);

      // On disk the grey levels are the plane's bytes, as tiffsep stores them.
      TIFF* tif = TIFFOpen(file.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      // TIFFGetField is variadic and writes through these pointers unchecked, so each variable
      // must have the 16-bit type of its tag.
      uint16_t photometric = 0, samples = 0, compression = 0;
      TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
      TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
      EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
      EXPECT_EQ(samples, 1);
      EXPECT_EQ(compression, c.compressionTag);
      std::vector<uint8_t> first(
          static_cast<size_t>(TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif)));
      // A size of -1 asks for the whole tile or strip; the result is the number of bytes decoded,
      // or -1 on failure.
      ASSERT_GT(TIFFIsTiled(tif) ? TIFFReadEncodedTile(tif, 0, first.data(), -1)
                                 : TIFFReadEncodedStrip(tif, 0, first.data(), -1),
                0);
      // Byte 1 is pixel (1, 0) in both layouts, since the first tile and the first strip both
      // start at the upper left corner.
      EXPECT_EQ(first[1], page.planes[channel][1]);
      TIFFClose(tif);
    }
  }
}

TEST_F(ImageIoTest, MinIsWhitePlatesAreComplementedIntoTheInkConvention) {
  for (const uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
    SCOPED_TRACE(photometric);
    const fs::path file = File("plate.tif");
    WriteRawTiff(file, {.samples = 1, .photometric = photometric});
    const PlateImage plate = ReadPlateTiff(file);
    ASSERT_EQ(plate.plane.size(), 19u * 11);
    for (uint32_t y = 0; y < 11; ++y) {
      for (uint32_t x = 0; x < 19; ++x) {
        const uint8_t stored = Stored(x, y, 0);
        // A stored 51 must be read as 204 when 0 means white, and as 51 when 0 means black.
        ASSERT_EQ(plate.plane[y * 19 + x], photometric == PHOTOMETRIC_MINISWHITE ? 255 - stored : stored);
      }
    }
    EXPECT_EQ(plate.xResolution, 2400.0);
    EXPECT_EQ(plate.resolutionUnit, ResolutionUnit::kCentimeter);
    // Streamed in overlapping windows, past the byte limit that the whole plate is refused at.
    ExpectRefused([&] { ReadPlateTiff(file, 100); }, file, "the image's pixel data take");
    PlateTiffReader reader(file);
    EXPECT_EQ(reader.Header().width, 19);
    EXPECT_EQ(reader.Header().height, 11);
    EXPECT_TRUE(reader.Header().plane.empty());
    EXPECT_EQ(reader.Header().xResolution, 2400.0);
    std::vector<uint8_t> rows(19 * 11);
    // The windows are rows 0-4, 3-7, 6-10 and 9-11, ends excluded, so each one after the first
    // reads its predecessor's last row again, and the last is cut at the bottom.
    for (int32_t top = 0; top < 11; top += 3)
      reader.ReadRows(top, std::min(11, top + 4), rows.data() + top * 19);
    EXPECT_EQ(rows, plate.plane);
  }
  const fs::path separated = File("separated.tif");
  WriteRawTiff(separated, RawTiff{});
  ExpectRefused([&] { ReadPlateTiff(separated); }, separated, "separated image is not a grey image");
  const fs::path out = File("out.tif");
  // Only lends its descriptor to the refused call and is never committed. PatternImage has six
  // channels, so 6 is the first index out of range.
  AtomicFile target(out);
  ExpectRefused([&] { WritePlateTiff(PatternImage(5, 5), 6, out, target.Descriptor(), {}); }, out,
                "no channel 6");
}

// Runs `arguments` as a child process; false when it cannot be started or does not end with status 0.
bool RunProgram(const std::vector<std::string>& arguments) {
  // The pointers borrow from `arguments`, which outlives the spawn; the list must end in a null
  // pointer.
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawnp searches PATH and returns an error number directly. A program that cannot be run
  // may instead show up as a child with a non-zero status, which also gives false.
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // The exit status means something only after a normal exit, so a child killed by a signal counts
  // as failed.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ImageIoTest, ReadsGhostscriptTiffsepPlates) {
  if (!RunProgram({"gs", "-q", "-v"})) GTEST_SKIP() << "Ghostscript is not installed";
  // A one-inch page whose lower left quarter is 80 % cyan.
  const fs::path page = File("page.ps");
  // At 72 dpi one point is one pixel, so the square covers columns 0 to 35 and rows 36 to 71 of
  // the TIFF.
  const std::string program =
      "%!PS\n<< /PageSize [72 72] >> setpagedevice\n0.8 0 0 0 setcmykcolor 0 0 36 36 rectfill\nshowpage\n";
  WriteBytes(page, std::vector<uint8_t>(program.begin(), program.end()));
  ASSERT_TRUE(RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffsep", "-r72", "-o",
                          File("p%d.tif").string(), page.string()}));
  const PlateImage cyan = ReadPlateTiff(File("p1(Cyan).tif"));
  ASSERT_EQ(cyan.width, 72);
  ASSERT_EQ(cyan.height, 72);
  EXPECT_EQ(cyan.xResolution, 72);
  EXPECT_EQ(cyan.resolutionUnit, ResolutionUnit::kInch);
  // PostScript's origin is the lower left corner, a TIFF's the upper left.
  EXPECT_EQ(cyan.plane[60 * 72 + 10], 51);
  // Row 10 lies above the square and column 60 to its right, so both stay bare at 255, while 80 %
  // ink inside it leaves 255 x 0.2 = 51.
  EXPECT_EQ(cyan.plane[10 * 72 + 10], 255);
  EXPECT_EQ(cyan.plane[60 * 72 + 60], 255);
  const PlateImage magenta = ReadPlateTiff(File("p1(Magenta).tif"));
  // An unused process ink still gets its plate, blank throughout.
  EXPECT_EQ(magenta.plane, std::vector<uint8_t>(72 * 72, 255));
}

}  // namespace
}  // namespace inktrap::host
