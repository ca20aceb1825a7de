/*
 * Builds the JSON legend of a trap map and the file name to store it under; writing the file is
 * left to the caller. Ink colours, the no-trap colour and the stripe sizes are taken from the
 * host's functions and constants rather than repeated here, so the legend follows them when they
 * change.
 */
#include "trap_map_legend.h"

#include "io/trap_map.h"
#include "trap_report.h"

namespace inktrap::cli {

namespace {

nlohmann::json Colour(host::SrgbColour colour) {
  return {colour[0], colour[1], colour[2]};
}

}  // namespace

std::filesystem::path TrapMapLegendFile(const std::filesystem::path& map) {
  std::filesystem::path legend = map;
  // Only the last extension is dropped and the folder stays: "out/page.v2.png" gives
  // "out/page.v2-legend.json".
  legend.replace_filename(map.stem().string() + "-legend.json");
  return legend;
}

nlohmann::json TrapMapLegend(const host::SeparatedImage& page, const host::PreviewOptions& options,
                             const std::filesystem::path& map, const NoTrapLegend& noTrap) {
  // Made an array explicitly, so that a page without planes gives [] and not null.
  nlohmann::json inks = nlohmann::json::array();
  for (size_t channel = 0; channel < page.planes.size(); ++channel)
    inks.push_back({{"name", InkName(page, channel)},
                    {"channel", channel},
                    {"colour", Colour(host::TrapMapInkColour(options, channel))}});
  return {
      {"map", map.filename().string()},
      {"unchanged", "pixels that trapping left as they were: the page before trapping, in faded grey"},
      {"changed",
       "a pixel where one ink changed shows in that ink's colour below; where several changed, their "
       "colours multiplied: Cyan and Magenta show blue, Cyan, Magenta and Yellow show black, which is not "
       "a change of Black (dark grey)"},
      {"inks", inks},
      {"noTrapAreas",
       {{"colour", Colour(host::kTrapMapNoTrapColour)},
        {"pattern", "diagonal stripes " + std::to_string(host::kNoTrapStripeWidth) + " pixels wide, every " +
                        std::to_string(host::kNoTrapStripePeriod)},
        {"meaning", noTrap.meaning},
        {"pixels", noTrap.pixels}}},
  };
}

}  // namespace inktrap::cli
