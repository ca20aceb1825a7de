/*
 * Starts the command line tool as a child process for each command and judges it by exit code,
 * printed text and the files it leaves. Inputs come from the tool's own sample command or are
 * built here with the TIFF and PNG writers, and results are read back through the same library's
 * reader and compared plane by plane. The tests share no files, since the fixture gives each one a
 * new folder. Where a run must leave nothing behind, the inputs are made first, the folder is
 * listed, and the listing is compared again after the run. The exit codes relied on are 0 for
 * success, 1 for a bad file, 2 for bad usage, 3 for nothing to do and 130 for an interruption.
 */
#include <png.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "inktrap/inktrap.h"
#include "io/png_writer.h"
#include "io/separated_image.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"

namespace {

using namespace inktrap::clitest;

// Looks in the square of side 2 x reach + 1 around (x, y), clamped to the image, for two adjacent
// pixels that differ in some channel. Each pixel is compared with its right and its lower
// neighbour only, because the left and upper pairs are met from the other side. With x = 50 and
// reach = 6 the columns 44 to 56 are visited, and the last pair compared is 56 and 57.
bool HasInkBoundaryNear(const SeparatedImage& image, int32_t x, int32_t y, int32_t reach) {
  const auto at = [&](size_t channel, int32_t px, int32_t py) {
    return image.planes[channel][static_cast<size_t>(py * image.width + px)];
  };
  // The columns end at width - 2 so that px + 1 still lies in the same row; one more would read
  // the first pixel of the next row. The rows run to height - 1, and the lower neighbour is
  // guarded by its own test instead.
  for (int32_t py = std::max(0, y - reach); py <= std::min(image.height - 1, y + reach); ++py)
    for (int32_t px = std::max(0, x - reach); px <= std::min(image.width - 2, x + reach); ++px)
      for (size_t channel = 0; channel < image.planes.size(); ++channel) {
        if (at(channel, px, py) != at(channel, px + 1, py)) return true;
        if (py + 1 < image.height && at(channel, px, py) != at(channel, px, py + 1)) return true;
      }
  return false;
}

// Decodes the whole picture, not just its header, so a PNG cut off in the middle fails here even
// when its size is right. An ASSERT in this helper returns from the helper alone; the calling test
// goes on and is still marked as failed.
void ExpectPngOfSize(const fs::path& file, int32_t width, int32_t height) {
  png_image png{};
  // libpng's simplified interface refuses a png_image whose version is not set, so this comes
  // before the first call.
  png.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&png, file.c_str()), 0) << file;
  // The format must be chosen before PNG_IMAGE_SIZE, which derives the buffer size from it: three
  // bytes a pixel for RGB, so 80 x 60 needs 14400 bytes.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  EXPECT_NE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr), 0) << file;
  EXPECT_EQ(static_cast<int32_t>(png.width), width);
  EXPECT_EQ(static_cast<int32_t>(png.height), height);
}

// Writes a valid TIFF of the wrong kind: 8 x 8 pixels, three interleaved samples, photometric RGB.
// The reader can open it and has to refuse it for its colour model, which is a different path from
// a missing or damaged file. The tags are set before the first scanline because libtiff fixes the
// layout when writing begins.
void WriteRgbTiff(const fs::path& file) {
  TIFF* tiff = TIFFOpen(file.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 8);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
  // One row is 8 pixels x 3 samples = 24 bytes, and the same grey row serves all eight scanlines.
  std::vector<uint8_t> row(24, 128);
  for (uint32_t y = 0; y < 8; ++y)
    TIFFWriteScanline(tiff, row.data(), y, 0);
  TIFFClose(tiff);
}

TEST_F(CliTest, SampleWritesSixChannelsWithInkNames) {
  const Outcome outcome = Run({"sample", In("sample.tif").string(), "--size", "160x120"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("sample.tif"), std::string::npos);
  const SeparatedImage image = inktrap::host::ReadSeparatedTiff(In("sample.tif"));
  EXPECT_EQ(image.width, 160);
  EXPECT_EQ(image.height, 120);
  // Fatal, so that the ink names and the loop over the planes below are not judged on a page with
  // another number of channels.
  ASSERT_EQ(image.planes.size(), 6u);
  EXPECT_EQ(image.inkNames, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "PANTONE 185 C",
                                                      "Spot Varnish"}));
  EXPECT_DOUBLE_EQ(image.xResolution, 300);
  for (size_t channel = 0; channel < image.planes.size(); ++channel) {
    const auto& plane = image.planes[channel];
    // 0 is full ink and 255 is bare paper, so each channel must hold both solid and empty places.
    // A sample with a blank or flooded channel would give the trapping tests no boundary in that
    // ink.
    EXPECT_TRUE(std::any_of(plane.begin(), plane.end(), [](uint8_t v) { return v == 0; }))
        << "channel " << channel;
    EXPECT_TRUE(std::any_of(plane.begin(), plane.end(), [](uint8_t v) { return v == 255; }))
        << "channel " << channel;
  }
}

