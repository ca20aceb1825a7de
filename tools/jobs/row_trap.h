// A page trapped band after band through row stores, for a page held whole (one pass over every band) and
// for one streamed through memory (a few bands at a time, the stores moving down the page). Each band
// reads the untrapped page and writes only its rows of the result, so the rows come out the same however
// many bands are trapped at a time; the spot inks' second spreads follow a band behind, since each reads
// its neighbours' traps. Rows are handed on, kept areas restored and changes counted, as they are done.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "ink_rules.h"
#include "inktrap/inktrap.h"
#include "io/row_window.h"
#include "mask_morphology.h"
#include "row_store.h"
#include "trap_report.h"

namespace inktrap::cli {

// Where the finished rows of a page go, in order from the top.
class TrappedRows {
 public:
  virtual ~TrappedRows() = default;
  // The rows of `before` (as read) and `after` (trapped, the kept areas restored), the same rows;
  // `kept` is null or a byte per pixel of them, set where trapping was kept from the page.
  virtual void Add(const host::RowWindow& before, const host::RowWindow& after, const uint8_t* kept) = 0;
};

struct RowTrapJob {
  // With every channel mapped into its destination (MapIntoDestination).
  TrapParams params;
  Rect area{};
  // The area's bands (BandCount), and how many of them are trapped at a time.
  int32_t bands = 1;
  int32_t bandsAtOnce = 1;
  std::span<const Spread> secondSpreads;
  // False leaves every row as read (a trap width below one pixel), restored and counted all the same.
  bool trap = true;
  // The rows [top, bottom) kept from trapping, a byte per pixel; unset for none.
  std::function<PageMask(int32_t top, int32_t bottom)> keptRows;
  unsigned threads = 1;
};

// Traps the page `source` holds or reads into `result`, whose rows start as copies of the source's (the
// stores agree on which rows they hold: the caller's reader or planes make them so), and hands every row
// to `sink` (may be null) once it is final. `progress` answers cancellation and sees the first passes'
// rows done of the area's rows. Adds to `report`'s changed pixels and restored pixels, its kept pixels
// and the wall time of the library's calls (trapSeconds). AutoTrap's result, the worst of the bands'
// (WorseResult); rows already handed on stay so.
int32_t TrapRows(const RowTrapJob& job, RowStore& source, RowStore& result, TrappedRows* sink,
                 HostProgress& progress, HostColorConverter* converter, PageReport& report);

}  // namespace inktrap::cli
