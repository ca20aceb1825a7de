/*
 * Renders small PostScript and PDF documents that the tests write themselves, and compares the
 * plates, ink names, CMYK equivalents and error messages with known answers. A test puts its
 * document in a scratch folder, builds a RenderedDocument from it and reads pages by an index that
 * starts at 0, while page names and messages count from 1. Plates hold 0 for full ink and 255 for
 * none, the reverse of PostScript's amounts. The fixtures build on each other: the base one gives
 * a test its own temporary folder and checks at the end that it is empty, and the next skips where
 * Ghostscript is absent.
 */
#include "render/ghostscript_renderer.h"

#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/image_io_error.h"
#include "io/pixel_image.h"
#include "plate_files.h"
#include "render/child_process.h"
#include "scratch_folder.h"

namespace inktrap::render {
namespace {

namespace fs = std::filesystem;
using host::SeparatedImage;

// Looks through the folders in PATH in order and stops at the first that holds the program with
// execute permission. Empty entries are passed over.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // getenv returns null for an unset variable, and a string must not be built from null; an empty
  // list of folders then gives false.
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
  return false;
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  // The name is kept as a pointer, not copied, so it must outlive the object; the callers here
  // pass literals.
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after it.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    // A variable that did not exist before is removed again. Setting it to an empty string would
    // not be the same state for programs that test whether it is set.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly over a value set in between.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Every renderer test points TMPDIR at a folder of its own, named with a '%' that Ghostscript must not
// expand in its output file name, and checks that no temporary folder is left in it, whatever the outcome.
class RendererTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    // The base comes first because In names a path inside the folder that it prepares. The
    // temporary folder must then exist before TMPDIR points at it.
    ScratchFolderTest::SetUp();
    temporary_ = In("tmp%d");
    fs::create_directory(temporary_);
    temporaryDirectory_.emplace("TMPDIR", temporary_.string());
  }
  void TearDown() override {
    // Objects local to the test body are destroyed by now, so a RenderedDocument has had its
    // chance to clean up. The check runs before the base's TearDown, and TMPDIR is put back in
    // between.
    EXPECT_TRUE(fs::is_empty(temporary_)) << "a temporary folder was left in " << temporary_;
    temporaryDirectory_.reset();
    ScratchFolderTest::TearDown();
  }

  fs::path temporary_;
  // Optional because its value depends on a path known only in SetUp, and so that TearDown can end
  // it at a chosen moment.
  std::optional<ScopedEnvironment> temporaryDirectory_;
};

