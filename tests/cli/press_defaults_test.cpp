// What press people expect of `inktrap auto` without being told: spot inks trapped against process inks
// and each other by neutral density, clear and opaque inks treated as their types say, photographs left
// alone while the flat art around them traps as before, rules that trap or are refused, spot inks
// previewed in their own colours and a trap map that says what its colours mean.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"

namespace {

using namespace inktrap::clitest;

constexpr size_t kCyan = 0, kMagenta = 1, kYellow = 2, kBlack = 3;

struct Box {
  int32_t left, top, right, bottom;
  bool Holds(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  Box Grown(int32_t by) const { return {left - by, top - by, right + by, bottom + by}; }
};

// Colours each pixel of `box` with `ink` alone at full strength, knocking out what lay beneath.
void Paint(SeparatedImage& page, const Box& box, size_t ink) {
  for (int32_t y = box.top; y < box.bottom; ++y)
    for (int32_t x = box.left; x < box.right; ++x)
      for (size_t channel = 0; channel < page.planes.size(); ++channel)
        page.planes[channel][static_cast<size_t>(y * page.width + x)] = channel == ink ? 0 : 255;
}

// A photograph: every process ink varies smoothly with a little grain, and a petal of strong magenta
// with a sharp rim, the kind of edge that the library would trap.
void PaintPhoto(SeparatedImage& page, const Box& box) {
  const double petalX = (box.left + box.right) / 2.0;
  const double petalY = (box.top + box.bottom) / 2.0;
  for (int32_t y = box.top; y < box.bottom; ++y)
    for (int32_t x = box.left; x < box.right; ++x) {
      const size_t i = static_cast<size_t>(y * page.width + x);
      const bool petal = std::hypot(x - petalX, y - petalY) < 14;
      for (size_t ink = 0; ink < 4; ++ink) {
        const double wave = std::sin(x / (6.0 + ink) + ink) * std::cos(y / (8.0 + ink));
        const int32_t grain = (x * 7919 + y * 104729 + static_cast<int32_t>(ink) * 31) % 7 - 3;
        int32_t value = static_cast<int32_t>(std::lround(150 + 60 * wave)) + grain;
        if (petal && ink == kMagenta) value -= 110;
        page.planes[ink][i] = static_cast<uint8_t>(value);
      }
      for (size_t channel = 4; channel < page.planes.size(); ++channel)
        page.planes[channel][i] = 255;
    }
}

nlohmann::json ReadJson(const fs::path& file) {
  return nlohmann::json::parse(ReadText(file));
}

bool HaveGhostscript() {
  return std::system("command -v gs >/dev/null && command -v ps2pdf >/dev/null") == 0;
}

// Pixels of `box` where any channel differs between the two pages.
int64_t ChangedIn(const SeparatedImage& a, const SeparatedImage& b, const Box& box) {
  int64_t changed = 0;
  for (int32_t y = std::max(box.top, 0); y < std::min(box.bottom, a.height); ++y)
    for (int32_t x = std::max(box.left, 0); x < std::min(box.right, a.width); ++x) {
      const size_t i = static_cast<size_t>(y * a.width + x);
      bool differs = false;
      for (size_t channel = 0; channel < a.planes.size(); ++channel)
        differs |= a.planes[channel][i] != b.planes[channel][i];
      changed += differs;
    }
  return changed;
}

// Pixels outside `box` where the two pages differ.
int64_t ChangedOutside(const SeparatedImage& a, const SeparatedImage& b, const Box& box) {
  return ChangedIn(a, b, {0, 0, a.width, a.height}) - ChangedIn(a, b, box);
}

struct Pair {
  std::string first;
  std::string second;
  std::string direction;
  friend bool operator==(const Pair&, const Pair&) = default;
};

std::ostream& operator<<(std::ostream& out, const Pair& pair) {
  return out << pair.first << " / " << pair.second << ": " << pair.direction;
}

std::vector<Pair> PairsOf(const nlohmann::json& page) {
  std::vector<Pair> pairs;
  for (const nlohmann::json& pair : page["pairs"])
    pairs.push_back({pair["inks"][0], pair["inks"][1], pair["direction"]});
  return pairs;
}

std::array<uint8_t, 3> RgbAt(const fs::path& file, int32_t x, int32_t y) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_file(&png, file.c_str()), 0) << file;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  EXPECT_NE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr), 0) << file;
  const size_t at = (static_cast<size_t>(y) * png.width + static_cast<size_t>(x)) * 3;
  return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

