// Real jobs through the tool: documents of several pages, PDF and PostScript rendered by Ghostscript with
// their spot inks, plates in and out, widths with units, reports, batches, and outputs that survive a
// failed run.
#include <lcms2.h>
#include <sys/stat.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "io/atomic_file.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"

namespace {

using namespace inktrap::clitest;
using inktrap::host::SeparatedTiffReader;

// Reads a document through one reader, so the pages come back in file order and a test can index
// them. Each page carries its own size and inks, and a file of one page gives a vector of one.
std::vector<SeparatedImage> ReadPages(const fs::path& file) {
  SeparatedTiffReader reader(file);
  std::vector<SeparatedImage> pages;
  for (int32_t i = 0; i < reader.PageCount(); ++i)
    pages.push_back(reader.ReadPage(i));
  return pages;
}

// The shell's status is 0 only when both commands are found: ps2pdf is what Pdf() runs, and gs
// renders the separations in the tiffsep comparison. The caller has to skip its test when this is
// false.
bool HaveGhostscript() {
  return std::system("command -v gs >/dev/null && command -v ps2pdf >/dev/null") == 0;
}

// Two A8-sized pages in points: process areas butting into two named spot inks, one of them with a '/'.
constexpr const char* kTwoPageJob = R"(%!PS
<< /PageSize [144 72] >> setpagedevice
/pantone [/Separation (PANTONE 185 C) /DeviceCMYK {dup 0 mul exch dup 0.91 mul exch dup 0.76 mul exch 0.06 mul}] def
/varnish [/Separation (Spot/Varnish) /DeviceCMYK {dup 0 mul exch dup 0 mul exch dup 0 mul exch 0.2 mul}] def
1 0 0 0 setcmykcolor 8 8 64 56 rectfill
pantone setcolorspace 1 setcolor 72 8 64 56 rectfill
varnish setcolorspace 1 setcolor 100 20 20 20 rectfill
showpage
0 1 0 0 setcmykcolor 8 8 64 56 rectfill
varnish setcolorspace 1 setcolor 72 8 64 56 rectfill
pantone setcolorspace 1 setcolor 20 20 20 20 rectfill
showpage
)";

// The helpers return a path, so they can only use EXPECT: the ASSERT macros return from the
// function without a value. After a failed helper the test therefore carries on, with the failure
// recorded, and may fail again where it reads the file.
class RealJobsTest : public CliTest {
 protected:
  // The sample page with `dpi` in its file, as the only page of `name`.
  fs::path SampleAt(const std::string& name, const std::string& dpi,
                    const std::string& size = "160x120") const {
    EXPECT_EQ(Run({"sample", In(name).string(), "--size", size, "--dpi", dpi, "-q"}).exitCode, 0);
    return In(name);
  }

  fs::path Pdf(const std::string& name) const {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. ps2pdf reads it two lines later, so a stream kept in a variable would have to be
    // closed first.
    std::ofstream(In(name + ".ps")) << kTwoPageJob;
    // The single quotes keep a path with spaces as one shell argument.
    const std::string command = "ps2pdf '" + In(name + ".ps").string() + "' '" + In(name).string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return In(name);
  }
};