// The cases that run Ghostscript.
class GhostscriptTest : public RendererTest {
 protected:
  void SetUp() override {
    // GoogleTest runs TearDown even when SetUp skips, so the base part must be complete before the
    // skip; otherwise the emptiness check would look at a path that was never set.
    RendererTest::SetUp();
    if (!OnPath("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  }

  // Writes the PDF beside its source, "two.ps" becoming "two.pdf". Callers check first that ps2pdf
  // is installed.
  fs::path Pdf(const fs::path& postScript) const {
    fs::path pdf = postScript;
    pdf.replace_extension(".pdf");
    const ChildOutcome outcome = RunChildProcess({"ps2pdf", postScript.string(), pdf.string()});
    // GoogleTest's ASSERT macros need a function that returns void, so a failed conversion is
    // recorded here and the path is returned all the same.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors;
    return pdf;
  }
};

// Two pages of one inch. Page 1: 80 % cyan on the left half, PANTONE 185 C in full on the top right, 40 %
// of Spot/Varnish on the bottom right. Page 2: 60 % yellow and 50 % black on the bottom half, Spot/Varnish
// in full on the top half.
constexpr char kTwoPages[] = R"(%!PS-Adobe-3.0
%%Pages: 2
%%EndComments
/Pantone [/Separation (PANTONE 185 C) /DeviceCMYK {dup 0 mul exch dup 0.91 mul exch dup 0.76 mul exch 0.06 mul}] def
/Varnish [/Separation (Spot/Varnish) /DeviceCMYK {dup 0.1 mul exch dup 0.1 mul exch 0 mul 0}] def
%%Page: 1 1
<< /PageSize [72 72] >> setpagedevice
0.8 0 0 0 setcmykcolor 0 0 36 72 rectfill
Pantone setcolorspace 1 setcolor 36 36 36 36 rectfill
Varnish setcolorspace 0.4 setcolor 36 0 36 36 rectfill
showpage
%%Page: 2 2
<< /PageSize [72 72] >> setpagedevice
0 0 0.6 0.5 setcmykcolor 0 0 72 36 rectfill
Varnish setcolorspace 1 setcolor 0 36 72 36 rectfill
showpage
%%EOF
)";

// Rows count from the top, whereas PostScript's y counts from the bottom. The rectangle "36 36 36
// 36" is therefore found at x = 75, y = 25 on a plate of 100 x 100, the top right.
uint8_t At(const SeparatedImage& image, size_t channel, int32_t x, int32_t y) {
  return image.planes[channel][static_cast<size_t>(y * image.width + x)];
}

void ExpectEquivalent(const std::optional<host::CmykEquivalent>& actual,
                      const host::CmykEquivalent& expected) {
  // An equivalent may be absent, and reading an empty optional is undefined, so this ends the
  // helper early. It does not end the calling test.
  ASSERT_TRUE(actual.has_value());
  // Ghostscript's steps of 1/32760 are about 0.00003, so the tolerance of 0.0001 takes in a
  // rounding of one step, such as 0.91 against 29811/32760.
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR((*actual)[i], expected[i], 1e-4) << "component " << i;
}

// The fixture already derives from a GoogleTest class, so the parameter comes from the interface
// class; TestWithParam would bring in a second Test base.
class TwoPageTest : public GhostscriptTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TwoPageTest, RendersEveryPageIntoPlatesWithInkNamesAndEquivalents) {
  // The PostScript file is written for both parameters, and "pdf" replaces it with its conversion,
  // so both forms must meet the same expectations.
  fs::path document = WriteText("two.ps", kTwoPages);
  if (std::string(GetParam()) == "pdf") {
    if (!OnPath("ps2pdf")) GTEST_SKIP() << "ps2pdf is not installed";
    document = Pdf(document);
  }
  const RenderedDocument rendered(document, {.resolution = 100});
  ASSERT_EQ(rendered.Pages().size(), 2u);

