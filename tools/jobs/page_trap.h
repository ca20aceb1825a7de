// One page trapped the way `inktrap auto` traps it, for the tool and the Python module alike, so that both
// give the same bytes: the widths, the inks' densities and types, the rules planned from what meets on the
// page, the areas kept from trapping (photographs found, the user's mask), whose untrapped values go back
// after the call, and the second spreads of spot inks that trap both ways. Planning reads only the page,
// so that a setting the page refuses stops before anything is lent to the library or written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ink_options.h"
#include "ink_rules.h"
#include "inktrap/inktrap.h"
#include "io/preview.h"
#include "io/separated_image.h"
#include "mask_morphology.h"
#include "page_host.h"
#include "row_store.h"
#include "row_trap.h"
#include "trap_report.h"
#include "trap_settings.h"

namespace inktrap::cli {

// What planning takes besides the settings, whose --ink texts, no-trap mask and bounds are the caller's to
// read and apply.
struct PlanInputs {
  // The settings' --ink texts, parsed.
  std::vector<InkOption> inks;
  InkSettingNames names;
  // The user's no-trap mask for a page of width × height, 1 selected; unset for none.
  std::function<PageMask(int32_t width, int32_t height)> readNoTrapMask;
  // Throw a usage CliError for a rule or ink option that names an ink the page lacks, as for a single
  // page, instead of leaving it out for the other pages of a document to use.
  bool refuseSkippedRules = false;
};

struct PagePlan {
  // For AutoTrap, every channel sent to its destination plane (MapIntoDestination).
  TrapParams params;
  // The rectangle to trap: the settings' bounds, or the whole page.
  Rect area{};
  // What the library's one pass leaves out of the spot inks that spread both ways, laid in calls of their
  // own.
  std::vector<Spread> secondSpreads;
  // The pixels whose untrapped values go back after the calls, rows [top, bottom) a byte per pixel: the
  // photographs found, placed as the settings say, and the user's mask; unset when there are none.
  std::function<PageMask(int32_t top, int32_t bottom)> keptRows;
  host::PreviewOptions preview;
  // All but the outcome and what trapping changed; page number and time are the caller's.
  PageReport report;
};

// Throws CliError starting with `origin` (the page in messages) for settings the page refuses (widths,
// rules, ink options, the no-trap mask, bounds outside it), naming them by `inputs.names`.
PagePlan PlanPage(const host::SeparatedImage& page, const TrapSettings& settings, const PlanInputs& inputs,
                  const std::string& origin);
// The same of a page streamed through memory: `page` gives all but the pixels (its planes may be empty),
// which `rows` reads from the top, `windowRows` (a multiple of kImageBlock) at a time, once or, when
// photographs may be on the page, twice.
PagePlan PlanPage(const host::SeparatedImage& page, RowStore& rows, int32_t windowRows,
                  const TrapSettings& settings, const PlanInputs& inputs, const std::string& origin);

struct TrappedPage {
  // AutoTrap's, the worst of the bands' (WorseResult): 0 trapped, or not called for a trap width below one
  // pixel; 1 the rules select nothing; 2 a buffer was refused, 3 cancelled (also when the host's progress
  // says so between calls) and 4 a channel read or write failed, which end the page with `report` and
  // `after` unfinished.
  int32_t result = 0;
  PageReport report;
  host::SeparatedImage after;
};

// Traps the page `host` lends (planned from `host.Image()`) within the plan's area, in as many bands as
// the host's threads and the area's height allow, into `after`, a copy of the page that the calls write.
TrappedPage TrapPage(const PagePlan& plan, PageHost& host);

// Traps the page `source` holds or reads into `result` as TrapRows does, `bandsAtOnce` of the plan's bands
// at a time (0 for all), handing each finished row to `sink` (may be null). The page's result as
// TrappedPage gives it, with `report` (a copy of the plan's) completed.
int32_t TrapPageRows(const PagePlan& plan, RowStore& source, RowStore& result, TrappedRows* sink,
                     HostProgress& progress, HostColorConverter* converter, unsigned threads,
                     int32_t bandsAtOnce, PageReport& report);

}  // namespace inktrap::cli