// The pages differ in size and in their number of inks (six, then four), so anything carried over
// from the first page to the second would show. Each page is compared with a separate run over the
// same page alone.
TEST_F(RealJobsTest, EveryPageOfAMultiPageTiffIsTrappedAsItWouldBeAlone) {
  const SeparatedImage first = inktrap::host::ReadSeparatedTiff(SampleAt("first.tif", "300"));
  const SeparatedImage second = inktrap::host::ReadSeparatedTiff(TwoInks("two.tif", 90, 50, 30));
  WritePages({first, second}, In("both.tif"));

  // The width is "3px" here and "3" in the runs below. Both mean three pixels, so the planes have
  // to match exactly.
  const Outcome both =
      Run({"auto", In("both.tif").string(), "-o", In("both-trapped.tif").string(), "--trap-width", "3px"});
  ASSERT_EQ(both.exitCode, 0) << both.err;
  EXPECT_NE(both.err.find("both.tif: page 1: 160 x 120"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("both.tif: page 2: 90 x 50"), std::string::npos) << both.err;
  ASSERT_EQ(Run({"auto", In("first.tif").string(), "-o", In("first-trapped.tif").string(), "--trap-width",
                 "3", "-q"})
                .exitCode,
            0);
  ASSERT_EQ(
      Run({"auto", In("two.tif").string(), "-o", In("two-trapped.tif").string(), "--trap-width", "3", "-q"})
          .exitCode,
      0);

  const std::vector<SeparatedImage> pages = ReadPages(In("both-trapped.tif"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].planes, inktrap::host::ReadSeparatedTiff(In("first-trapped.tif")).planes);
  EXPECT_EQ(pages[0].inkNames, first.inkNames);
  EXPECT_EQ(pages[1].planes, inktrap::host::ReadSeparatedTiff(In("two-trapped.tif")).planes);
  // The second page keeps its four planes and isn't padded to the six of the page before it.
  EXPECT_EQ(pages[1].planes.size(), 4u);
}

// Each row runs the tool and reads back the width it used from the report. At 300 dpi, 0.25pt is
// 1.04 px and becomes 1, 1.5pt is 6.25 px and becomes 6, and 1mm is 11.81 px and becomes 12. A
// bare 2.6 has no unit to convert and is reported as 2.6.
TEST_F(RealJobsTest, WidthsWithUnitsAreConvertedAtThePageResolutionAndRounded) {
  const fs::path page = SampleAt("page.tif", "300");
  struct Case {
    std::string width;
    double pixels;
    // True for a width with a physical unit, even one that lands on a whole pixel: 0.02in is
    // exactly 6 px at 300 dpi and still has its exact value reported.
    bool rounded;
  };
  // 300 dpi: 1 pt = 4.1667 px, 1 mm = 11.811 px. Pixels pass as given, for the library to truncate.
  const std::vector<Case> cases = {
      {"", 1, true},       {"0.25pt", 1, true}, {"1.5pt", 6, true}, {"1mm", 12, true},
      {"0.02in", 6, true}, {"3px", 3, false},   {"3", 3, false},    {"2.6", 2.6, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"auto",     page.string(),         "-o", In("out.tif").string(),
                                       "--report", In("r.json").string(), "-q"};
    // An empty width leaves the option out, so the first row tests the default, which also comes
    // to 1 px at this resolution.
    if (!c.width.empty()) arguments.insert(arguments.end(), {"--trap-width", c.width});
    const Outcome outcome = Run(arguments);
    ASSERT_EQ(outcome.exitCode, 0) << c.width << ": " << outcome.err;
    const nlohmann::json width = ReadJson(In("r.json"))["files"][0]["pages"][0]["trapWidth"];
    EXPECT_DOUBLE_EQ(width["pixels"].get<double>(), c.pixels) << c.width;
    // The report object is const here, and operator[] on a const object needs the key to exist. A
    // pixel width must therefore be reported with an explicit null, not by leaving the key out.
    EXPECT_EQ(width["exactPixels"].is_null(), !c.rounded) << c.width;
  }
  // A physical width traps exactly as its rounded pixel width.
  ASSERT_EQ(Run({"auto", page.string(), "-o", In("mm.tif").string(), "--trap-width", "1mm", "-q"}).exitCode,
            0);
  ASSERT_EQ(Run({"auto", page.string(), "-o", In("px.tif").string(), "--trap-width", "12", "-q"}).exitCode,
            0);
  EXPECT_EQ(inktrap::host::ReadSeparatedTiff(In("mm.tif")).planes,
            inktrap::host::ReadSeparatedTiff(In("px.tif")).planes);
}

// The exit code tells two kinds of error apart: 1 when the width is fine but the input file has no
// resolution to convert it with, 2 when the width itself is refused. 30mm is well formed but comes
// to 354.3 px at 300 dpi, so it is refused after conversion.
TEST_F(RealJobsTest, WidthErrorsAndAZeroWidthThatLaysNoTrap) {
  const fs::path page = SampleAt("page.tif", "300");
  const fs::path bare = TwoInks("bare.tif", 80, 60, 40);  // no resolution in the file
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"auto", bare.string(), "--trap-width", "0.25pt"},
       1,
       "bare.tif: --trap-width: the width 0.25pt needs"},
      {{"auto", page.string(), "--trap-width", "30mm"}, 2, "--trap-width: 30mm: 354"},
      {{"auto", page.string(), "--trap-width", "-1pt"}, 2, "is not a width"},
      {{"auto", page.string(), "--trap-width", "2em"}, 2, "\"2em\" is not a width"},
      {{"manual", bare.string(), "--mask", Mask("m.png", 80, 60, {0, 0, 40, 60}).string(), "--holdback-width",
        "1mm"},
       1,
       "needs the image's resolution"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // All the cases share one output name, so a file left behind by one would also fail the cases
    // after it.
    arguments.insert(arguments.end(), {"-o", In("out.tif").string()});
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.message << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(In("out.tif"))) << c.message;
  }

  // Without a resolution the default width falls back to pixels, and says so.
  const Outcome fallback = Run({"auto", bare.string(), "-o", In("fallback.tif").string()});
  // The same file refuses an explicit 0.25pt above. Only a width the user didn't ask for may fall
  // back, and the run then succeeds with a notice.
  ASSERT_EQ(fallback.exitCode, 0) << fallback.err;
  EXPECT_NE(fallback.err.find("the page gives no resolution"), std::string::npos) << fallback.err;

  // 0.1pt at 300 dpi is 0.42 px and rounds to 0. That is no error: the run exits with 0, says why
  // nothing was trapped, and writes the page with its planes unchanged.
  const Outcome zero = Run({"auto", page.string(), "-o", In("zero.tif").string(), "--trap-width", "0.1pt"});
  ASSERT_EQ(zero.exitCode, 0) << zero.err;
  EXPECT_NE(zero.err.find("not trapped: the trap width is 0 px"), std::string::npos) << zero.err;
  EXPECT_EQ(inktrap::host::ReadSeparatedTiff(In("zero.tif")).planes,
            inktrap::host::ReadSeparatedTiff(page).planes);
}