  // Index 0 is the document's page 1. One inch at 100 pixels per inch gives the 100 x 100 pixels
  // checked below.
  const SeparatedImage first = rendered.ReadPage(0, host::kNoByteLimit);
  EXPECT_EQ(host::DescribeInconsistency(first), "");
  EXPECT_EQ(first.width, 100);
  EXPECT_EQ(first.height, 100);
  EXPECT_EQ(first.xResolution, 100);
  EXPECT_EQ(first.yResolution, 100);
  EXPECT_EQ(first.resolutionUnit, host::ResolutionUnit::kInch);
  EXPECT_EQ(first.metadata.pageName, "page 1");
  EXPECT_EQ(first.inkNames, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "PANTONE 185 C",
                                                      "Spot/Varnish"}));
  // 80 % ink is 204 of 255, stored as 255 - 204 = 51. In the same way 40 % is 102 and is stored as
  // 153.
  EXPECT_EQ(At(first, 0, 25, 50), 51);
  EXPECT_EQ(At(first, 0, 75, 25), 255);
  EXPECT_EQ(At(first, 4, 75, 25), 0);
  EXPECT_EQ(At(first, 4, 75, 75), 255);
  EXPECT_EQ(At(first, 5, 75, 75), 153);
  EXPECT_EQ(At(first, 5, 25, 75), 255);
  // The cyan area must leave the other process plates bare.
  for (size_t channel : {1, 2, 3})
    EXPECT_EQ(At(first, channel, 25, 50), 255);
  // Fatal, because the lines below index up to entry 5.
  ASSERT_EQ(first.inkEquivalents.size(), 6u);
  ExpectEquivalent(first.inkEquivalents[0], {1, 0, 0, 0});
  ExpectEquivalent(first.inkEquivalents[3], {0, 0, 0, 1});
  // Ghostscript's scale of 32760 rounds 0.91 to 29811.
  ExpectEquivalent(first.inkEquivalents[4], {0, 29811 / 32760.0, 24897 / 32760.0, 1966 / 32760.0});
  ExpectEquivalent(first.inkEquivalents[5], {0.1, 0.1, 0, 0});

  const SeparatedImage second = rendered.ReadPage(1, host::kNoByteLimit);
  EXPECT_EQ(second.metadata.pageName, "page 2");
  // Page 2 does not use the PANTONE ink and gets no plate for it, so Spot/Varnish moves from
  // channel 5 to channel 4. Channels must be looked up by name for each page and not carried over
  // from another.
  EXPECT_EQ(second.inkNames,
            (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Spot/Varnish"}));
  // 60 % is 153 of 255, stored as 102. For 50 %, half of 65535 cut to 32767 has the high byte 127,
  // and 255 - 127 gives the 128 on the next line.
  EXPECT_EQ(At(second, 2, 50, 75), 102);
  EXPECT_EQ(At(second, 3, 50, 75), 128);
  EXPECT_EQ(At(second, 4, 50, 75), 255);
  EXPECT_EQ(At(second, 4, 50, 25), 0);
  EXPECT_EQ(At(second, 0, 50, 25), 255);
  ExpectEquivalent(second.inkEquivalents[4], {0.1, 0.1, 0, 0});
}

// The parameter also becomes part of the test's name, so a failure shows which form of the
// document it came from.
INSTANTIATE_TEST_SUITE_P(PostScriptAndPdf, TwoPageTest, ::testing::Values("ps", "pdf"));

TEST_F(GhostscriptTest, RendersTheChosenPagesUnderTheirNumbersInTheDocument) {
  if (!OnPath("ps2pdf")) GTEST_SKIP() << "ps2pdf is not installed";
  const fs::path document = Pdf(WriteText("two.ps", kTwoPages));
  // A lastPage of 0 means up to the end, and one past the end is cut off there: 2 to 9 gives page
  // 2 alone.
  const struct {
    int32_t firstPage;
    int32_t lastPage;
    std::vector<std::string> pageNames;
    std::vector<size_t> inkCounts;
  } cases[] = {
      {1, 0, {"page 1", "page 2"}, {6, 5}},
      {2, 0, {"page 2"}, {5}},
      {1, 1, {"page 1"}, {6}},
      {2, 2, {"page 2"}, {5}},
      {2, 9, {"page 2"}, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pages " << c.firstPage << " to " << c.lastPage);
    // Names and ink counts are checked here, not pixels, so a coarse resolution is enough.
    const RenderedDocument rendered(document,
                                    {.resolution = 20, .firstPage = c.firstPage, .lastPage = c.lastPage});
    std::vector<std::string> pageNames;
    std::vector<size_t> inkCounts;
    // The index counts the rendered pages, not those of the document: with firstPage 2, index 0
    // must carry the name "page 2".
    for (size_t page = 0; page < rendered.Pages().size(); ++page) {
      const SeparatedImage image = rendered.ReadPage(page, host::kNoByteLimit);
      pageNames.push_back(image.metadata.pageName);
      inkCounts.push_back(image.inkNames.size());
    }
    EXPECT_EQ(pageNames, c.pageNames);
    EXPECT_EQ(inkCounts, c.inkCounts);
  }
}

TEST_F(GhostscriptTest, InkNamesSurviveTiffsepsFileNames) {
  // Every kind of byte that tiffsep escapes in a file name, and some that it keeps.
  const std::vector<std::string> spots{"50% Grey",  "C:\\Inks", "Caf\xC3\xA9",  "Del\x7F",
                                       "Paren (x)", "Quote\"d", "Spot/Varnish", "Tab\tStop"};
  // The page is 72 points wide and the eight inks take a stripe of 8 points each, 64 in all. A
  // ninth would still fit, a tenth would not.
  std::string program = "%!PS\n<< /PageSize [72 72] >> setpagedevice\n";
  for (size_t i = 0; i < spots.size(); ++i) {
    std::string name;
    for (const char c : spots[i]) {
      char octal[8];
      // Writing the bytes as octal escapes carries parentheses, backslashes and non-ASCII bytes
      // through a PostScript string unharmed: '(' becomes \050. Without the cast, a byte such as
      // 0xC3 could be negative as a char, be widened to a large number and overrun the three
      // digits expected here.
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      name += octal;
    }
    program += "[/Separation (" + name + ") /DeviceCMYK {pop 0.25 0 0.5 0}] setcolorspace 1 setcolor " +
               std::to_string(i * 8) + " 0 8 72 rectfill\n";
  }
  program += "showpage\n";
  const RenderedDocument rendered(WriteText("names.ps", program), {.resolution = 72});
  ASSERT_EQ(rendered.Pages().size(), 1u);
  // PlateFileName has to reproduce the names Ghostscript really wrote, since other tests can build
  // plate files with it.
  for (const PlateFile& plate : rendered.Pages()[0].plates)
    EXPECT_EQ(PlateFileName(rendered.Pages()[0].pageName, plate.inkName), plate.file.filename().string());
  const SeparatedImage image = rendered.ReadPage(0, host::kNoByteLimit);
  // The spots are listed in byte order and painted in that same order. A name added out of order
  // would make this expectation depend on which of the two orders the channels follow.
  std::vector<std::string> expected{"Cyan", "Magenta", "Yellow", "Black"};
  expected.insert(expected.end(), spots.begin(), spots.end());
  EXPECT_EQ(image.inkNames, expected);
  for (size_t i = 0; i < spots.size(); ++i) {
    SCOPED_TRACE(spots[i]);
    // At 72 pixels per inch a point is a pixel, so stripe i covers x from 8i to 8i + 7 and 8i + 4
    // lies inside it; for i = 2 that is x = 20.
    EXPECT_EQ(At(image, 4 + i, static_cast<int32_t>(i * 8 + 4), 36), 0);
    ExpectEquivalent(image.inkEquivalents[4 + i], {0.25, 0, 0.5, 0});
  }
}

TEST_F(GhostscriptTest, KeepsEverySpotInkPastGhostscriptsDefaultOfTen) {
  // Twelve stripes of 6 points fill the 72 points exactly.
  std::string program = "%!PS\n<< /PageSize [72 72] >> setpagedevice\n";
  std::vector<std::string> expected{"Cyan", "Magenta", "Yellow", "Black"};
  for (int i = 0; i < 12; ++i) {
    // The leading zero keeps byte order equal to painting order: "Spot 02" sorts before "Spot 10",
    // while "Spot 2" would sort after it.
    const std::string name = "Spot " + std::string(i < 10 ? "0" : "") + std::to_string(i);
    expected.push_back(name);
    // The procedure adds three zeros behind the tint, so the tint itself becomes the cyan amount
    // of the equivalent.
    program += "[/Separation (" + name + ") /DeviceCMYK {0 0 0}] setcolorspace 1 setcolor " +
               std::to_string(i * 6) + " 0 6 72 rectfill\n";
  }
  program += "showpage\n";
  const RenderedDocument rendered(WriteText("spots.ps", program), {.resolution = 72});
  const SeparatedImage image = rendered.ReadPage(0, host::kNoByteLimit);
  EXPECT_EQ(image.inkNames, expected);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(At(image, 4 + i, static_cast<int32_t>(i * 6 + 3), 36), 0) << expected[4 + i];
    // An ink without a plate of its own would be turned into its equivalent, which is full cyan
    // here, and show as 0. The bare cyan plate proves that this did not happen.
    EXPECT_EQ(At(image, 0, static_cast<int32_t>(i * 6 + 3), 36), 255) << expected[4 + i];
    EXPECT_TRUE(image.inkEquivalents[4 + i].has_value()) << expected[4 + i];
  }
}

TEST_F(GhostscriptTest, OverprintSettingReachesGhostscript) {
  // Full cyan under an overprinting varnish.
  const fs::path document = WriteText("overprint.ps", R"(%!PS
<< /PageSize [20 20] >> setpagedevice
1 0 0 0 setcmykcolor 0 0 20 20 rectfill
true setoverprint
[/Separation (Varnish) /DeviceCMYK {0 0 0 4 -1 roll 0.5 mul}] setcolorspace 1 setcolor 5 5 10 10 rectfill
showpage
)");
  // With overprint disabled the varnish knocks out the cyan below it, leaving 255; in the other
  // two modes the cyan stays at 0.
  const struct {
    OverprintMode mode;
    uint8_t cyanUnderVarnish;
  } cases[] = {{OverprintMode::kEnable, 0}, {OverprintMode::kDisable, 255}, {OverprintMode::kSimulate, 0}};
  for (const auto& c : cases) {
    // An enum class has no stream operator, so the mode is traced as its number.
    SCOPED_TRACE(static_cast<int>(c.mode));
    const RenderedDocument rendered(document, {.resolution = 72, .overprint = c.mode});
    const SeparatedImage image = rendered.ReadPage(0, host::kNoByteLimit);
    // Fatal, because channel 4 is read next: four process inks and the varnish must be there.
    ASSERT_EQ(image.inkNames.size(), 5u);
    // The varnish covers 5 to 15 on a page of 20 pixels, so (10, 10) lies under it and (2, 2)
    // outside, where the cyan must be full in each mode.
    EXPECT_EQ(At(image, 4, 10, 10), 0);
    EXPECT_EQ(At(image, 0, 10, 10), c.cyanUnderVarnish);
    EXPECT_EQ(At(image, 0, 2, 2), 0);
  }
}

TEST_F(GhostscriptTest, DocumentNamesAreNeverTakenForOptions) {
  const fs::path original = fs::current_path();
  // The names must be passed as relative paths. An absolute path starts with '/' and could not be
  // mistaken for a switch, so the test would prove nothing.
  fs::current_path(dir_);
  // Names Ghostscript would otherwise read as a switch, an argument file or its standard input.
  for (const std::string name : {"-dNOSAFER.ps", "-q", "@arguments.ps", "%stdin", "50% off.ps"}) {
    SCOPED_TRACE(name);
    WriteText(name, kTwoPages);
    // Catching the error inside the loop lets the remaining names run and the working directory be
    // put back below.
    try {
      const RenderedDocument rendered(name, {.resolution = 20});
      EXPECT_EQ(rendered.Pages().size(), 2u);
    } catch (const host::ImageIoError& error) {
      ADD_FAILURE() << error.what();
    }
  }
  fs::current_path(original);
}

TEST_F(GhostscriptTest, FailuresNameTheDocumentAndSayWhy) {
  const fs::path document = WriteText("two.ps", kTwoPages);
  std::string manySpots = "%!PS\n<< /PageSize [61 1] >> setpagedevice\n";
  // One ink more than the 60 that the expected message names, each on a square of one point, so
  // the page needs just 61 by 1 points.
  for (int i = 0; i < 61; ++i)
    manySpots += "[/Separation (S" + std::to_string(i) + ") /DeviceCMYK {0 0 0}] setcolorspace 1 setcolor " +
                 std::to_string(i) + " 0 1 1 rectfill\n";
  manySpots += "showpage\n";
  const struct {
    const char* what;
    fs::path document;
    RenderSettings settings;
    std::vector<std::string> reasons;
  } cases[] = {
      {"a PostScript error on page 2",
       WriteText("error.ps", "%!PS\n0 0 10 10 rectfill showpage\nnosuchop\nshowpage\n"),
       {},
       {"Ghostscript failed (exit code 1)", "Error: /undefined in nosuchop"}},
      {"more spot inks than channels",
       WriteText("spots.ps", manySpots),
       {.resolution = 72},
       {"more than 60 spot inks"}},
      {"a damaged PDF",
       WriteText("damaged.pdf", "%PDF-1.4\ngarbage\n"),
       {},
       {"Ghostscript rendered no page", "Error: Couldn't initialise file"}},
      {"pages past the end", document, {.firstPage = 3}, {"Ghostscript rendered no page"}},
      {"a missing document", In("missing.ps"), {}, {"cannot read the file"}},
      {"a folder", temporary_, {}, {"not a regular file"}},
      {"no resolution", document, {.resolution = 0}, {"cannot render at 0 pixels per inch"}},
      {"an endless resolution", document, {.resolution = INFINITY}, {"cannot render at inf"}},
      {"page 0", document, {.firstPage = 0}, {"cannot render from page 0"}},
      {"a range backwards", document, {.firstPage = 2, .lastPage = 1}, {"from page 2 to page 1"}},
  };
  // The expected texts are fragments, so that the rest of a message may change. The damaged PDF
  // and the pages past the end share "rendered no page"; the PDF must also pass on Ghostscript's
  // own error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // When a constructor throws, the object's destructor does not run. The fixture's TearDown
      // therefore also checks that a failed rendering, even one that fails on its second page,
      // removes its temporary folder.
      RenderedDocument rendered(c.document, c.settings);
      ADD_FAILURE() << "rendered " << rendered.Pages().size() << " pages";
    } catch (const host::ImageIoError& error) {
      const std::string message = error.what();
      EXPECT_TRUE(message.starts_with(c.document.string() + ": ")) << message;
      // Ghostscript's errors can run over several lines, but the message must be a single one.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      for (const std::string& reason : c.reasons)
        EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
  }
}

