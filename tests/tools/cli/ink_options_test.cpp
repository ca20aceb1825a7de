// --ink 'NAME=SETTING': colours, densities and ink types, and the settings refused.
#include "ink_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_error.h"

namespace inktrap::cli {
namespace {

TEST(InkOptions, ColoursDensitiesAndTypesAreRead) {
  // The split falls at the last '=' and percentages are stored as fractions of one: 91 becomes
  // 0.91 and 6 becomes 0.06. A colour setting leaves the type empty.
  const InkOption cmyk = ParseInkOption("PANTONE 185 C=cmyk:0,91,76,6", "--ink");
  EXPECT_EQ(cmyk.ink, "PANTONE 185 C");
  ASSERT_TRUE(cmyk.colour);
  EXPECT_EQ(cmyk.colour->kind, InkColour::Kind::kCmyk);
  EXPECT_DOUBLE_EQ(cmyk.colour->values[1], 0.91);
  EXPECT_DOUBLE_EQ(cmyk.colour->values[3], 0.06);
  EXPECT_FALSE(cmyk.type);

  // Blanks around the name, the keyword and the numbers are dropped. Lab values are kept as
  // written, not divided by 100.
  const InkOption lab = ParseInkOption(" Reflex Blue = lab: 22.5, 16, -60 ", "--ink");
  EXPECT_EQ(lab.ink, "Reflex Blue");
  ASSERT_TRUE(lab.colour);
  EXPECT_EQ(lab.colour->kind, InkColour::Kind::kLab);
  EXPECT_DOUBLE_EQ(lab.colour->values[0], 22.5);
  EXPECT_DOUBLE_EQ(lab.colour->values[2], -60);

  // An ink name may itself hold '=': "A=B=nd:0.9" must give the name "A=B" and the density 0.9,
  // not the name "A".
  const InkOption density = ParseInkOption("A=B=nd:0.9", "--ink");
  EXPECT_EQ(density.ink, "A=B");
  EXPECT_DOUBLE_EQ(density.colour->values[0], 0.9);

  for (const auto& [text, type] : {std::pair{"Gold=opaque", InkType::kOpaque},
                                   {"Die=transparent", InkType::kTransparent},
                                   {"White=opaque-ignore", InkType::kOpaqueIgnore},
                                   {"Varnish=normal", InkType::kNormal}}) {
    const InkOption option = ParseInkOption(text, "--ink");
    EXPECT_EQ(option.type, type) << text;
    EXPECT_FALSE(option.colour) << text;
    // The name InkTypeName gives for a type must parse back to the same type, so the two word
    // lists have to change together.
    EXPECT_EQ(ParseInkOption(option.ink + "=" + std::string(InkTypeName(type)), "--ink").type, type);
  }
}

TEST(InkOptions, MalformedSpecsAreRefusedNamingTheOption) {
  // NaN compares false with both ends of a range, so a check written as "below 0 or above 10"
  // would let "nd:nan" through.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"PANTONE 185 C", "is not NAME=SETTING"},
      {"=opaque", "is not NAME=SETTING"},
      {"Gold=shiny", "\"shiny\" is neither a colour"},
      {"Gold=cmyk:0,20,60", "\"0,20,60\" is not four percentages"},
      {"Gold=cmyk:0,20,60,101", "is not four percentages C,M,Y,K from 0 to 100"},
      {"Gold=cmyk:0,20,,60", "is not four percentages"},
      {"Gold=lab:50,0,-200", "is not L*,a*,b*"},
      {"Gold=nd:-0.1", "is not a neutral density from 0 to 10"},
      {"Gold=nd:nan", "is not a neutral density"},
  };
  for (const auto& c : cases) {
    try {
      ParseInkOption(c.text, "--ink");
      ADD_FAILURE() << c.text << " accepted";
    } catch (const CliError& error) {
      EXPECT_EQ(error.code(), kExitUsageError);
      const std::string message = error.what();
      // Searching backwards from position 0 can match at the start alone, so the message must open
      // with the option and the whole text as typed.
      EXPECT_EQ(message.rfind("--ink: \"" + c.text + "\"", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace inktrap::cli