// Other tests compare runs on samples and count on the page being reproducible. The decoded planes
// are compared rather than the file bytes, so a difference in the TIFF's tags or compression would
// not matter here.
TEST_F(CliTest, SampleIsTheSameEveryTime) {
  const SeparatedImage first = inktrap::host::ReadSeparatedTiff(Sample("first.tif"));
  const SeparatedImage second = inktrap::host::ReadSeparatedTiff(Sample("second.tif"));
  EXPECT_EQ(first.planes, second.planes);
}

TEST_F(CliTest, HelpVersionAndUsageErrors) {
  for (const char* command : {"sample", "edges", "auto", "manual", "proof"}) {
    const Outcome help = Run({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find("Usage: inktrap " + std::string(command)), std::string::npos) << help.out;
  }
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind with start position 0 can match only at index 0, which makes this a test for the prefix
  // and not for the word somewhere in the output.
  EXPECT_EQ(version.out.rfind("inktrap ", 0), 0u) << version.out;
  EXPECT_EQ(Run({}).exitCode, 2);
  EXPECT_EQ(Run({"sample"}).exitCode, 2);
  // A size without a second number is a usage error, found before the output is made; the last
  // check of this test looks for that very file.
  EXPECT_EQ(Run({"sample", In("x.tif").string(), "--size", "12"}).exitCode, 2);
  EXPECT_EQ(Run({"frobnicate"}).exitCode, 2);
  EXPECT_TRUE(!fs::exists(In("x.tif")));
}

// Every way an input can be wrong: one line naming the file and the reason, exit code 1, no output left.
TEST_F(CliTest, BadInputsFailWithOneLineAndLeaveNoOutput) {
  const fs::path sample = Sample("sample.tif");
  const fs::path mask = Mask("mask.png", 160, 120, {40, 30, 120, 90});
  const fs::path smallMask = Mask("small.png", 80, 60, {10, 10, 50, 50});
  const fs::path large = Sample("large.tif", "500x400");  // 1.2 MB of pixel data
  // At one byte a pixel this mask takes 1100 x 1000 = 1,100,000 bytes, over the 1 MiB limit of
  // 1,048,576. The sample it is used with has only 160 x 120 x 6 = 115,200 bytes and passes, so
  // the message must name the mask and not the page.
  const fs::path largeMask = Mask("large.png", 1100, 1000, {40, 30, 120, 90});
  WriteRgbTiff(In("rgb.tif"));
  fs::copy_file(sample, In("damaged.tif"));
  // Half the length keeps the start of the file and loses the rest, so the file is still there to
  // open but cannot be read in full.
  fs::resize_file(In("damaged.tif"), fs::file_size(sample) / 2);
  // Taken after the last input is written. Comparing the full listing after each run catches
  // temporary files as well as outputs, and also an input that was deleted.
  const std::vector<std::string> before = Files();

  struct Case {
    std::vector<std::string> arguments;
    std::string fileNamed;
    std::string reason;
  };
  const std::string out = In("out.tif").string();
  const std::string edges = In("edges.bin").string();
  const std::vector<Case> cases = {
      {{"auto", In("missing.tif").string(), "-o", out}, "missing.tif", "No such file"},
      {{"auto", In("rgb.tif").string(), "-o", out}, "rgb.tif", "not a separated CMYK image"},
      {{"auto", In("damaged.tif").string(), "-o", out}, "damaged.tif", ""},
      {{"auto", sample.string(), "-o", sample.string()}, "sample.tif", "refusing to overwrite"},
      {{"auto", sample.string(), "-o", out, "--preview", out}, "out.tif", "two outputs"},
      {{"auto", large.string(), "-o", out, "--memory-limit", "1"},
       "large.tif",
       "more than the limit of 1.0 MiB"},
      {{"manual", sample.string(), "--mask", largeMask.string(), "-o", out, "--memory-limit", "1"},
       "large.png",
       "more than the limit"},
      {{"edges", sample.string(), "--mask", smallMask.string(), "--edges-out", edges},
       "small.png",
       "80 x 60"},
      {{"edges", sample.string(), "--mask", In("nomask.png").string(), "--edges-out", edges},
       "nomask.png",
       ""},
      {{"edges", In("rgb.tif").string(), "--mask", mask.string(), "--edges-out", edges},
       "rgb.tif",
       "not a separated"},
      {{"edges", sample.string(), "--mask", mask.string(), "--markers", smallMask.string(), "--edges-out",
        edges},
       "small.png",
       "80 x 60"},
      {{"edges", sample.string(), "--mask", mask.string(), "--edges-out", mask.string()},
       "mask.png",
       "refusing"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run(c.arguments);
    const std::string what = c.arguments[0] + " " + c.fileNamed;
    EXPECT_EQ(outcome.exitCode, 1) << what << ": " << outcome.err;
    // Exactly one newline means exactly one complete line: neither a second message nor an
    // unfinished one passes.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << what << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.fileNamed + ": "), std::string::npos) << what << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << what << ": " << outcome.err;
    EXPECT_EQ(Files(), before) << what;
  }
  // One case names the sample as its own output. The folder listing would look the same had it
  // been overwritten, so the page is read once more to see that its six planes are still there.
  EXPECT_EQ(inktrap::host::ReadSeparatedTiff(sample).planes.size(), 6u);
}

TEST_F(CliTest, CtrlCEndsEveryCommandWithNothingWritten) {
  const fs::path sample = Sample("sample.tif");
  const fs::path mask = Mask("mask.png", 160, 120, {40, 30, 120, 90});
  const std::vector<std::string> before = Files();
  const std::vector<std::vector<std::string>> commands = {
      {"sample", In("new.tif").string()},
      {"edges", sample.string(), "--mask", mask.string(), "--edges-out", In("edges.bin").string()},
      {"auto", sample.string(), "-o", In("trapped.tif").string(), "--preview", In("preview.png").string()},
      {"proof", sample.string(), "-o", In("proof.png").string(), "--report", In("proof.json").string()},
  };
  for (const std::vector<std::string>& command : commands) {
    // The flag starts the child with SIGINT already pending and blocked, so the outcome does not
    // depend on how fast the machine is.
    const Outcome outcome = Run(command, true);
    EXPECT_EQ(outcome.exitCode, 130) << command[0] << ": " << outcome.err;
    // The exit code alone cannot tell a handled interruption from a child killed by the signal:
    // the fixture reports the latter as 128 + 2 = 130 too. The message shows that the tool noticed
    // the signal and ended by itself.
    EXPECT_NE(outcome.err.find("interrupted"), std::string::npos) << command[0] << ": " << outcome.err;
    EXPECT_EQ(Files(), before) << command[0];
  }
}

TEST_F(CliTest, EdgesOfTheSelectionRoundTripThroughTheLibraryReader) {
  const fs::path sample = Sample("sample.tif");
  const inktrap::Rect selected{40, 30, 120, 90};
  const fs::path mask = Mask("mask.png", 160, 120, selected);
  const Outcome outcome =
      Run({"edges", sample.string(), "--mask", mask.string(), "--edges-out", In("edges.bin").string()});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;

  const std::string stream = ReadText(In("edges.bin"));
  inktrap::EdgeList edges;
  // The handle points at the local list and carries the library's own commit function, through
  // which BuildEdgeVector fills the list. BuildEdgeVector and ReleaseEdges need no namespace
  // prefix because the handle's type lets the compiler look them up in inktrap.
  const inktrap::ContainerHandle handle{&edges, nullptr, inktrap::CommitEdgeList, nullptr};
  EXPECT_TRUE(BuildEdgeVector(reinterpret_cast<const uint8_t*>(stream.data()),
                              static_cast<int32_t>(stream.size()), handle));
  ASSERT_FALSE(edges.empty());
  for (const inktrap::Edge* edge : edges) {
    EXPECT_EQ(edge->isNew, 1);
    for (const inktrap::EdgePoint& point : edge->points) {
      // Edge points may lie up to one pixel outside the selection on each side. For the selection
      // 40, 30, 120, 90 that allows x from 39 to 121 and y from 29 to 91.
      EXPECT_GE(point.x, selected.left - 1);
      EXPECT_LE(point.x, selected.right + 1);
      EXPECT_GE(point.y, selected.top - 1);
      EXPECT_LE(point.y, selected.bottom + 1);
    }
  }
  ReleaseEdges(0, handle);
}

TEST_F(CliTest, EdgesAreCutAtMarkedBreakPoints) {
  const fs::path sample = Sample("sample.tif");
  const fs::path mask = Mask("mask.png", 160, 120, {40, 30, 120, 90});
  // Two marks across the selection's top and bottom sides.
  PixelImage markers{160, 120, 1, std::vector<uint8_t>(160 * 120, 0)};
  // The marks cover three rows on each side of a border. The top border is at y = 30, so 27 to 29
  // lie outside and 30 to 32 inside; the bottom one is at y = 90, so 87 to 89 lie inside and 90 to
  // 92 outside. Both are four columns wide, 78 to 81, near the middle of the sides.
  for (int32_t y : {27, 28, 29, 30, 31, 32, 87, 88, 89, 90, 91, 92})
    for (int32_t x = 78; x < 82; ++x)
      markers.pixels[static_cast<size_t>(y * 160 + x)] = 255;
  inktrap::host::WritePng(markers, In("markers.png"));
  // Runs the edges command with the extra arguments and returns how many edges the library reads
  // back. Each call writes the same edges.bin, so the stream has to be read before the next call.
  const auto edgeCount = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> arguments{"edges",       sample.string(), "--mask",
                                       mask.string(), "--edges-out",   In("edges.bin").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string stream = ReadText(In("edges.bin"));
    inktrap::EdgeList edges;
    const inktrap::ContainerHandle handle{&edges, nullptr, inktrap::CommitEdgeList, nullptr};
    EXPECT_TRUE(BuildEdgeVector(reinterpret_cast<const uint8_t*>(stream.data()),
                                static_cast<int32_t>(stream.size()), handle));
    // Read before ReleaseEdges, so that the result does not depend on the state in which the
    // release leaves the list.
    const size_t count = edges.size();
    ReleaseEdges(0, handle);
    return count;
  };
  // Without marks the rectangle's outline is one edge. Cut at the top and at the bottom it falls
  // into a left and a right part, hence 2 below.
  EXPECT_EQ(edgeCount({}), 1u);
  EXPECT_EQ(edgeCount({"--markers", In("markers.png").string()}), 2u);
}

TEST_F(CliTest, EdgesOfAnEmptySelectionIsNothingToDo) {
  const fs::path sample = Sample("sample.tif");
  // With an empty rectangle the mask helper's loops never run, so the file has the right size and
  // selects no pixel. That is an outcome of its own, exit code 3, and not a bad input.
  const fs::path mask = Mask("mask.png", 160, 120, {0, 0, 0, 0});
  const Outcome outcome =
      Run({"edges", sample.string(), "--mask", mask.string(), "--edges-out", In("edges.bin").string()});
  EXPECT_EQ(outcome.exitCode, 3) << outcome.err;
  EXPECT_FALSE(fs::exists(In("edges.bin")));
}

TEST_F(CliTest, AutoChangesOnlyPixelsNearInkBoundariesAndWritesPreviews) {
  const fs::path sample = Sample("sample.tif", "240x180");
  const int32_t trapWidth = 5;
  const Outcome outcome = Run({"auto", sample.string(), "-o", In("trapped.tif").string(), "--trap-width",
                               std::to_string(trapWidth), "--preview", In("preview.png").string(),
                               "--trap-map", In("map.png").string(), "--quiet"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_TRUE(outcome.out.empty());
  const SeparatedImage before = inktrap::host::ReadSeparatedTiff(sample);
  const SeparatedImage after = inktrap::host::ReadSeparatedTiff(In("trapped.tif"));
  ASSERT_EQ(after.width, before.width);
  ASSERT_EQ(after.height, before.height);
  ASSERT_EQ(after.planes.size(), before.planes.size());
  EXPECT_EQ(after.inkNames, before.inkNames);
  int64_t changed = 0;
  for (int32_t y = 0; y < before.height; ++y)
    for (int32_t x = 0; x < before.width; ++x) {
      const size_t i = static_cast<size_t>(y * before.width + x);
      // The channel index is recovered from the address of the plane within before.planes, so the
      // lambda must take the plane by reference; a copy would have an unrelated address.
      const bool differs = std::any_of(before.planes.begin(), before.planes.end(), [&](const auto& plane) {
        return plane[i] != after.planes[static_cast<size_t>(&plane - before.planes.data())][i];
      });
      if (!differs) continue;
      ++changed;
      // One pixel is allowed beyond the trap width, so a change 6 pixels away from a boundary
      // passes with the width of 5 used here. The boundary is looked for in the page before
      // trapping, since the trapped page has new ones.
      EXPECT_TRUE(HasInkBoundaryNear(before, x, y, trapWidth + 1)) << "pixel " << x << "," << y;
    }
  // Without this a run that changed nothing would pass the loop above, which checks changed pixels
  // only.
  EXPECT_GT(changed, 0);
  ExpectPngOfSize(In("preview.png"), before.width, before.height);
  ExpectPngOfSize(In("map.png"), before.width, before.height);
}

// Previews and trap maps are drawn at most --preview-size pixels long or --preview-dpi, in auto and manual.
TEST_F(CliTest, PreviewsAreDrawnAtTheAskedSize) {
  const fs::path sample = Sample("sample.tif", "240x180");
  const fs::path mask = Mask("mask.png", 240, 180, {60, 40, 180, 140});
  SeparatedImage noResolution = inktrap::host::BlankSeparatedImage(40, 30, 4);
  // Full cyan in the upper 15 of the 30 rows gives the page a boundary to trap. It has no
  // resolution, which --preview-dpi needs and the last case below relies on.
  std::fill_n(noResolution.planes[0].begin(), 40 * 15, 0);
  inktrap::host::WriteSeparatedTiff(noResolution, In("plain.tif"));
  const std::string preview = In("preview.png").string();
  const std::string map = In("map.png").string();
  const std::vector<std::string> autoJob = {"auto",      sample.string(), "-o",         In("a.tif").string(),
                                            "--preview", preview,         "--trap-map", map,
                                            "--quiet"};
  const std::vector<std::string> manualJob = {
      "manual",    sample.string(), "--mask",     mask.string(), "-o",     In("m.tif").string(),
      "--preview", preview,         "--trap-map", map,           "--quiet"};
  struct Case {
    std::vector<std::string> job;
    std::vector<std::string> flags;
    int exitCode;
    int32_t width;
    int32_t height;
    const char* message;
  };
  // The expected sizes fit a reduction by the smallest whole factor that meets the request, not an
  // exact scaling. For at most 100 pixels, 240 / 100 is rounded up to 3, giving 80 x 60 and not
  // 100 x 75. For 72 dpi, 300 / 72 = 4.17 is rounded up to 5, giving 48 x 36. A size of 0 lifts
  // the limit.
  const Case cases[] = {
      {autoJob, {}, 0, 240, 180, ""},  // smaller than the default size
      {autoJob, {"--preview-size", "100"}, 0, 80, 60, ""},
      {manualJob, {"--preview-size", "120"}, 0, 120, 90, ""},
      {autoJob, {"--preview-size", "0"}, 0, 240, 180, ""},
      // The sample is at 300 dpi.
      {autoJob, {"--preview-dpi", "100"}, 0, 80, 60, ""},
      {manualJob, {"--preview-dpi", "72"}, 0, 48, 36, ""},
      {autoJob, {"--preview-size", "-1"}, 2, 0, 0, "--preview-size"},
      {autoJob, {"--preview-dpi", "0"}, 2, 0, 0, "--preview-dpi"},
      {autoJob, {"--preview-dpi", "100", "--preview-size", "50"}, 2, 0, 0, "excludes"},
      {{"auto", In("plain.tif").string(), "-o", In("p.tif").string(), "--preview", preview},
       {"--preview-dpi", "100"},
       1,
       0,
       0,
       "preview.png: --preview-dpi: the page gives no resolution"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.job;
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    // Reads flags[0] and flags[1], so a case's flags must be empty or hold at least an option and
    // its value.
    const std::string what = c.job[0] + (c.flags.empty() ? "" : " " + c.flags[0] + " " + c.flags[1]);
    SCOPED_TRACE(what);
    // All cases write to the same two names. A picture left by the case before would otherwise
    // satisfy the size check or break the check that a failed run wrote none.
    fs::remove(preview);
    fs::remove(map);
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    if (c.exitCode != 0) {
      EXPECT_FALSE(fs::exists(preview));
      continue;
    }
    ExpectPngOfSize(preview, c.width, c.height);
    ExpectPngOfSize(map, c.width, c.height);
  }
}

// The file's layout is the reader's business: planar, tiled or uncompressed copies of the same page trap to
// the same planes.
TEST_F(CliTest, AutoTrapsEveryLayoutOfThePageIdentically) {
  const fs::path sample = Sample("sample.tif", "240x180");
  const SeparatedImage page = inktrap::host::ReadSeparatedTiff(sample);
  struct Layout {
    const char* name;
    inktrap::host::TiffWriteOptions options;
  };
  // Neither 64 nor 32 divides the page's 240 x 180 pixels evenly, so both tiled files have partly
  // filled tiles at the right and bottom: 240 / 64 = 3.75 tiles across.
  const Layout layouts[] = {
      {"planar.tif", {.planar = true}},
      {"tiled.tif", {.tileSize = 64}},
      {"raw.tif", {.compression = inktrap::host::TiffCompression::kNone, .planar = true, .tileSize = 32}},
  };
  ASSERT_EQ(Run({"auto", sample.string(), "-o", In("reference.tif").string(), "--quiet"}).exitCode, 0);
  const SeparatedImage reference = inktrap::host::ReadSeparatedTiff(In("reference.tif"));
  for (const Layout& layout : layouts) {
    inktrap::host::WriteSeparatedTiff(page, In(layout.name), layout.options);
    const fs::path trapped = In(std::string("trapped-") + layout.name);
    ASSERT_EQ(Run({"auto", In(layout.name).string(), "-o", trapped.string(), "--quiet"}).exitCode, 0)
        << layout.name;
    EXPECT_EQ(inktrap::host::ReadSeparatedTiff(trapped).planes, reference.planes) << layout.name;
  }
}

// A page trapped in bands on several threads gives the bytes of one call, and so do the no-trap areas,
// previews and trap maps made from it; the report says how many bands there were.
TEST_F(CliTest, AutoInBandsWritesWhatOneThreadWrites) {
  const fs::path sample = Sample("tall.tif", "500x2800");
  const auto run = [&](const std::string& threads) {
    const std::string stem = In("t" + threads).string();
    const Outcome outcome = Run({"auto", sample.string(), "-o", stem + ".tif", "--trap-width", "3",
                                 "--preview", stem + ".png", "--trap-map", stem + "-map.png", "--report",
                                 stem + ".json", "--bounds", "7,130,480,2750", "--threads", threads, "-q"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    return ReadJson(stem + ".json")["files"][0]["pages"][0];
  };
  const nlohmann::json one = run("1");
  // The run with one thread is cut into bands as well. What is compared below is therefore the
  // same set of bands worked on by 1, 3 and 8 threads, and more than three bands make sure that
  // there is work to share out.
  EXPECT_GT(one["bands"].get<int32_t>(), 3);
  EXPECT_GT(one["changedPixels"].get<int64_t>(), 0);
  const SeparatedImage reference = inktrap::host::ReadSeparatedTiff(In("t1.tif"));
  // The rows alone choose the bands, whatever the threads.
  for (const char* threads : {"3", "8"}) {
    const nlohmann::json banded = run(threads);
    EXPECT_EQ(banded["bands"], one["bands"]) << threads;
    EXPECT_EQ(banded["changedPixels"], one["changedPixels"]) << threads;
    EXPECT_EQ(banded["noTrapAreas"], one["noTrapAreas"]) << threads;
    const std::string stem = std::string("t") + threads;
    EXPECT_EQ(inktrap::host::ReadSeparatedTiff(In(stem + ".tif")).planes, reference.planes) << threads;
    for (const std::string suffix : {".png", "-map.png"})
      EXPECT_EQ(ReadText(In(stem + suffix)), ReadText(In("t1" + suffix)))
          << threads << " threads, " << suffix;
  }
  EXPECT_EQ(Run({"auto", sample.string(), "-o", In("x.tif").string(), "--threads", "0"}).exitCode, 2);
  EXPECT_FALSE(fs::exists(In("x.tif")));
}

TEST_F(CliTest, AutoLeavesPixelsOutsideItsBoundsAlone) {
  const fs::path sample = Sample("sample.tif", "240x180");
  const inktrap::Rect bounds{0, 0, 120, 90};
  const Outcome outcome = Run({"auto", sample.string(), "-o", In("trapped.tif").string(), "--trap-width", "5",
                               "--bounds", "0,0,120,90"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const SeparatedImage before = inktrap::host::ReadSeparatedTiff(sample);
  const SeparatedImage after = inktrap::host::ReadSeparatedTiff(In("trapped.tif"));
  for (size_t channel = 0; channel < before.planes.size(); ++channel)
    for (int32_t y = 0; y < before.height; ++y)
      for (int32_t x = 0; x < before.width; ++x) {
        // The bounds start at 0, 0 and exclude their right and bottom edges, so these two
        // comparisons describe the inside completely: pixel 119, 89 may change, 120, 89 may not.
        if (x < bounds.right && y < bounds.bottom) continue;
        const size_t i = static_cast<size_t>(y * before.width + x);
        ASSERT_EQ(before.planes[channel][i], after.planes[channel][i]) << channel << " " << x << "," << y;
      }
}

TEST_F(CliTest, AutoRulesByInkNameAndTheirErrors) {
  const fs::path sample = Sample("sample.tif");
  const std::string out = In("trapped.tif").string();
  // The spot inks are given here in another letter case than the file has them, so names must
  // match whatever their case. Group names such as spots and process are taken in the same place
  // as ink names.
  EXPECT_EQ(Run({"auto", sample.string(), "-o", out, "--spot-rule", "pantone 185 c>Spot Varnish",
                 "--spot-rule", "spots<>process", "--ink", "spot varnish=normal", "--quiet"})
                .exitCode,
            0);
  ASSERT_TRUE(fs::exists(out));
  // Removed so that the check at the end of the test speaks of the refused runs alone.
  fs::remove(out);

  const Outcome unknownInk = Run({"auto", sample.string(), "-o", out, "--spot-rule", "Gold>Black"});
  EXPECT_EQ(unknownInk.exitCode, 2);
  EXPECT_NE(unknownInk.err.find("no ink named \"Gold\""), std::string::npos) << unknownInk.err;
  // Black paired with the process inks would leave the library nothing to trap: the tool refuses it.
  const Outcome nothing = Run({"auto", sample.string(), "-o", out, "--spot-rule", "black>process"});
  EXPECT_EQ(nothing.exitCode, 2) << nothing.err;
  EXPECT_NE(nothing.err.find("Black is one process ink"), std::string::npos) << nothing.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(CliTest, AutoParamsFileIsCheckedAndNamedInErrors) {
  const fs::path sample = Sample("sample.tif");
  const std::string out = In("trapped.tif").string();
  // The rule pairs an ink name with a channel number, and the inks entry uses the number alone:
  // both ways of naming a channel must work from a file.
  std::ofstream(In("good.json"))
      << R"({"trapWidth": 3, "processLevel": 30, "spotRules": ["PANTONE 185 C>5"], "inks": ["5=normal"]})";
  // The key is misspelt on purpose. An unknown setting has to stop the run, because ignoring it
  // would trap the page with the default width and say nothing.
  std::ofstream(In("typo.json")) << R"({"trapWidht": 3})";
  std::ofstream(In("broken.json")) << R"({"trapWidth": )";
  EXPECT_EQ(Run({"auto", sample.string(), "-o", out, "--params", In("good.json").string(), "-q"}).exitCode,
            0);
  const Outcome typo =
      Run({"auto", sample.string(), "-o", In("t2.tif").string(), "--params", In("typo.json").string()});
  EXPECT_EQ(typo.exitCode, 2);
  EXPECT_NE(typo.err.find("typo.json: unknown setting \"trapWidht\""), std::string::npos) << typo.err;
  const Outcome broken =
      Run({"auto", sample.string(), "-o", In("t3.tif").string(), "--params", In("broken.json").string()});
  EXPECT_EQ(broken.exitCode, 2);
  EXPECT_NE(broken.err.find("broken.json: not valid JSON"), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(In("t2.tif")));
  EXPECT_FALSE(fs::exists(In("t3.tif")));
}

// A pixel is within `reach` of the column boundary at x = `boundary` when its centre is.
bool WithinReachOfColumn(int32_t x, int32_t boundary, int32_t reach) {
  // Pixel x has its centre at x + 0.5, which makes the test symmetric about the boundary. For
  // boundary 40 and reach 3 the limit is 3.5: columns 36 (36.5 - 40 = -3.5) and 43 (43.5 - 40 =
  // 3.5) are in, 35 and 44 are out.
  return std::abs(x + 0.5 - boundary) <= reach + 0.5;
}

TEST_F(CliTest, ManualTrapsASelectionOnlyWithinTheTrapWidthOfItsBoundary) {
  const int32_t width = 80, height = 60, boundary = 40, trapWidth = 3;
  const fs::path image = TwoInks("inks.tif", width, height, boundary);
  const fs::path mask = Mask("mask.png", width, height, {0, 0, boundary, height});
  const Outcome outcome = Run({"manual", image.string(), "-o", In("trapped.tif").string(), "--mask",
                               mask.string(), "--trap-width", std::to_string(trapWidth), "--verbose"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("pixels changed by trapping"), std::string::npos) << outcome.out;
  // The text is compared byte by byte, so this source file must keep the encoding in which the
  // tool prints it.
  EXPECT_NE(outcome.out.find("陷印执行用时"), std::string::npos) << outcome.out;
  const SeparatedImage before = inktrap::host::ReadSeparatedTiff(image);
  const SeparatedImage after = inktrap::host::ReadSeparatedTiff(In("trapped.tif"));
  ASSERT_EQ(after.planes.size(), before.planes.size());
  int64_t changed = 0;
  for (size_t channel = 0; channel < before.planes.size(); ++channel)
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y * width + x);
        if (before.planes[channel][i] == after.planes[channel][i]) continue;
        ++changed;
        EXPECT_TRUE(WithinReachOfColumn(x, boundary, trapWidth)) << channel << " " << x << "," << y;
      }
  EXPECT_GT(changed, 0);
}

TEST_F(CliTest, ManualUntrapWithTheEdgesOfTheTrapRestoresTheOriginal) {
  const int32_t width = 80, height = 60, boundary = 40;
  const fs::path image = TwoInks("inks.tif", width, height, boundary);
  const fs::path mask = Mask("mask.png", width, height, {0, 0, boundary, height});
  const Outcome trap =
      Run({"manual", image.string(), "-o", In("trapped.tif").string(), "--mask", mask.string(),
           "--trap-width", "4", "--edges-out", In("edges.bin").string(), "-q"});
  ASSERT_EQ(trap.exitCode, 0) << trap.err;
  const SeparatedImage original = inktrap::host::ReadSeparatedTiff(image);
  // Shows that the trap changed the page. If it had not, the untrap below would give back the
  // original without doing anything.
  ASSERT_NE(inktrap::host::ReadSeparatedTiff(In("trapped.tif")).planes, original.planes);

  const Outcome untrap =
      Run({"manual", In("trapped.tif").string(), "-o", In("restored.tif").string(), "--untrap", "--original",
           image.string(), "--edges-in", In("edges.bin").string(), "--trap-map", In("map.png").string()});
  ASSERT_EQ(untrap.exitCode, 0) << untrap.err;
  EXPECT_NE(untrap.out.find("pixels changed by untrapping"), std::string::npos) << untrap.out;
  const SeparatedImage restored = inktrap::host::ReadSeparatedTiff(In("restored.tif"));
  EXPECT_EQ(restored.planes, original.planes);
  EXPECT_EQ(restored.inkNames, original.inkNames);
  ExpectPngOfSize(In("map.png"), width, height);
}

TEST_F(CliTest, ManualDirectionRulesByNameOrNumber) {
  const int32_t width = 80, height = 60, boundary = 40;
  const fs::path image = TwoInks("inks.tif", width, height, boundary);
  const fs::path mask = Mask("mask.png", width, height, {0, 0, boundary, height});
  // Which side of the boundary a rule traps, by the columns it changed.
  const auto trappedSides = [&](const std::string& rule) {
    const fs::path out = In("trapped-" + rule + ".tif");
    const Outcome outcome = Run({"manual", image.string(), "-o", out.string(), "--mask", mask.string(),
                                 "--direction", rule, "--no-holdback", "-q"});
    EXPECT_EQ(outcome.exitCode, 0) << rule << ": " << outcome.err;
    const SeparatedImage before = inktrap::host::ReadSeparatedTiff(image);
    const SeparatedImage after = inktrap::host::ReadSeparatedTiff(out);
    std::pair<bool, bool> sides{false, false};
    for (size_t channel = 0; channel < before.planes.size(); ++channel)
      for (size_t i = 0; i < before.planes[channel].size(); ++i)
        if (before.planes[channel][i] != after.planes[channel][i])
          (static_cast<int32_t>(i) % width < boundary ? sides.first : sides.second) = true;
    // The index modulo the width is the column: in a page 80 wide, sample 85 is column 5 of the
    // second row and counts as left of the boundary. The selection is the left half, so first
    // stands for the selected side and second for the other.
    return sides;
  };
  const std::pair<bool, bool> selected = trappedSides("selected-side");
  EXPECT_TRUE(selected.first && !selected.second);
  EXPECT_EQ(trappedSides("1"), selected);
  EXPECT_EQ(trappedSides("unselected-side"), std::make_pair(false, true));
  EXPECT_EQ(trappedSides("centred"), std::make_pair(true, true));

  const Outcome unknown = Run(
      {"manual", image.string(), "-o", In("x.tif").string(), "--mask", mask.string(), "--direction", "up"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("darker-side"), std::string::npos) << unknown.err;
  EXPECT_FALSE(fs::exists(In("x.tif")));
}

// Bad files give exit code 1, bad combinations 2, an empty selection 3; each one line, no output left.
TEST_F(CliTest, ManualRefusesBadInputsWithOneLineAndLeavesNoOutput) {
  const fs::path image = TwoInks("inks.tif", 80, 60, 40);
  const fs::path mask = Mask("mask.png", 80, 60, {0, 0, 40, 60});
  const fs::path smallMask = Mask("small.png", 40, 30, {0, 0, 20, 30});
  const fs::path emptyMask = Mask("empty.png", 80, 60, {0, 0, 0, 0});
  const fs::path otherSize = TwoInks("other.tif", 60, 60, 30);
  std::ofstream(In("garbage.edges"), std::ios::binary) << "this is not an edge stream";
  ASSERT_EQ(Run({"edges", image.string(), "--mask", mask.string(), "--edges-out", In("good.edges").string()})
                .exitCode,
            0);
  const std::string stream = ReadText(In("good.edges"));
  // Three bytes fewer than the whole stream leave the last value incomplete, so the reader has to
  // notice the end inside an edge and not only between edges.
  std::ofstream(In("short.edges"), std::ios::binary) << stream.substr(0, stream.size() - 3);
  // The first point's x, after the edge count and the point count, made a NaN.
  std::string notANumber = stream;
  const double nan = std::nan("");
  // Overwrites bytes 8 to 15 and keeps the length, so only the value itself can give the damage
  // away. As it sits in the first edge, the message expected below counts 0 edges before it.
  notANumber.replace(8, sizeof nan, reinterpret_cast<const char*>(&nan), sizeof nan);
  std::ofstream(In("nan.edges"), std::ios::binary) << notANumber;
  const std::vector<std::string> before = Files();

  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  };
  const std::string out = In("out.tif").string();
  const std::vector<Case> cases = {
      {{"--mask", smallMask.string()}, 1, "small.png: the mask is 40 x 30 pixels"},
      {{"--edges-in", In("garbage.edges").string()}, 1, "garbage.edges: not an edge stream"},
      {{"--edges-in", In("short.edges").string()}, 1, "short.edges: not an edge stream"},
      {{"--edges-in", In("nan.edges").string()},
       1,
       "nan.edges: not an edge stream, or damaged after 0 edges"},
      {{"--edges-in", In("missing.edges").string()}, 1, "missing.edges: "},
      {{"--untrap", "--original", otherSize.string(), "--edges-in", In("good.edges").string()},
       1,
       "other.tif: the original is 60 x 60 pixels"},
      {{"--untrap", "--edges-in", In("good.edges").string()}, 2, "--untrap needs --original"},
      {{"--untrap", "--original", image.string(), "--mask", mask.string()}, 2, "--untrap needs --edges-in"},
      {{}, 2, "--mask"},
      {{"--mask", mask.string(), "--edges-out", mask.string()}, 1, "mask.png: refusing"},
      {{"--mask", mask.string(), "--trap-width", "300"}, 2, "--trap-width"},
      {{"--mask", emptyMask.string()}, 3, "empty.png: the selection has no edge"},
  };
  for (const Case& c : cases) {
    // Each case adds its arguments to this common start. The case with none therefore tests a
    // command that names neither a mask nor an edge file.
    std::vector<std::string> arguments{"manual", image.string(), "-o", out};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.message << ": " << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1)
        << c.message << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(Files(), before) << c.message;
  }
}

TEST_F(CliTest, ManualParamsFileAndCtrlC) {
  const fs::path image = TwoInks("inks.tif", 80, 60, 40);
  const fs::path mask = Mask("mask.png", 80, 60, {0, 0, 40, 60});
  std::ofstream(In("good.json")) << R"({"trapWidth": 3, "direction": "centred", "holdback": false})";
  // The setting's name is right and its type is wrong, which needs a different message from the
  // unknown name tried with the auto command.
  std::ofstream(In("typo.json")) << R"({"direction": true})";
  EXPECT_EQ(Run({"manual", image.string(), "-o", In("a.tif").string(), "--mask", mask.string(), "--params",
                 In("good.json").string(), "-q"})
                .exitCode,
            0);
  const Outcome typo = Run({"manual", image.string(), "-o", In("b.tif").string(), "--mask", mask.string(),
                            "--params", In("typo.json").string()});
  EXPECT_EQ(typo.exitCode, 2);
  EXPECT_NE(typo.err.find("typo.json: \"direction\" must be"), std::string::npos) << typo.err;
  const Outcome interrupted =
      Run({"manual", image.string(), "-o", In("c.tif").string(), "--mask", mask.string()}, true);
  EXPECT_EQ(interrupted.exitCode, 130) << interrupted.err;
  EXPECT_FALSE(fs::exists(In("b.tif")));
  EXPECT_FALSE(fs::exists(In("c.tif")));
}

}  // namespace
