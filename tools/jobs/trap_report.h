// What a trapping run did, per file and page: the line a person reads on stderr and the JSON record that
// --report writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/row_window.h"
#include "io/separated_image.h"
#include "trap_plan.h"
#include "trap_settings.h"

namespace inktrap::cli {

struct WidthReport {
  // As asked for: "0.25pt", "3px".
  std::string requested;
  // What the library was given.
  double pixels = 0;
  // The exact conversion of a physical width, before it was rounded.
  std::optional<double> exactPixels;
  // `pixels` in points; unknown without a resolution.
  std::optional<double> points;
};

struct InkReport {
  std::string name;
  int32_t channel = 0;
  // Pixels whose byte of this ink trapping changed.
  int64_t changedPixels = 0;
  // How trapping saw the ink, and where that came from (PageInk); unknown when the page was not planned.
  std::optional<double> density;
  std::string densitySource;
  std::string type;
  std::string typeSource;
};

// The areas kept from trapping.
struct NoTrapReport {
  bool detection = false;
  // Pixels of the photographs and vignettes found, and of the --no-trap-mask.
  int64_t imagePixels = 0;
  int64_t maskPixels = 0;
  std::string placement;
  // Pixels whose untrapped values were put back, of all the pixels kept from trapping.
  int64_t restoredPixels = 0;
  int64_t pixels = 0;
};

struct PageReport {
  // In the document, from 1.
  int32_t number = 0;
  int32_t width = 0;
  int32_t height = 0;
  // Pixels per inch; unknown when the page gives no resolution.
  std::optional<double> resolution;
  std::vector<InkReport> inks;
  WidthReport trapWidth;
  WidthReport secondWidth;
  // The rules the page was trapped by, as a person reads them ("PANTONE 185 C>Spot Varnish").
  std::vector<std::string> rules;
  // Rules left out because they name an ink the page does not have.
  std::vector<SkippedRule> skippedRules;
  // Every pair of inks that traps, the way it traps and why.
  std::vector<PairDecision> pairs;
  NoTrapReport noTrap;
  // The trap map's legend, when a trap map was written.
  std::string trapMapLegend;
  // "trapped", "not trapped: ..." or "nothing to trap: ...".
  std::string outcome;
  // Pixels of which at least one ink changed.
  int64_t changedPixels = 0;
  double seconds = 0;
  // The library's calls alone: the bands the page was trapped in at once, and the wall time they took.
  int32_t bands = 0;
  double trapSeconds = 0;
  // Warnings a person should see, such as a width that fell back to pixels.
  std::vector<std::string> notes;
};

struct FileReport {
  std::string input;
  std::vector<std::string> outputs;
  // The tool's exit code for this file, and its one-line message when it failed.
  int exitCode = 0;
  std::string error;
  std::vector<PageReport> pages;
  double seconds = 0;
};

// How a page's ink is named in messages and reports: its name from the file, else Cyan, Magenta, Yellow,
// Black for the process channels and "Spot N" (from 1) for the others.
std::string InkName(const host::SeparatedImage& page, size_t channel);

// Fills the page's inks and changed-pixel counts from the page before and after trapping; what `page`
// already knows of each ink stays.
void CountChanges(const host::SeparatedImage& before, const host::SeparatedImage& after, PageReport& page);
// The same a window of rows at a time: NameInks once, then CountChangedRows for every row of the page
// once, `before` and `after` showing the same rows.
void NameInks(const host::SeparatedImage& page, PageReport& report);
void CountChangedRows(const host::RowWindow& before, const host::RowWindow& after, PageReport& page);

// "FILE: page N: W x H at R dpi, K inks, trap width 0.25pt = 4 px (rounded from 4.17): trapped, 1234 pixels
// changed (Cyan 12, ...), traps Cyan>PANTONE 185 C, ..., 0.8 s; notes": one line per page for stderr.
std::string PageSummary(const FileReport& file, const PageReport& page);

// {"files": [...]} with every field above.
nlohmann::json ReportJson(std::span<const FileReport> files);

}  // namespace inktrap::cli