// Spot inks of known colours, as a prepress person would give them: a red, a pale green and a metallic.
const std::vector<std::string> kInkOptions = {"--ink", "PANTONE 185 C=cmyk:0,91,76,6",
                                              "--ink", "PANTONE 372 C=cmyk:10,0,55,0",
                                              "--ink", "Metallic Gold=nd:0.4"};

class PressDefaultsTest : public CliTest {
 protected:
  // Yellow | red | pale green across the top, black under the green, magenta | gold below, paper keeping
  // the rest apart; a varnish over the top row.
  fs::path SpotPage(const std::string& name) const {
    SeparatedImage page = inktrap::host::BlankSeparatedImage(90, 80, 8);
    page.inkNames = {"Cyan",          "Magenta",       "Yellow",       "Black",
                     "PANTONE 185 C", "PANTONE 372 C", "Spot Varnish", "Metallic Gold"};
    page.xResolution = page.yResolution = 300;
    Paint(page, {0, 0, 30, 30}, kYellow);
    Paint(page, {30, 0, 60, 30}, 4);
    Paint(page, {60, 0, 90, 30}, 5);
    Paint(page, {60, 30, 90, 45}, kBlack);
    Paint(page, {0, 52, 30, 80}, kMagenta);
    Paint(page, {30, 52, 60, 80}, 7);
    for (int32_t y = 0; y < 15; ++y)
      for (int32_t x = 0; x < 90; ++x)
        page.planes[6][static_cast<size_t>(y * 90 + x)] = 0;
    inktrap::host::WriteSeparatedTiff(page, In(name));
    return In(name);
  }

  // A photograph between flat art: yellow on its left, a black bar below, magenta on its right; and,
  // apart from it, cyan against magenta.
  fs::path PhotoPage(const std::string& name) const {
    SeparatedImage page = inktrap::host::BlankSeparatedImage(200, 150, 4);
    page.inkNames = {"Cyan", "Magenta", "Yellow", "Black"};
    Paint(page, {20, 30, 60, 100}, kYellow);
    Paint(page, {60, 100, 140, 110}, kBlack);
    Paint(page, {140, 30, 180, 100}, kMagenta);
    Paint(page, {20, 120, 100, 145}, kCyan);
    Paint(page, {100, 120, 180, 145}, kMagenta);
    PaintPhoto(page, kPhoto);
    inktrap::host::WriteSeparatedTiff(page, In(name));
    return In(name);
  }

  static constexpr Box kPhoto{60, 30, 140, 100};
};