TEST_F(GhostscriptTest, ByteLimitCoversEveryPlateOfThePage) {
  const fs::path document = WriteText("two.ps", kTwoPages);
  const RenderedDocument rendered(document, {.resolution = 100});
  // Page 1 has six plates of 100 x 100: one plate fits the limit, the page does not.
  EXPECT_EQ(rendered.ReadPage(0, 60000).planes.size(), 6u);
  // The six plates need 6 x 100 x 100 = 60000 bytes. That limit is accepted just above, so the
  // bound is inclusive, and one byte less must be refused although a plate takes only 10000.
  try {
    rendered.ReadPage(0, 59999);
    ADD_FAILURE() << "the page was read";
  } catch (const host::ImageIoError& error) {
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with(document.string() + ": page 1: ")) << message;
    EXPECT_NE(message.find("limit"), std::string::npos) << message;
    // The plates lie in a temporary folder that means nothing to the user, so the message must
    // name the document and the page instead.
    EXPECT_EQ(message.find(temporary_.string()), std::string::npos) << message;
  }
}

TEST_F(GhostscriptTest, StreamedPagesAreTheirReadPagesAndFailAsTheDocumentsPages) {
  const fs::path document = WriteText("two.ps", kTwoPages);
  const RenderedDocument rendered(document, {.resolution = 100});
  for (size_t page = 0; page < rendered.Pages().size(); ++page) {
    SCOPED_TRACE(::testing::Message() << "page " << page + 1);
    const SeparatedImage whole = rendered.ReadPage(page, host::kNoByteLimit);
    // One stream serves the three passes below, so its rows must be readable again from the top.
    const std::unique_ptr<RenderedPage> stream = rendered.StreamPage(page);
    // Single rows, blocks that do not divide the height (14 times 7 rows, then 2) and the whole
    // page at once.
    for (const int32_t rows : {1, 7, 100})
      ExpectStreamedAs(*stream, whole, rows);
  }

  // A plate damaged past its header: the page opens, and its rows fail as the document's page.
  const std::vector<PlateFile>& plates = rendered.Pages()[0].plates;
  const auto magenta = std::find_if(plates.begin(), plates.end(),
                                    [](const PlateFile& plate) { return plate.inkName == "Magenta"; });
  // The iterator is dereferenced below, so a missing plate must end the test here.
  ASSERT_NE(magenta, plates.end());
  // The new file takes the place of the rendered plate and keeps its ink, size and resolution, so
  // that opening the page finds nothing amiss. With 10 rows to a strip, strip 9 holds rows 90 to
  // 99.
  WritePlate(magenta->file, {.inkName = "Magenta",
                             .width = 100,
                             .height = 100,
                             .xResolution = 100,
                             .yResolution = 100,
                             .damaged = true,
                             .rowsPerStrip = 10});
  const std::unique_ptr<RenderedPage> damaged = rendered.StreamPage(0);
  // One full plane for each of page 1's six inks. The targets point into these vectors, which must
  // not be resized while the pointers are in use.
  std::vector<std::vector<uint8_t>> planes(6, std::vector<uint8_t>(100 * 100));
  std::vector<uint8_t*> targets;
  for (std::vector<uint8_t>& plane : planes)
    targets.push_back(plane.data());
  // The end row is exclusive: rows 0 to 89 are strips 0 to 8 and must still be readable, which
  // places the failure in strip 9 alone.
  damaged->ReadRows(0, 90, targets);
  try {
    damaged->ReadRows(90, 100, targets);
    ADD_FAILURE() << "the damaged rows were read";
  } catch (const host::ImageIoError& error) {
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with(document.string() + ": page 1: cannot read strip 9")) << message;
  }
}