// The report is checked against counts taken here from the input and output planes, so the
// expected figures don't come from the tool. At 1200 dpi the default 0.25pt is 4.167 px, rounded
// to 4.
TEST_F(RealJobsTest, ReportGivesInksWidthsChangesAndRulesPerPage) {
  const fs::path page = SampleAt("page.tif", "1200", "400x300");
  const Outcome outcome =
      Run({"auto", page.string(), "-o", In("out.tif").string(), "--report", In("report.json").string(),
           "--spot-rule", "PANTONE 185 C>Spot Varnish", "--ink", "Spot Varnish=normal"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const nlohmann::json file = ReadJson(In("report.json"))["files"][0];
  EXPECT_EQ(file["input"], page.string());
  EXPECT_EQ(file["exitCode"], 0);
  EXPECT_EQ(file["outputs"][0], In("out.tif").string());
  const nlohmann::json report = file["pages"][0];
  EXPECT_EQ(report["page"], 1);
  EXPECT_EQ(report["resolution"], 1200.0);
  EXPECT_EQ(report["trapWidth"]["requested"], "0.25pt");
  EXPECT_EQ(report["trapWidth"]["pixels"], 4.0);
  // The points are those of the rounded width, not of the request: 4 px x 72 / 1200 = 0.24, where
  // 0.25 was asked for.
  EXPECT_NEAR(report["trapWidth"]["points"].get<double>(), 0.24, 1e-9);
  ASSERT_EQ(report["inks"].size(), 6u);
  EXPECT_EQ(report["inks"][4]["name"], "PANTONE 185 C");
  EXPECT_EQ(report["inks"][4]["channel"], 4);

  const SeparatedImage before = inktrap::host::ReadSeparatedTiff(page);
  const SeparatedImage after = inktrap::host::ReadSeparatedTiff(In("out.tif"));
  // A pixel counts once here however many of its planes changed, so this total can't be had by
  // adding up the counts per ink. A pixel that changes in both cyan and magenta adds 1 here and 1
  // to each of the two inks.
  int64_t changedPixels = 0;
  for (size_t i = 0; i < before.planes[0].size(); ++i) {
    bool changed = false;
    for (size_t channel = 0; channel < before.planes.size(); ++channel)
      changed |= before.planes[channel][i] != after.planes[channel][i];
    changedPixels += changed;
  }
  for (size_t channel = 0; channel < before.planes.size(); ++channel) {
    int64_t changed = 0;
    for (size_t i = 0; i < before.planes[channel].size(); ++i)
      changed += before.planes[channel][i] != after.planes[channel][i];
    EXPECT_EQ(report["inks"][channel]["changedPixels"], changed) << channel;
  }
  // Without this, a run that trapped nothing would pass the comparisons above and below as 0
  // against 0.
  EXPECT_GT(changedPixels, 0);
  EXPECT_EQ(report["changedPixels"], changedPixels);
  // The spot rule given on the command line has to be listed among the rules, in the same
  // spelling. Other rules may stand beside it, so the list is searched and not compared whole.
  const std::vector<std::string> rules = report["rules"];
  EXPECT_NE(std::find(rules.begin(), rules.end(), "PANTONE 185 C>Spot Varnish"), rules.end());
  EXPECT_NE(
      outcome.err.find("page.tif: page 1: 400 x 300 at 1200 dpi, 6 inks, trap width 0.25pt = 4 px (rounded "
                       "from 4.167): trapped, " +
                       std::to_string(changedPixels) + " pixels changed"),
      std::string::npos)
      << outcome.err;
}

// The damaged file stands between two good ones, so the run has to go on past it. The whole run
// still exits with 1, while the report gives each file its own code.
TEST_F(RealJobsTest, BatchTrapsEachFileAsAloneAndAFailureStopsOnlyItsOwn) {
  const fs::path a = SampleAt("a.tif", "300");
  const fs::path b = TwoInks("b.tif", 90, 50, 30);
  fs::copy_file(a, In("damaged.tif"));
  // Half of the bytes are cut off, so the file still begins as a TIFF and fails as one that is
  // incomplete.
  fs::resize_file(In("damaged.tif"), fs::file_size(a) / 2);
  const Outcome batch =
      Run({"auto", a.string(), In("damaged.tif").string(), b.string(), "-o", In("out/").string(), "-j", "2",
           "--trap-width", "2", "--report", In("r.json").string()});
  EXPECT_EQ(batch.exitCode, 1) << batch.err;
  EXPECT_NE(batch.err.find("inktrap: " + In("damaged.tif").string() + ": "), std::string::npos) << batch.err;
  EXPECT_FALSE(fs::exists(In("out/damaged.tif")));
  for (const char* name : {"a", "b"}) {
    const std::string alone = In(std::string(name) + "-alone.tif").string();
    // The file is trapped again in a run of its own with the same width. The batch output must
    // have the same planes, although it was made with two jobs and beside a file that failed.
    ASSERT_EQ(Run({"auto", In(std::string(name) + ".tif").string(), "-o", alone, "--trap-width", "2", "-q"})
                  .exitCode,
              0);
    EXPECT_EQ(inktrap::host::ReadSeparatedTiff(In("out") / (std::string(name) + ".tif")).planes,
              inktrap::host::ReadSeparatedTiff(alone).planes)
        << name;
  }
  const nlohmann::json report = ReadJson(In("r.json"));
  ASSERT_EQ(report["files"].size(), 3u);
  // The report keeps the order of the arguments, so index 1 is the damaged file. It has an entry,
  // with an empty list of outputs.
  EXPECT_EQ(report["files"][1]["exitCode"], 1);
  EXPECT_EQ(report["files"][1]["outputs"].size(), 0u);

  // Two inputs whose outputs would take the same name are refused before any work.
  fs::create_directory(In("sub"));
  // Outputs in a folder are named after their input, so a.tif and sub/a.tif would both become
  // out2/a.tif and one would overwrite the other. This counts as a usage error, with exit code 2.
  fs::copy_file(a, In("sub/a.tif"));
  const Outcome sameStem = Run({"auto", a.string(), In("sub/a.tif").string(), "-o", In("out2/").string()});
  EXPECT_EQ(sameStem.exitCode, 2) << sameStem.err;
  EXPECT_NE(sameStem.err.find("outputs of the same name"), std::string::npos) << sameStem.err;
}

// The tags are set on the input with values the sample doesn't need to have, then looked for in
// every output. The trapped mark is sought as two words in the XMP packet, which leaves the layout
// of the packet free.
TEST_F(RealJobsTest, OutputsKeepTheirTagsAreMarkedTrappedAndTakeACompression) {
  SeparatedImage page = inktrap::host::ReadSeparatedTiff(SampleAt("page.tif", "300"));
  page.metadata.artist = "Prepress";
  page.metadata.documentName = "Job 42";
  inktrap::host::WriteSeparatedTiff(page, In("tagged.tif"));
  for (const char* compression : {"none", "deflate", "zstd"}) {
    const fs::path out = In(std::string("out-") + compression + ".tif");
    const Outcome outcome =
        Run({"auto", In("tagged.tif").string(), "-o", out.string(), "--compression", compression, "-q"});
    ASSERT_EQ(outcome.exitCode, 0) << compression << ": " << outcome.err;
    const SeparatedImage trapped = inktrap::host::ReadSeparatedTiff(out);
    EXPECT_EQ(trapped.metadata.artist, "Prepress");
    EXPECT_EQ(trapped.metadata.documentName, "Job 42");
    const std::string xmp(trapped.metadata.xmp.begin(), trapped.metadata.xmp.end());
    EXPECT_NE(xmp.find("Trapped"), std::string::npos) << xmp;
    EXPECT_NE(xmp.find("True"), std::string::npos) << xmp;
  }
  // Compression may change the file but not the pixels, so the uncompressed and the zstd outputs
  // decode to the same planes.
  EXPECT_EQ(inktrap::host::ReadSeparatedTiff(In("out-none.tif")).planes,
            inktrap::host::ReadSeparatedTiff(In("out-zstd.tif")).planes);
  EXPECT_EQ(
      Run({"auto", In("tagged.tif").string(), "-o", In("x.tif").string(), "--compression", "jpeg"}).exitCode,
      2);
}

TEST_F(RealJobsTest, PlatesOutAreTheChannelsAndPlatesInTrapAsTheImage) {
  const fs::path page = SampleAt("page.tif", "300");
  fs::create_directory(In("plates"));
  const Outcome outcome =
      Run({"auto", page.string(), "-o", In("out.tif").string(), "--plates", In("plates").string(), "-q"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const SeparatedImage trapped = inktrap::host::ReadSeparatedTiff(In("out.tif"));
  ASSERT_EQ(trapped.inkNames.size(), 6u);
  for (size_t channel = 0; channel < trapped.planes.size(); ++channel) {
    // A plate is named after the input's stem, the page number and the ink, as in
    // "page-1(Cyan).tif". Each plate is looked up by the ink name of its channel, so swapped
    // plates would fail the comparison.
    const fs::path plate = In("plates") / ("page-1(" + trapped.inkNames[channel] + ").tif");
    ASSERT_TRUE(fs::exists(plate)) << plate;
    const inktrap::host::PlateImage read = inktrap::host::ReadPlateTiff(plate);
    EXPECT_EQ(read.plane, trapped.planes[channel]) << plate;
    EXPECT_DOUBLE_EQ(read.xResolution, 300);
  }

  // The untrapped page as plates traps to the same bytes, spot inks in name order aside.
  fs::create_directory(In("untrapped"));
  // Width 0 lays no trap, so these plates hold the page as it was. No -o is given: plates can be
  // the only output of a run.
  ASSERT_EQ(Run({"auto", page.string(), "--plates", In("untrapped").string(), "--trap-width", "0"}).exitCode,
            0);
  // No width is given in this run or in the one it is compared with, so both take the default.
  // They agree on its pixels because a plate carries the 300 dpi of its page.
  const Outcome fromPlates =
      Run({"auto", "--plates-in", In("untrapped").string(), "-o", In("from-plates.tif").string(), "-q"});
  ASSERT_EQ(fromPlates.exitCode, 0) << fromPlates.err;
  const SeparatedImage again = inktrap::host::ReadSeparatedTiff(In("from-plates.tif"));
  // The sample's spot inks already stand in name order, "PANTONE 185 C" before "Spot Varnish", so
  // the channels line up. If they didn't, comparing the planes would mean nothing, hence the
  // ASSERT.
  ASSERT_EQ(again.inkNames, trapped.inkNames);
  EXPECT_EQ(again.planes, trapped.planes);
}

// The job is 144 by 72 points, so at 144 dpi a page is 288 px wide and 1pt is 2 px. The tool's own
// rendering is compared with separations made by calling Ghostscript directly at the same
// resolution.
TEST_F(RealJobsTest, PdfPagesKeepTheirNamedSpotInksAndTrapAsTheirTiffsepPlates) {
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  const fs::path pdf = Pdf("job.pdf");
  fs::create_directory(In("plates"));
  // Plates carry no CMYK equivalents; the same one given to both runs lets both choose the same rules.
  const std::string pantone = "PANTONE 185 C=cmyk:0,91,76,6";
  const Outcome outcome = Run({"auto", pdf.string(), "-o", In("job.tif").string(), "--plates",
                               In("plates").string(), "--resolution", "144", "--trap-width", "1pt",
                               "--report", In("r.json").string(), "--ink", pantone});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::vector<SeparatedImage> pages = ReadPages(In("job.tif"));
  ASSERT_EQ(pages.size(), 2u);
  for (const SeparatedImage& trapped : pages) {
    // The second page paints the varnish before the PANTONE ink, yet both pages must list their
    // spots in the same order.
    EXPECT_EQ(trapped.inkNames, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black",
                                                          "PANTONE 185 C", "Spot/Varnish"}));
    EXPECT_EQ(trapped.width, 288);
    EXPECT_DOUBLE_EQ(trapped.xResolution, 144);
  }
  EXPECT_EQ(ReadJson(In("r.json"))["files"][0]["pages"][1]["trapWidth"]["pixels"], 2.0);
  // A '/' in an ink name can't stand in a file name, so it is written as %2F. The ink name inside
  // the document keeps its slash.
  EXPECT_TRUE(fs::exists(In("plates") / "job-2(Spot%2FVarnish).tif"));
  // The four process inks take channels 0 to 3, so the first spot ink is plane 4.
  EXPECT_EQ(inktrap::host::ReadPlateTiff(In("plates") / "job-2(PANTONE 185 C).tif").plane,
            pages[1].planes[4]);

  // Ghostscript's own separations of the same pages, trapped as plates, give the same pages.
  fs::create_directory(In("tiffsep"));
  // The %d becomes the page number, so each page gets its own set of files in the folder, which is
  // then read back as a document of two pages.
  const std::string render = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=tiffsep -r144 -o '" +
                             (In("tiffsep") / "p%d.tif").string() + "' '" + pdf.string() + "'";
  ASSERT_EQ(std::system(render.c_str()), 0);
  const Outcome plates = Run({"auto", "--plates-in", In("tiffsep").string(), "-o", In("tiffsep.tif").string(),
                              "--trap-width", "1pt", "--ink", pantone, "-q"});
  ASSERT_EQ(plates.exitCode, 0) << plates.err;
  const std::vector<SeparatedImage> again = ReadPages(In("tiffsep.tif"));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].planes, pages[0].planes);
  EXPECT_EQ(again[1].planes, pages[1].planes);
}