TEST_F(PressDefaultsTest, EachPagesReportListsThePairsAndDirectionsAPrepressPersonWouldChoose) {
  struct Page {
    std::string what;
    fs::path file;
    std::vector<std::string> options;
    std::vector<Pair> expected;
  };
  const std::vector<Page> pages = {
      // Yellow (0.16) spreads into the red (0.81), the pale green (0.13) into the red and into black (1.70);
      // the gold is opaque and takes the magenta; the varnish is clear and takes no part.
      {"spot inks of known colours",
       SpotPage("spots.tif"),
       kInkOptions,
       {{"PANTONE 185 C", "process", "process>PANTONE 185 C"},
        {"PANTONE 185 C", "PANTONE 372 C", "PANTONE 372 C>PANTONE 185 C"},
        {"PANTONE 372 C", "process", "PANTONE 372 C>process"},
        {"Metallic Gold", "process", "process>Metallic Gold"}}},
      // The spot disc sits in a light cyan and yellow tint and meets the magenta tint: both spread into it;
      // the varnish is clear by its name.
      {"the sample page",
       Sample("sample.tif", "400x300"),
       {},
       {{"PANTONE 185 C", "process", "process>PANTONE 185 C"}}},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.what);
    std::vector<std::string> arguments = {
        "auto",     page.file.string(),    "-o", In("out.tif").string(), "--trap-width", "2",
        "--report", In("r.json").string(), "-q"};
    arguments.insert(arguments.end(), page.options.begin(), page.options.end());
    const Outcome outcome = Run(arguments);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const nlohmann::json report = ReadJson(In("r.json"))["files"][0]["pages"][0];
    EXPECT_EQ(PairsOf(report), page.expected);
    for (const nlohmann::json& pair : report["pairs"]) {
      EXPECT_GT(pair["contactPixels"].get<int64_t>(), 0) << pair;
      EXPECT_FALSE(pair["reason"].get<std::string>().empty()) << pair;
    }
    EXPECT_EQ(report["inks"][0]["density"], 0.61);
    EXPECT_EQ(report["inks"][3]["densitySource"], "process table");
  }
  const nlohmann::json spots = ReadJson(In("r.json"))["files"][0]["pages"][0];
  EXPECT_EQ(spots["inks"][5]["name"], "Spot Varnish");
  EXPECT_EQ(spots["inks"][5]["type"], "transparent");
  EXPECT_EQ(spots["inks"][5]["typeSource"], "its name");
  EXPECT_EQ(spots["inks"][4]["densitySource"], "assumed: no equivalent");
}

TEST_F(PressDefaultsTest, DefaultRulesTrapSpotInksAndTypesAsPrepressExpects) {
  const Outcome outcome =
      Run({"auto", SpotPage("spots.tif").string(), "-o", In("out.tif").string(), "--trap-width", "2",
           "--report", In("r.json").string(), "-q", kInkOptions[0], kInkOptions[1], kInkOptions[2],
           kInkOptions[3], kInkOptions[4], kInkOptions[5]});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const SeparatedImage before = inktrap::host::ReadSeparatedTiff(In("spots.tif"));
  const SeparatedImage after = inktrap::host::ReadSeparatedTiff(In("out.tif"));
  // The clear varnish is neither spread nor spread into; the opaque gold never spreads.
  EXPECT_EQ(after.planes[6], before.planes[6]);
  EXPECT_EQ(after.planes[7], before.planes[7]);
  const nlohmann::json inks = ReadJson(In("r.json"))["files"][0]["pages"][0]["inks"];
  EXPECT_EQ(inks[4]["densitySource"], "--ink cmyk");
  EXPECT_NEAR(inks[4]["density"].get<double>(), 0.81, 0.01);
  EXPECT_EQ(inks[7]["type"], "opaque");
  EXPECT_GT(inks[5]["changedPixels"].get<int64_t>(), 0);  // the pale green spreads
  EXPECT_GT(inks[kYellow]["changedPixels"].get<int64_t>(), 0);
}