struct Composite {
  uint32_t width = 0;
  uint32_t height = 0;
  // Contiguous C, M, Y, K samples as stored: ink amounts, 0 for none.
  std::vector<uint16_t> samples;
};

// Renders the document in one go with a Ghostscript device that writes the four inks interleaved.
// The fixed 150 pixels per inch must equal the resolution of the plates it is compared with. If
// the file cannot be opened, the size stays 0 and the caller's ASSERT on the width stops the test.
Composite RenderComposite(const fs::path& document, const std::string& device, const fs::path& output) {
  // Text and graphics alpha bits of 1 turn anti-aliasing off, so edge pixels are not blended and
  // can be compared exactly.
  const ChildOutcome outcome = RunChildProcess(
      {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device, "-r150", "-dTextAlphaBits=1",
       "-dGraphicsAlphaBits=1", "-sOutputFile=" + output.string(), "-f" + document.string()});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output << outcome.errors;
  Composite composite;
  TIFF* tiff = TIFFOpen(output.c_str(), "r");
  if (tiff == nullptr) return composite;
  // TIFFGetField leaves its target alone when a tag is missing, so the starting value stands in
  // that case.
  uint16_t bits = 8;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &composite.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &composite.height);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  // The size comes in bytes from libtiff and already allows for the depth: with 16 bits a row
  // takes 8 bytes for each pixel.
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
  for (uint32_t y = 0; y < composite.height; ++y) {
    TIFFReadScanline(tiff, row.data(), y);
    // There are four samples to a pixel. libtiff hands over 16-bit samples in the machine's own
    // byte order, so they can be read as uint16_t directly.
    for (size_t i = 0; i < size_t{composite.width} * 4; ++i)
      composite.samples.push_back(bits == 16 ? reinterpret_cast<const uint16_t*>(row.data())[i] : row[i]);
  }
  TIFFClose(tiff);
  return composite;
}

