// The legend written beside a trap map: which colour means a change of which ink, how mixtures show, and
// which areas were kept from trapping.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "io/preview.h"
#include "io/separated_image.h"

namespace inktrap::cli {

// "changes.png" gives "changes-legend.json".
std::filesystem::path TrapMapLegendFile(const std::filesystem::path& map);

// The areas of the page that trapping was kept from, as the map stripes them.
struct NoTrapLegend {
  int64_t pixels = 0;
  // What they are: "photographs and vignettes found on the page, ...", or "none".
  std::string meaning = "none";
};

// The legend of the trap map `map` of `page`, whose spot inks the map shows as `options` says.
nlohmann::json TrapMapLegend(const host::SeparatedImage& page, const host::PreviewOptions& options,
                             const std::filesystem::path& map, const NoTrapLegend& noTrap);

}  // namespace inktrap::cli