// A run that fails, at whatever step, leaves every file that was there before as it was.
TEST_F(RealJobsTest, AFailedRunLeavesEarlierOutputsAsTheyWere) {
  // The order of the pages matters: the small one has to succeed so that there is finished work to
  // throw away. The large page's planes are 800 x 800 x 6 = 3,840,000 bytes, less than 8 MiB, so
  // the refusal has to count more than the pixel data.
  const SeparatedImage small = inktrap::host::ReadSeparatedTiff(SampleAt("small.tif", "300"));
  const SeparatedImage large = inktrap::host::ReadSeparatedTiff(SampleAt("large.tif", "300", "800x800"));
  WritePages({small, large}, In("two.tif"));
  std::ofstream(In("out.tif")) << "the previous output";
  std::ofstream(In("preview.png")) << "the previous preview";
  // The second page is over the limit, found only once the first page's outputs are written.
  const Outcome outcome = Run({"auto", In("two.tif").string(), "-o", In("out.tif").string(), "--preview",
                               In("preview.png").string(), "--memory-limit", "8"});
  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
  EXPECT_NE(outcome.err.find("page 2"), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadText(In("out.tif")), "the previous output");
  EXPECT_EQ(ReadText(In("preview.png")), "the previous preview");
  // The first page's preview would have this numbered name, so it must be gone as well, not only
  // the names given on the command line.
  EXPECT_FALSE(fs::exists(In("preview-1.png")));
  // The outputs are written under temporary names first, and a failed run has to clear those too.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(RealJobsTest, ReplacedOutputsKeepTheirModeAndLinksAreWrittenThrough) {
  const fs::path page = SampleAt("page.tif", "300");
  std::ofstream(In("mode.tif")) << "old";
  // An output that is replaced by a new file would normally take its mode from the umask, often
  // 0644. The unusual 0640 shows whether the old mode was carried over.
  ASSERT_EQ(::chmod(In("mode.tif").c_str(), 0640), 0);
  fs::create_directory(In("real"));
  std::ofstream(In("real/target.tif")) << "old";
  fs::create_symlink(In("real/target.tif"), In("link.tif"));
  // With ".tif" the name has 254 characters, one below the usual limit of 255 for a file name. A
  // temporary name made by adding a suffix to the whole name would be too long to create.
  const std::string longName(250, 'n');
  for (const fs::path& out : {In("mode.tif"), In("link.tif"), In(longName + ".tif")})
    ASSERT_EQ(Run({"auto", page.string(), "-o", out.string(), "-q"}).exitCode, 0) << out;
  struct stat status {};
  ASSERT_EQ(::stat(In("mode.tif").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  // The link must still be a link and its target must hold the new page. Renaming a finished file
  // over the link would replace the link and leave "old" in the target.
  EXPECT_TRUE(fs::is_symlink(In("link.tif")));
  EXPECT_EQ(inktrap::host::ReadSeparatedTiff(In("real/target.tif")).width, 160);
  EXPECT_EQ(inktrap::host::ReadSeparatedTiff(In(longName + ".tif")).width, 160);
}

// Numbers in the parameters file are range-checked as the options are, never wrapped.
TEST_F(RealJobsTest, ParamsFileValuesAreCheckedLikeTheirOptions) {
  const fs::path page = SampleAt("page.tif", "300");
  fs::create_directory(In("folder.json"));
  struct Case {
    std::string json;
    std::string message;
  };
  // The large integers are chosen so that wrapping to 32 bits would give a valid value: 4294967306
  // is 2^32 + 10 and would pass as 10, and 4294967316 would pass as 20 percent. 1e999 is too large
  // for a double, so parsing already fails.
  const std::vector<Case> cases = {
      {R"({"bounds": [0, 0, 4294967306, 4294967306]})", "\"bounds\": 4294967306 is not an integer"},
      {R"({"processLevel": 4294967316})", "\"processLevel\": 4294967316 is not an integer"},
      {R"({"processLevel": 101})", "\"processLevel\": 101 is not a percentage"},
      {R"({"trapWidth": 1e999})", "not valid JSON"},
      {R"({"trapWidth": "0.5furlong"})", "\"trapWidth\": \"0.5furlong\" is not a width"},
      {R"({"trapWidth": 300})", "\"trapWidth\": 300"},
      {R"({"trapWidth": )", "not valid JSON"},
      {R"({"spotRules": "A>B"})", "\"spotRules\" must be an array of strings"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const fs::path params = In(std::to_string(i) + ".json");
    std::ofstream(params) << cases[i].json;
    const Outcome outcome =
        Run({"auto", page.string(), "-o", In("out.tif").string(), "--params", params.string()});
    EXPECT_EQ(outcome.exitCode, 2) << cases[i].json << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(params.string() + ": "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(cases[i].message), std::string::npos) << cases[i].json << ": " << outcome.err;
  }
  // A folder in place of the file is a failure to read an input, with exit code 1. Bad contents,
  // as in the cases above, exit with 2.
  const Outcome folder =
      Run({"auto", page.string(), "-o", In("out.tif").string(), "--params", In("folder.json").string()});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_NE(folder.err.find("folder.json: a folder, not a parameters file"), std::string::npos) << folder.err;
  // 4294967299 is 2^32 + 3 and would wrap to 3, so the message has to quote the number as it was
  // written.
  std::ofstream(In("manual.json")) << R"({"direction": 4294967299, "inkThreshold": 256})";
  const Outcome manual =
      Run({"manual", page.string(), "-o", In("out.tif").string(), "--mask",
           Mask("m.png", 160, 120, {0, 0, 80, 60}).string(), "--params", In("manual.json").string()});
  EXPECT_EQ(manual.exitCode, 2);
  EXPECT_NE(manual.err.find("manual.json: \"direction\": 4294967299"), std::string::npos) << manual.err;
  EXPECT_FALSE(fs::exists(In("out.tif")));
}

}  // namespace

TEST_F(RealJobsTest, StopSignalsEndTheRunWithNothingWritten) {
  const fs::path page = SampleAt("page.tif", "300");
  // The listing is taken after the sample is written and before the first run. Comparing whole
  // listings catches a leftover temporary file as well as an output.
  const std::vector<std::string> before = Files();
  struct Case {
    std::vector<int> signals;
    int exitCode;
  };
  // One signal is a request to stop, answered in the tool's own time; a second ends it at once.
  for (const Case& c :
       std::vector<Case>{{{SIGTERM}, 143}, {{SIGHUP}, 129}, {{SIGHUP, SIGTERM}, 128 + SIGTERM}}) {
    const Outcome outcome = RunSignalled({"auto", page.string(), "-o", In("out.tif").string()}, c.signals);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err;
    // The exit codes are 128 plus the signal's number: 15 for SIGTERM gives 143, 1 for SIGHUP
    // gives 129. With two signals the second one decides the code, and the message isn't required
    // because the run may end before printing it.
    if (c.signals.size() == 1) {
      EXPECT_NE(outcome.err.find("interrupted"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(RealJobsTest, AProfileThatIsNoCmykProfileStillGivesPreviews) {
  SeparatedImage page = inktrap::host::ReadSeparatedTiff(SampleAt("page.tif", "300"));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number bytes = 0;
  // With a null buffer this call only reports the size. The vector has to be given that size
  // before the second call writes into it, and the profile can be closed only after that.
  cmsSaveProfileToMem(srgb, nullptr, &bytes);
  page.iccProfile.assign(bytes, 0);
  cmsSaveProfileToMem(srgb, page.iccProfile.data(), &bytes);
  cmsCloseProfile(srgb);
  inktrap::host::WriteSeparatedTiff(page, In("srgb.tif"));
  const Outcome outcome = Run({"auto", In("srgb.tif").string(), "-o", In("out.tif").string(), "--preview",
                               In("preview.png").string(), "--trap-map", In("map.png").string()});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // The embedded profile is for RGB, so it can't describe the page's inks. That costs the pictures
  // their colour accuracy and gives a notice, but the run still succeeds with both pictures
  // written.
  EXPECT_NE(outcome.err.find("not a usable CMYK profile; using the plain ink model"), std::string::npos)
      << outcome.err;
  EXPECT_TRUE(fs::exists(In("preview.png")));
  EXPECT_TRUE(fs::exists(In("map.png")));
}

// The limit bounds what the tool holds for a page, its previews and its trap map together, not one image's
// bytes: a page far larger than the limit streams within it, and a limit too small for one band of its
// rows is refused.
TEST_F(RealJobsTest, MemoryLimitBoundsThePeakOfTheWholeRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow and quarantine are part of the peak";
#endif
  // 144 MiB of pixel data, streamed through a window of rows: the page need not fit in the limit.
  const fs::path page = SampleAt("page.tif", "300", "1600x16000");
  const fs::path tiny = SampleAt("tiny.tif", "300", "64x64");
  // The runs differ only in input and limit, so a difference in peak memory comes from the page
  // and not from the options or the number of threads.
  const auto run = [&](const fs::path& input, const std::string& limit) {
    return Run({"auto", input.string(), "-o", In("out.tif").string(), "--memory-limit", limit, "--trap-width",
                "2", "--preview", In("preview.png").string(), "--trap-map", In("map.png").string(),
                "--threads", "2", "-q"});
  };
  // The peak for a 64 x 64 page stands for what the process needs anyway, such as its code and
  // libraries. It is subtracted from the later peaks, so that the limit is compared with what the
  // page adds.
  const Outcome baseline = run(tiny, "128");
  ASSERT_EQ(baseline.exitCode, 0) << baseline.err;
  const Outcome fits = run(page, "128");
  ASSERT_EQ(fits.exitCode, 0) << fits.err;
  // The peaks are in KiB, so 128 * 1024 is the limit of 128 MiB.
  EXPECT_LE(fits.maxResidentKiB - baseline.maxResidentKiB, 128 * 1024)
      << fits.maxResidentKiB << " KiB against " << baseline.maxResidentKiB << " KiB for a tiny page";
  // The lower bound guards the measurement itself: a peak that didn't grow with the page would
  // pass the check above without showing anything.
  EXPECT_GT(fits.maxResidentKiB - baseline.maxResidentKiB, 8 * 1024);
  // The baseline run wrote the same file with 64 rows, so this height shows that the large page
  // replaced it in full.
  EXPECT_EQ(inktrap::host::ReadSeparatedTiff(In("out.tif")).height, 16000);
  // Too little for one band's rows: refused before a row is trapped.
  const Outcome refused = run(page, "16");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("page.tif: trapping the page a band of"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("more than the limit of 16.0 MiB"), std::string::npos) << refused.err;
  // Planning's windows and the pictures begun, a few MiB each, never the page.
  EXPECT_LT(refused.maxResidentKiB - baseline.maxResidentKiB, 32 * 1024);
}

// Plates stream as a TIFF does: a page over the limit's pixel-data check traps in its windows, within the
// limit, to the bytes the same page as a TIFF traps to.
TEST_F(RealJobsTest, PlatesOverTheMemoryLimitTrapThroughTheirWindows) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow and quarantine are part of the peak";
#endif
  const fs::path page = SampleAt("page.tif", "300", "1600x16000");
  const fs::path tiny = SampleAt("tiny.tif", "300", "64x64");
  fs::create_directory(In("plates"));
  // Width 0 makes plates that hold the untrapped page, so the later run does the trapping itself.
  // No memory limit is set for this preparation.
  ASSERT_EQ(
      Run({"auto", page.string(), "--plates", In("plates").string(), "--trap-width", "0", "-q"}).exitCode, 0);
  // The input is a list because it is either one path or the --plates-in option with its folder.
  // All else stays equal, so the two large runs can be compared byte for byte.
  const auto run = [&](const std::vector<std::string>& input, const std::string& output) {
    std::vector<std::string> arguments{"auto"};
    arguments.insert(arguments.end(), input.begin(), input.end());
    arguments.insert(arguments.end(), {"-o", In(output).string(), "--memory-limit", "128", "--trap-width",
                                       "2", "--threads", "2", "-q"});
    return Run(arguments);
  };
  const Outcome baseline = run({tiny.string()}, "tiny-out.tif");
  ASSERT_EQ(baseline.exitCode, 0) << baseline.err;
  const Outcome plates = run({"--plates-in", In("plates").string()}, "from-plates.tif");
  ASSERT_EQ(plates.exitCode, 0) << plates.err;
  EXPECT_LE(plates.maxResidentKiB - baseline.maxResidentKiB, 128 * 1024)
      << plates.maxResidentKiB << " KiB against " << baseline.maxResidentKiB << " KiB for a tiny page";
  // The TIFF runs under the same limit and width, so both sides of the comparison are trapped in
  // windows and neither is a reference made with the whole page in memory.
  ASSERT_EQ(run({page.string()}, "from-tiff.tif").exitCode, 0);
  EXPECT_TRUE(inktrap::host::ReadSeparatedTiff(In("from-plates.tif")).planes ==
              inktrap::host::ReadSeparatedTiff(In("from-tiff.tif")).planes);
}
