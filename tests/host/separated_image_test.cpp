/*
 * Checks the description of a separated image whose fields disagree, using a table of cases that
 * each change one aspect. A case gets a fresh image, applies its change and looks for its expected
 * fragment in the returned text, so damage from one case cannot reach another.
 */
#include "io/separated_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace inktrap::host {
namespace {

struct InconsistencyCase {
  const char* name;
  std::function<void(SeparatedImage&)> change;
  // Empty when the image stays consistent.
  const char* reason;
};

TEST(SeparatedImage, DescribesFieldsThatDisagree) {
  const InconsistencyCase cases[] = {
      {"as made", [](SeparatedImage&) {}, ""},
      {"one name per channel", [](SeparatedImage& image) { image.inkNames.assign(5, "ink"); }, ""},
      {"one equivalent per channel",
       [](SeparatedImage& image) {
         image.inkEquivalents.assign(5, std::nullopt);
         image.inkEquivalents[4] = CmykEquivalent{0, 1, 0.5, 0};
       },
       ""},
      {"short plane", [](SeparatedImage& image) { image.planes[2].pop_back(); }, "plane 2 holds 11 bytes"},
      {"names short", [](SeparatedImage& image) { image.inkNames.assign(4, "ink"); }, "4 ink names for 5"},
      {"equivalents short", [](SeparatedImage& image) { image.inkEquivalents.assign(4, std::nullopt); },
       "4 ink equivalents for 5 channels"},
      {"equivalent above full ink",
       [](SeparatedImage& image) {
         image.inkEquivalents.assign(5, std::nullopt);
         image.inkEquivalents[3] = CmykEquivalent{0, 0, 0, 1.5};
       },
       "equivalent of channel 3"},
      {"equivalent not a number",
       [](SeparatedImage& image) {
         // Zeros in the other channels leave the NAN as the one fault. Ordered comparisons with
         // NAN are false, so a check for below 0 or above 1 alone would let it through.
         image.inkEquivalents.assign(5, CmykEquivalent{});
         image.inkEquivalents[4] = CmykEquivalent{NAN, 0, 0, 0};
       },
       "equivalent of channel 4"},
  };
  for (const InconsistencyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 4 by 3 pixels give 12 bytes per plane, so a plane cut by one byte holds 11.
    SeparatedImage image = BlankSeparatedImage(4, 3, 5);
    c.change(image);
    const std::string problem = DescribeInconsistency(image);
    // Searching for an empty string succeeds in any text, so consistent cases compare the whole
    // result.
    if (std::string(c.reason).empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace inktrap::host
