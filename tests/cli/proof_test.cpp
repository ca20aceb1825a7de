// `inktrap proof` end to end: pages whose gaps are known by construction, bad inputs, the picture.
#include <png.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "io/tiff_writer.h"

namespace {

using namespace inktrap::clitest;

constexpr int32_t kWidth = 80;
constexpr int32_t kHeight = 60;

// The butt join's length in CyanMagentaBox.
constexpr int kJoin = 40;

class ProofTest : public CliTest {
 protected:
  // Full cyan left of x = 40 and full magenta right of it, in a box of paper: rows 10 to 49, columns 10
  // to 69.
  fs::path CyanMagentaBox(const std::string& name) const {
    SeparatedImage image = inktrap::host::BlankSeparatedImage(kWidth, kHeight, 4);
    for (int32_t y = 10; y < 10 + kJoin; ++y)
      for (int32_t x = 10; x < 70; ++x)
        image.planes[x < 40 ? 0 : 1][static_cast<size_t>(y * kWidth + x)] = 0;
    inktrap::host::WriteSeparatedTiff(image, In(name));
    return In(name);
  }

  // The report of proofing `page` (against `trapped` when given); fails the test when the tool does.
  nlohmann::json Proof(const fs::path& page, const fs::path& trapped,
                       std::vector<std::string> more = {}) const {
    std::vector<std::string> arguments{
        "proof", page.string(), "--shift", "1", "--report", In("proof.json").string(), "-q"};
    if (!trapped.empty()) arguments.insert(arguments.end(), {"--trapped", trapped.string()});
    arguments.insert(arguments.end(), more.begin(), more.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    return ReadJson(In("proof.json"));
  }
};

// A one-pixel shift of a butt join opens one column of paper where a plate moves away from the other,
// and none once the page is trapped at any width. The join stops short of the frame, where the traps stop
// short too.
TEST_F(ProofTest, ButtJoinOpensOneColumnUntrappedAndNoneTrapped) {
  const fs::path page = CyanMagentaBox("page.tif");
  for (const char* width : {"1", "2", "4"}) {
    const fs::path trapped = In(std::string("trapped-") + width + ".tif");
    ASSERT_EQ(Run({"auto", page.string(), "-o", trapped.string(), "--trap-width", width, "-q"}).exitCode, 0);
    const nlohmann::json report = Proof(page, trapped);
    const nlohmann::json& cases = report["pages"][0]["cases"];
    ASSERT_EQ(cases.size(), (4u + 6u) * 8u);
    for (const nlohmann::json& c : cases) {
      const std::vector<std::string> plates = c["plates"];
      const std::vector<int> shift = c["shift"];
      // Cyan leaving magenta to the left, or magenta leaving cyan to the right (in x alone or diagonally).
      const bool cyan = std::find(plates.begin(), plates.end(), "Cyan") != plates.end();
      const bool magenta = std::find(plates.begin(), plates.end(), "Magenta") != plates.end();
      const bool opens = cyan != magenta && shift[0] == (cyan ? -1 : 1);
      // A diagonal shift brings the moved plate from beyond one end of the join: paper meets paper there.
      const int expected = !opens ? 0 : shift[1] == 0 ? kJoin : kJoin - 1;
      EXPECT_EQ(c["page"]["whiteGaps"], expected) << width << " " << c.dump();
      EXPECT_EQ(c["trapped"]["whiteGaps"], 0) << width << " " << c.dump();
      if (opens) {
        ASSERT_EQ(c["page"]["pairs"].size(), 1u) << c.dump();
        EXPECT_EQ(c["page"]["pairs"][0]["inks"], (std::vector<std::string>{"Cyan", "Magenta"}));
      }
    }
  }
}

TEST_F(ProofTest, CountsDoNotDependOnTheThreadCount) {
  const fs::path page = Sample("page.tif", "320x240");
  ASSERT_EQ(
      Run({"auto", page.string(), "-o", In("trapped.tif").string(), "--trap-width", "2", "-q"}).exitCode, 0);
  const nlohmann::json one = Proof(page, In("trapped.tif"), {"-j", "1"})["pages"][0]["cases"];
  const nlohmann::json many = Proof(page, In("trapped.tif"), {"-j", "7"})["pages"][0]["cases"];
  EXPECT_EQ(one, many);
  // Six inks: each plate and each pair of plates, in eight directions.
  EXPECT_EQ(one.size(), (6u + 15u) * 8u);
}

TEST_F(ProofTest, PlanesChooseThePlatesThatMove) {
  const fs::path page = Sample("page.tif");
  struct Case {
    const char* planes;
    std::vector<std::vector<std::string>> sets;
  };
  const std::vector<Case> cases = {
      {"cyan,Magenta", {{"Cyan"}, {"Magenta"}, {"Cyan", "Magenta"}}},
      {"spots", {{"PANTONE 185 C"}, {"Spot Varnish"}, {"PANTONE 185 C", "Spot Varnish"}}},
      {"3,black", {{"Black"}}},
  };
  for (const Case& c : cases) {
    const nlohmann::json report = Proof(page, {}, {"--planes", c.planes});
    std::vector<std::vector<std::string>> sets;
    for (const nlohmann::json& proofCase : report["pages"][0]["cases"])
      if (sets.empty() || sets.back() != proofCase["plates"]) sets.push_back(proofCase["plates"]);
    EXPECT_EQ(sets, c.sets) << c.planes;
  }
}

// The picture shows the worst case: orange where the page opens a gap, over the dimmed page.
TEST_F(ProofTest, PictureMarksTheGapsOfTheWorstCase) {
  const fs::path page = TwoInks("page.tif", kWidth, kHeight, 40);
  const Outcome outcome = Run({"proof", page.string(), "--shift", "1", "-o", In("proof.png").string()});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("+1,+0"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.err.find("page.tif: page 1: 80 x 60, 4 inks, shift 1px, 80 cases: white gaps per MP"),
            std::string::npos)
      << outcome.err;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&png, In("proof.png").c_str()), 0);
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  ASSERT_NE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr), 0);
  ASSERT_EQ(png.width, static_cast<uint32_t>(kWidth));
  // The first case that opens a gap, cyan leaving to the left: column 39 is paper.
  for (int32_t x = 0; x < kWidth; ++x) {
    const uint8_t* rgb = &pixels[static_cast<size_t>(kWidth + x) * 3];
    const bool orange = rgb[0] == 255 && rgb[1] == 150 && rgb[2] == 0;
    EXPECT_EQ(orange, x == 39) << x;
    if (!orange) {
      EXPECT_TRUE(rgb[0] == rgb[1] && rgb[1] == rgb[2]) << x;
    }
  }
}