// Misregistration until the proof measures it: each plate moved by one pixel in each direction, and the
// paper that shows along the boundaries counted before and after trapping.
TEST_F(PressDefaultsTest, APlateShiftOpensNoMoreGapsBetweenSpotAndProcessInksThanBetweenProcessInks) {
  // Bands of 20 rows, each a boundary at x = 40: cyan | magenta, red | yellow, pale green | black, red |
  // pale green.
  SeparatedImage page = inktrap::host::BlankSeparatedImage(80, 80, 6);
  page.inkNames = {"Cyan", "Magenta", "Yellow", "Black", "PANTONE 185 C", "PANTONE 372 C"};
  const size_t bands[4][2] = {{kCyan, kMagenta}, {4, kYellow}, {5, kBlack}, {4, 5}};
  for (int32_t band = 0; band < 4; ++band) {
    Paint(page, {0, band * 20, 40, band * 20 + 20}, bands[band][0]);
    Paint(page, {40, band * 20, 80, band * 20 + 20}, bands[band][1]);
  }
  inktrap::host::WriteSeparatedTiff(page, In("bands.tif"));
  const Outcome outcome =
      Run({"auto", In("bands.tif").string(), "-o", In("out.tif").string(), "--trap-width", "2", "--ink",
           "PANTONE 185 C=cmyk:0,91,76,6", "--ink", "PANTONE 372 C=cmyk:10,0,55,0", "-q"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const SeparatedImage trapped = inktrap::host::ReadSeparatedTiff(In("out.tif"));

  // Paper pixels near each band's boundary, away from the bands' own edges, over every plate shifted by
  // one pixel each way.
  const auto gaps = [](const SeparatedImage& image) {
    std::array<int64_t, 4> counts{};
    const int32_t moves[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (size_t plate = 0; plate < image.planes.size(); ++plate)
      for (const auto& move : moves)
        for (int32_t y = 0; y < image.height; ++y)
          for (int32_t x = 36; x < 44; ++x) {
            if (y % 20 < 4 || y % 20 >= 16) continue;
            bool paper = true;
            for (size_t channel = 0; channel < image.planes.size(); ++channel) {
              int32_t sx = x, sy = y;
              if (channel == plate) sx -= move[0], sy -= move[1];
              const uint8_t value = image.planes[channel][static_cast<size_t>(sy * image.width + sx)];
              paper &= value > 244;
            }
            counts[static_cast<size_t>(y / 20)] += paper;
          }
    return counts;
  };
  const std::array<int64_t, 4> open = gaps(page);
  const std::array<int64_t, 4> closed = gaps(trapped);
  for (size_t band = 0; band < 4; ++band) {
    EXPECT_GT(open[band], 0) << band;
    // As a share of the gaps the shift opened, no worse than between cyan and magenta.
    EXPECT_LE(closed[band] * open[0], closed[0] * open[band])
        << band << ": " << closed[band] << " of " << open[band];
  }
}

TEST_F(PressDefaultsTest, ABlackStrokeOnALightTintOpensNoGapWhenTheBlackPlateMoves) {
  // A tint like the tiger's lightest, C 1 %, M 10 %, Y 12 %, knocked out by a black bar: the tint differs
  // from black by less than 20 % in every ink, so only a process level below that spreads it.
  SeparatedImage page = inktrap::host::BlankSeparatedImage(80, 30, 4);
  constexpr uint8_t kTint[3] = {252, 229, 224};
  for (size_t ink = 0; ink < 3; ++ink)
    std::fill(page.planes[ink].begin(), page.planes[ink].end(), kTint[ink]);
  const Box bar{30, 0, 50, 30};
  Paint(page, bar, kBlack);
  inktrap::host::WriteSeparatedTiff(page, In("tint.tif"));

  // Pixels left without ink when the black plate moves `dx` across the bar's edges, away from the page's
  // frame, which the library leaves as it is.
  const auto paperAfterShift = [&](const SeparatedImage& image, int32_t dx) {
    int64_t paper = 0;
    for (int32_t y = 4; y < image.height - 4; ++y)
      for (int32_t x = bar.left - 4; x < bar.right + 4; ++x) {
        bool bare = image.planes[kBlack][static_cast<size_t>(y * image.width + x - dx)] > 244;
        for (size_t ink = 0; ink < 3; ++ink)
          bare &= image.planes[ink][static_cast<size_t>(y * image.width + x)] > 244;
        paper += bare;
      }
    return paper;
  };
  ASSERT_GT(paperAfterShift(page, 1) + paperAfterShift(page, -1), 0);

  const struct {
    std::vector<std::string> flags;
    bool gaps;
  } cases[] = {{{}, false}, {{"--process-level", "20"}, true}};
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"auto", In("tint.tif").string(), "-o", In("out.tif").string(), "-q"};
    arguments.insert(arguments.end(), c.flags.begin(), c.flags.end());
    const Outcome outcome = Run(arguments);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const SeparatedImage trapped = inktrap::host::ReadSeparatedTiff(In("out.tif"));
    EXPECT_EQ(paperAfterShift(trapped, 1) + paperAfterShift(trapped, -1) > 0, c.gaps)
        << (c.flags.empty() ? "default" : c.flags[1]);
  }
}

TEST_F(PressDefaultsTest, PhotographsStayAsTheyWereWhileTheFlatArtAroundTrapsAsBefore) {
  const fs::path page = PhotoPage("photo.tif");
  const SeparatedImage before = inktrap::host::ReadSeparatedTiff(page);
  const auto trap = [&](const std::string& out, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"auto",           page.string(),         "-o",
                                          In(out).string(), "--trap-width",        "3",
                                          "--report",       In("r.json").string(), "-q"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    return inktrap::host::ReadSeparatedTiff(In(out));
  };
  const SeparatedImage everywhere = trap("everywhere.tif", {"--no-image-detection"});
  EXPECT_GT(ChangedIn(before, everywhere, kPhoto), 0) << "the library traps inside the photo when let";

  const SeparatedImage kept = trap("kept.tif", {"--trap-map", In("map.png").string()});
  EXPECT_EQ(ChangedIn(before, kept, kPhoto), 0);
  EXPECT_GT(ChangedOutside(before, kept, kPhoto), 0);
  EXPECT_EQ(ChangedOutside(everywhere, kept, kPhoto), 0) << "flat art traps as before";
  const nlohmann::json report = ReadJson(In("r.json"))["files"][0]["pages"][0];
  const nlohmann::json& areas = report["noTrapAreas"];
  EXPECT_EQ(areas["imagePixels"], 80 * 70);
  EXPECT_EQ(areas["placement"], "spread");
  EXPECT_GT(areas["restoredPixels"].get<int64_t>(), 0);

  // The map stripes the photo and its legend, beside it, says so and names every colour.
  ASSERT_EQ(report["trapMapLegend"], In("map-legend.json").string());
  const nlohmann::json legend = ReadJson(In("map-legend.json"));
  EXPECT_EQ(legend["map"], "map.png");
  EXPECT_EQ(legend["noTrapAreas"]["pixels"], 80 * 70);
  EXPECT_EQ(legend["inks"].size(), 4u);
  EXPECT_EQ(legend["inks"][1]["colour"], nlohmann::json({255, 0, 255}));
  EXPECT_NE(legend["changed"].get<std::string>().find("not a change of Black"), std::string::npos);
  // Stripes tint the faded grey of the photo towards the legend's colour, a light blue.
  EXPECT_EQ(legend["noTrapAreas"]["colour"], nlohmann::json({120, 180, 255}));
  bool striped = false;
  bool grey = false;
  for (int32_t x = kPhoto.left; x < kPhoto.left + 6; ++x) {
    const auto rgb = RgbAt(In("map.png"), x, kPhoto.top + 5);
    striped |= rgb[2] > rgb[1] && rgb[1] > rgb[0];
    grey |= rgb[0] == rgb[1] && rgb[1] == rgb[2];
  }
  EXPECT_TRUE(striped && grey);

  // Where each placement lets traps lie, the photo's border being the boundary between inside and out.
  struct Placement {
    std::string name;
    Box untouched;
    bool borderOutsideUntouched;
  };
  const std::vector<Placement> placements = {
      {"spread", kPhoto, false},
      {"choke", kPhoto.Grown(-3), true},
      {"neutral-density", kPhoto.Grown(-3), false},
      {"none", kPhoto, true},
  };
  for (const Placement& placement : placements) {
    SCOPED_TRACE(placement.name);
    const SeparatedImage placed = trap("placed.tif", {"--image-placement", placement.name});
    EXPECT_EQ(ChangedIn(before, placed, placement.untouched), 0);
    const int64_t ring = ChangedIn(before, placed, kPhoto.Grown(3)) - ChangedIn(before, placed, kPhoto);
    EXPECT_EQ(ring == 0, placement.borderOutsideUntouched) << ring;
    EXPECT_EQ(ChangedOutside(everywhere, placed, kPhoto.Grown(3)), 0);
  }
}

TEST_F(PressDefaultsTest, APdfPhotographRenderedThroughTheToolIsLeftAlone) {
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  // 144 x 108 pt: a CMYK image of 48 x 40 samples at x 36..108, y 30..90 pt with yellow on its left and
  // black below; apart from it a spot red above cyan.
  std::ostringstream ps;
  ps << "%!PS\n<< /PageSize [144 108] >> setpagedevice\n"
     << "0 0 1 0 setcmykcolor 8 30 28 60 rectfill\n"
     << "0 0 0 1 setcmykcolor 36 20 72 10 rectfill\n"
     << "1 0 0 0 setcmykcolor 114 20 24 30 rectfill\n"
     << "[/Separation (PANTONE 185 C) /DeviceCMYK {dup 0 mul exch dup 0.91 mul exch dup 0.76 mul exch 0.06 "
        "mul}] setcolorspace 1 setcolor 114 50 24 40 rectfill\n"
     << "gsave 36 30 translate 72 60 scale /DeviceCMYK setcolorspace\n"
     << "<< /ImageType 1 /Width 48 /Height 40 /BitsPerComponent 8 /Decode [0 1 0 1 0 1 0 1] "
        "/ImageMatrix [48 0 0 -40 0 40] /DataSource currentfile /ASCIIHexDecode filter >> image\n";
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 48; ++x)
      for (int32_t ink = 0; ink < 4; ++ink) {
        const double wave = std::sin(x / (4.0 + ink) + ink) * std::cos(y / (5.0 + ink));
        int32_t amount = static_cast<int32_t>(std::lround(90 + 50 * wave));
        if (ink == 1 && std::hypot(x - 24, y - 20) < 8) amount += 120;
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", std::clamp(amount, 0, 255));
        ps << hex;
      }
    ps << "\n";
  }
  ps << ">\ngrestore showpage\n";
  std::ofstream(In("photo.ps")) << ps.str();
  const std::string convert = "ps2pdf '" + In("photo.ps").string() + "' '" + In("photo.pdf").string() + "'";
  ASSERT_EQ(std::system(convert.c_str()), 0);

  const auto trap = [&](const std::string& out, const std::string& option) {
    std::vector<std::string> arguments = {
        "auto", In("photo.pdf").string(), "-o", In(out).string(), "--resolution",
        "150",  "--trap-width",           "2",  "--report",       In("r.json").string(),
        "-q"};
    if (!option.empty()) arguments.push_back(option);
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    return inktrap::host::ReadSeparatedTiff(In(out));
  };
  const SeparatedImage everywhere = trap("everywhere.tif", "--no-image-detection");
  const SeparatedImage kept = trap("kept.tif", "");
  // The image at 150 dpi: x 75..225, y 37.5..162.5 pixels; a pixel in from its rounded edges.
  const Box image{76, 39, 224, 162};
  ASSERT_EQ(Run({"auto", In("photo.pdf").string(), "-o", In("untrapped.tif").string(), "--resolution", "150",
                 "--trap-width", "0", "-q"})
                .exitCode,
            0);
  const SeparatedImage before = inktrap::host::ReadSeparatedTiff(In("untrapped.tif"));
  EXPECT_GT(ChangedIn(before, everywhere, image), 0);
  EXPECT_EQ(ChangedIn(before, kept, image), 0);
  EXPECT_EQ(ChangedOutside(everywhere, kept, image.Grown(4)), 0) << "flat art traps as before";
  EXPECT_GT(ChangedOutside(before, kept, image.Grown(4)), 0);

  const nlohmann::json report = ReadJson(In("r.json"))["files"][0]["pages"][0];
  // The red from the file's CMYK equivalent reads 0.81, the cyan below it 0.61.
  EXPECT_EQ(PairsOf(report), (std::vector<Pair>{{"PANTONE 185 C", "process", "process>PANTONE 185 C"}}));
  EXPECT_EQ(report["inks"][4]["densitySource"], "file's CMYK equivalent");
  EXPECT_GE(report["noTrapAreas"]["imagePixels"].get<int64_t>(),
            (image.right - image.left) * (image.bottom - image.top));
}