// Ghostscript turns each colour value into 16 bits first. tiffsep keeps the high byte of it, tiff32nc
// rounds to the nearest of 255 steps; the plates therefore equal the high bytes of tiff64nc exactly and
// differ from tiff32nc by one step in some tints.
TEST_F(GhostscriptTest, ProcessPlatesMatchGhostscriptsCmykComposites) {
  // A ramp of tints that fall between Ghostscript's steps, then flat fills, a stroke, text and a curve. No
  // edge lies on a pixel boundary: there tiffsep leaves out the pixel that the composite devices fill.
  std::string program = "%!PS\n<< /PageSize [144 144] >> setpagedevice\n";
  // The bars are 1.4137 points wide, nearly 3 pixels at 150 per inch, and the last ends near 141.5
  // of the page's 144 points. The four inks climb by slightly different formulas, so that more
  // distinct tints are tried.
  for (int i = 0; i < 100; ++i) {
    char fill[160];
    std::snprintf(fill, sizeof fill, "%.6f %.6f %.6f %.6f setcmykcolor %.4f 0.07 1.4137 40.05 rectfill\n",
                  i / 99.0, (i + 0.37) / 100, std::min(1.0, (i * 2.55 + 0.5) / 255), i * 2.55 / 255,
                  0.123 + i * 1.4137);
    program += fill;
  }
  program += R"(0.8 0 0 0 setcmykcolor 10.31 50.17 60.29 60.43 rectfill
0 0.37 0.5 0 setcmykcolor 40.11 60.23 60.37 60.19 rectfill
0.13 0.21 0.77 0.4 setcmykcolor 2.03 setlinewidth 5.11 140.13 moveto 130.17 45.29 lineto stroke
0 0 0 1 setcmykcolor /Helvetica findfont 18 scalefont setfont 20.13 120.17 moveto (Trap) show
0.5 0.5 0 0.2 setcmykcolor newpath 100.13 100.17 25.11 0 360 arc fill
showpage
)";
  const fs::path document = WriteText("cmyk.ps", program);
  const RenderedDocument rendered(document, {.resolution = 150});
  const SeparatedImage plates = rendered.ReadPage(0, host::kNoByteLimit);
  const Composite deep = RenderComposite(document, "tiff64nc", In("deep.tif"));
  const Composite composite = RenderComposite(document, "tiff32nc", In("composite.tif"));
  // Equal sizes are required before the loop, which uses one index for the plates and both
  // composites.
  ASSERT_EQ(deep.width, static_cast<uint32_t>(plates.width));
  ASSERT_EQ(deep.height, static_cast<uint32_t>(plates.height));
  ASSERT_EQ(composite.samples.size(), deep.samples.size());
  // Totals are kept in place of an expectation per sample: with 300 x 300 pixels and four inks,
  // one wrong rounding could otherwise print many thousands of failures.
  size_t inked = 0;
  size_t differentFromDeep = 0;
  size_t differentFromComposite = 0;
  size_t furtherThanOneStep = 0;
  for (size_t pixel = 0; pixel < size_t{deep.width} * deep.height; ++pixel)
    for (size_t channel = 0; channel < 4; ++channel) {
      const int plate = plates.planes[channel][pixel];
      // The composites store ink amounts and the plates the reverse, hence 255 minus the value.
      // Take the 16-bit value 4848: its high byte is 18, giving 237, while 4848 / 257 = 18.9
      // rounds to 19, giving 236 in the 8-bit composite.
      const int fromDeep = 255 - (deep.samples[pixel * 4 + channel] >> 8);
      const int fromComposite = 255 - composite.samples[pixel * 4 + channel];
      inked += plate != 255;
      differentFromDeep += plate != fromDeep;
      differentFromComposite += plate != fromComposite;
      furtherThanOneStep += std::abs(plate - fromComposite) > 1;
    }
  // Blank pages would agree perfectly, so a good part of the 360000 samples must carry ink for the
  // comparisons to mean anything.
  EXPECT_GT(inked, size_t{100000});
  EXPECT_EQ(differentFromDeep, 0u);
  EXPECT_EQ(furtherThanOneStep, 0u);
  // The ramp holds tints where the two roundings part.
  EXPECT_GT(differentFromComposite, 0u);
}