// Every way the inputs can disagree or be wrong: one line naming the file, the tool's exit code, nothing
// written.
TEST_F(ProofTest, BadInputsFailWithOneLineAndWriteNothing) {
  const fs::path page = TwoInks("page.tif", kWidth, kHeight, 40);
  const fs::path wider = TwoInks("wider.tif", kWidth + 10, kHeight, 40);
  const fs::path sixInks = Sample("six.tif", "80x60");
  SeparatedImage one = inktrap::host::BlankSeparatedImage(kWidth, kHeight, 4);
  WritePages({one, one}, In("two-pages.tif"));
  const fs::path at300 = Sample("at300.tif", "80x60");
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{page.string(), "--trapped", wider.string()}, 1, "wider.tif: page 1: is 90 x 60 pixels but "},
      {{page.string(), "--trapped", sixInks.string()},
       1,
       "six.tif: page 1: has the inks Cyan, Magenta, Yellow, "
       "Black, PANTONE 185 C, Spot Varnish but "},
      {{page.string(), "--trapped", In("two-pages.tif").string()}, 1, "two-pages.tif: has 2 pages but "},
      {{page.string(), "--trapped", In("missing.tif").string()}, 1, "missing.tif"},
      {{page.string(), "--shift", "0.1mm"}, 1, "page.tif: the shift 0.1mm needs the page's resolution"},
      {{at300.string(), "--shift", "0.01mm"}, 2, "at300.tif: the shift 0.01mm is 0 px"},
      {{page.string(), "--shift", "2em"}, 2, "--shift: \"2em\" is not a width"},
      {{page.string(), "--shift", "1", "--planes", "cyan,Orange"}, 2, "--planes"},
      {{page.string(), "-o", page.string()}, 1, "page.tif"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"proof"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    if (std::find(arguments.begin(), arguments.end(), "-o") == arguments.end())
      arguments.insert(arguments.end(),
                       {"-o", In("proof.png").string(), "--report", In("proof.json").string()});
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.exitCode, c.exitCode) << c.message << ": " << outcome.err;
    EXPECT_EQ(outcome.err.rfind("inktrap: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_FALSE(fs::exists(In("proof.png"))) << c.message;
    EXPECT_FALSE(fs::exists(In("proof.json"))) << c.message;
  }
}

}  // namespace