TEST_F(PressDefaultsTest, TheNoTrapMaskKeepsItsPixelsAndNothingElse) {
  const fs::path page = TwoInks("two.tif", 90, 50, 30);
  const fs::path mask = Mask("mask.png", 90, 50, {20, 10, 40, 30});
  ASSERT_EQ(Run({"auto", page.string(), "-o", In("plain.tif").string(), "--trap-width", "3", "-q"}).exitCode,
            0);
  const Outcome masked = Run({"auto", page.string(), "-o", In("masked.tif").string(), "--trap-width", "3",
                              "--no-trap-mask", mask.string(), "--report", In("r.json").string(), "-q"});
  ASSERT_EQ(masked.exitCode, 0) << masked.err;
  const SeparatedImage before = inktrap::host::ReadSeparatedTiff(page);
  const SeparatedImage plain = inktrap::host::ReadSeparatedTiff(In("plain.tif"));
  const SeparatedImage kept = inktrap::host::ReadSeparatedTiff(In("masked.tif"));
  const Box selected{20, 10, 40, 30};
  EXPECT_GT(ChangedIn(before, plain, selected), 0);
  EXPECT_EQ(ChangedIn(before, kept, selected), 0);
  EXPECT_EQ(ChangedOutside(plain, kept, selected), 0);
  EXPECT_EQ(ReadJson(In("r.json"))["files"][0]["pages"][0]["noTrapAreas"]["maskPixels"], 20 * 20);

  // The same through the parameters file; a mask of another size is refused, and the mask is an input no
  // output may replace.
  std::ofstream(In("p.json")) << R"({"noTrapMask": ")" << mask.string()
                              << R"(", "imageDetection": false, "imagePlacement": "none", "trapWidth": 3})";
  ASSERT_EQ(
      Run({"auto", page.string(), "-o", In("params.tif").string(), "--params", In("p.json").string(), "-q"})
          .exitCode,
      0);
  EXPECT_EQ(inktrap::host::ReadSeparatedTiff(In("params.tif")).planes, kept.planes);
  const Outcome wrongSize = Run({"auto", page.string(), "-o", In("w.tif").string(), "--no-trap-mask",
                                 Mask("small.png", 40, 50, {0, 0, 10, 10}).string()});
  EXPECT_EQ(wrongSize.exitCode, 1);
  EXPECT_NE(wrongSize.err.find("small.png: the no-trap mask is 40 x 50 pixels but the page is 90 x 50"),
            std::string::npos)
      << wrongSize.err;
  const Outcome overMask = Run({"auto", page.string(), "--preview", mask.string(), "-o", In("x.tif").string(),
                                "--no-trap-mask", mask.string()});
  EXPECT_EQ(overMask.exitCode, 1) << overMask.err;
  EXPECT_FALSE(fs::exists(In("w.tif")));
  EXPECT_FALSE(fs::exists(In("x.tif")));
}