// Built on RendererTest and not on GhostscriptTest, so that it also runs where Ghostscript is
// missing.
TEST_F(RendererTest, MissingGhostscriptSaysWhatToInstall) {
  const fs::path document = WriteText("two.ps", kTwoPages);
  fs::create_directory(In("empty"));
  // With PATH naming one empty folder, an installed Ghostscript cannot be found either. The old
  // value returns when the test body ends.
  const ScopedEnvironment path("PATH", In("empty").string());
  try {
    RenderedDocument rendered(document, {});
    ADD_FAILURE() << "rendered without Ghostscript";
  } catch (const host::ImageIoError& error) {
    const std::string message = error.what();
    EXPECT_TRUE(message.starts_with(document.string() + ": ")) << message;
    EXPECT_NE(message.find("install Debian's ghostscript package"), std::string::npos) << message;
  }
}

TEST_F(RendererTest, RecognisesDocumentsByNameOrFirstBytes) {
  // A known extension decides by itself, in either case and even for an empty file; otherwise the
  // first bytes do. "%PDF" without the hyphen and "%!P" cut short are not enough, and a file named
  // "pdf" has no extension. A std::string built from a literal stops at the first zero byte, so
  // "dos-eps" is written with five bytes.
  const struct {
    const char* name;
    std::string content;
    bool renderable;
  } cases[] = {
      {"page.pdf", "", true},
      {"PAGE.PDF", "", true},
      {"art.Eps", "", true},
      {"job.ps", "", true},
      {"job", "%!PS-Adobe-3.0\n", true},
      {"art.bin", "%!PS-Adobe-3.0 EPSF-3.0\n", true},
      {"download", "%PDF-1.7\n", true},
      {"dos-eps", "\xC5\xD0\xD3\xC6\x1e\0\0\0", true},
      {"page.tif", "II*\0", false},
      {"notes.txt", "%PDF is a format", false},
      {"empty", "", false},
      {"short", "%!P", false},
      {"pdf", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsRenderable(WriteText(c.name, c.content)), c.renderable);
  }
  // The extension is judged without the file having to exist, which leaves a missing PDF to be
  // reported when it is rendered. With neither extension nor content to go by, the answer is false
  // and not an exception.
  EXPECT_TRUE(IsRenderable(In("missing.pdf")));
  EXPECT_FALSE(IsRenderable(In("missing")));
}

}  // namespace
}  // namespace inktrap::render