TEST_F(PressDefaultsTest, RulesTrapWhatTheySayOrAreRefusedSayingWhy) {
  const fs::path sample = Sample("sample.tif", "400x300");
  struct Case {
    std::vector<std::string> options;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--extra-rule", "spots<>process"}, 0, "traps PANTONE 185 C<>process"},
      {{"--extra-rule", "PANTONE 185 C<>process"}, 0, "traps PANTONE 185 C<>process"},
      {{"--spot-rule", "PANTONE 185 C>process"}, 0, "traps PANTONE 185 C>process"},
      {{"--spot-rule", "cyan>magenta"},
       2,
       "Cyan is one process ink; the process inks trap each other by --process-level"},
      {{"--extra-rule", "PANTONE 185 C>Spot Varnish"}, 2, "Spot Varnish takes no part in trapping"},
      {{"--spot-rule", "process>process"}, 2, "the process inks trap each other by --process-level"},
      {{"--ink", "Cyan=nd:1"}, 2, "only spot inks take --ink"},
      {{"--ink", "Gold=opaque"}, 2, "--ink: no ink named \"Gold\""},
      {{"--ink", "PANTONE 185 C=glossy"}, 2, "\"glossy\" is neither a colour"},
      {{"--image-placement", "sideways"}, 2, "\"sideways\" is not spread, choke, neutral-density or none"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {
        "auto",     sample.string(),      "-o", In("out.tif").string(), "--trap-width", "2",
        "--report", In("r.json").string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.options[1] << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.options[1] << ": " << outcome.err;
    if (c.exitCode != 0) {
      EXPECT_FALSE(fs::exists(In("out.tif"))) << c.options[1];
      continue;
    }
    // Every rule that is taken changes the spot ink or the process inks it names.
    const nlohmann::json inks = ReadJson(In("r.json"))["files"][0]["pages"][0]["inks"];
    EXPECT_GT(inks[4]["changedPixels"].get<int64_t>() + inks[0]["changedPixels"].get<int64_t>(), 0);
    if (c.options[1].find("<>") != std::string::npos) {
      EXPECT_GT(inks[4]["changedPixels"].get<int64_t>(), 0);
    }
    fs::remove(In("out.tif"));
  }
}

TEST_F(PressDefaultsTest, SpotInksArePreviewedInTheirOwnColoursAndThePaletteIsNamedWhenUsed) {
  const fs::path sample = Sample("sample.tif", "400x300");
  // The disc of the sample page is centred at (110, 187) at this size.
  const Outcome palette = Run({"auto", sample.string(), "-o", In("a.tif").string(), "--preview",
                               In("palette.png").string(), "--report", In("r.json").string()});
  ASSERT_EQ(palette.exitCode, 0) << palette.err;
  EXPECT_NE(palette.err.find("PANTONE 185 C has no colour equivalent, so its density is taken as 1.00, and "
                             "previews show it in the fixed palette's orange"),
            std::string::npos)
      << palette.err;
  const std::vector<std::string> notes = ReadJson(In("r.json"))["files"][0]["pages"][0]["notes"];
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
    return note.find("fixed palette's orange") != std::string::npos;
  }));
  EXPECT_EQ(RgbAt(In("palette.png"), 110, 187), (std::array<uint8_t, 3>{255, 102, 0}));

  for (const std::string colour : {"PANTONE 185 C=cmyk:0,91,76,6", "PANTONE 185 C=lab:48,72,49"}) {
    const Outcome own = Run({"auto", sample.string(), "-o", In("b.tif").string(), "--preview",
                             In("own.png").string(), "--ink", colour});
    ASSERT_EQ(own.exitCode, 0) << own.err;
    EXPECT_EQ(own.err.find("PANTONE 185 C has no colour equivalent"), std::string::npos) << own.err;
    const auto red = RgbAt(In("own.png"), 110, 187);
    EXPECT_GT(red[0], 200) << colour;
    EXPECT_LT(red[1], 80) << colour;
    EXPECT_LT(red[2], 90) << colour;
  }
}

}  // namespace
