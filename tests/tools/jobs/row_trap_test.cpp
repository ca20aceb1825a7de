/*
 * Traps a page streamed through row stores and requires the bytes, counts and result code of the
 * same page held whole. The reference comes from `PlanPage` and `TrapPage` over a `HeldHost`. The
 * streamed run plans from `source` in windows, then `TrapPageRows` draws rows through `source` and
 * `result` and hands finished ones to `Collected`, which rebuilds the page. `result` is filled out
 * of `source`, so `source` has to keep its rows until then.
 */
#include "row_trap.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ink_options.h"
#include "page_bands.h"
#include "page_trap.h"
#include "sample_artwork.h"
#include "trap_settings.h"

namespace inktrap::cli {
namespace {

// Never cancels and drops the reports, so neither run can end early on its account.
class QuietProgress final : public HostProgress {
 public:
  bool IsCancelled() override { return false; }
  void Report(int32_t, int32_t) override {}
};

// A host lending a page held whole, as the Python module does.
class HeldHost final : public PageHost {
 public:
  // Only a reference is kept, so the page has to outlive the host.
  explicit HeldHost(const host::SeparatedImage& page) : page_(page) {}
  const host::SeparatedImage& Image() const override { return page_; }
  HostProgress& Progress() override { return progress_; }
  HostColorConverter* Converter() override { return nullptr; }
  unsigned Threads() const override { return 3; }

 private:
  const host::SeparatedImage& page_;
  QuietProgress progress_;
};

// Collects the rows handed on, checking that they come in order and with the rows as read.
class Collected final : public TrappedRows {
 public:
  // `image` starts as the untrapped page and is overwritten window by window. A window never
  // handed on would leave plausible bytes behind, which is why `next` is checked as well.
  explicit Collected(const host::SeparatedImage& page) : image(page), page_(page) {}
  void Add(const host::RowWindow& before, const host::RowWindow& after, const uint8_t*) override {
    EXPECT_EQ(after.top, next) << "rows out of order";
    const auto width = static_cast<size_t>(after.width);
    // A window's planes start at its own first row, while `image` and `page_` start at the page's.
    // On a page 600 pixels wide, a window whose top is row 32 is copied to offset 32 * 600 =
    // 19200.
    const auto at = static_cast<std::ptrdiff_t>(static_cast<size_t>(after.top) * width);
    const size_t bytes = static_cast<size_t>(after.Rows()) * width;
    for (size_t channel = 0; channel < after.planes.size(); ++channel) {
      std::copy_n(after.planes[channel], bytes, image.planes[channel].begin() + at);
      EXPECT_TRUE(std::equal(before.planes[channel], before.planes[channel] + bytes,
                             page_.planes[channel].begin() + at))
          << "the rows as read are not the page's";
    }
    // The end is exclusive, so it is also the top the next window must have; a gap, a repeat or a
    // swap fails the check above.
    next = after.bottom;
  }

  host::SeparatedImage image;
  int32_t next = 0;

 private:
  const host::SeparatedImage& page_;
};

struct StreamCase {
  const char* name;
  double trapWidth;
  double secondWidth;
  std::optional<Rect> bounds;
  std::vector<std::string> inks;
  // Whether the plan is expected to hold second spreads. It is asserted before streaming, so a
  // case meant to cover them cannot quietly stop doing so.
  bool secondSpreads = false;
};

class StreamedPageTest : public ::testing::TestWithParam<StreamCase> {};

// A page streamed through row stores, planned in windows and trapped a few bands at a time, comes out as
// the page held whole does, byte for byte and count for count, while the stores hold a part of the page.
TEST_P(StreamedPageTest, StreamedRowsAreTheHeldPagesBytes) {
  const StreamCase& c = GetParam();
  const host::SeparatedImage page = MakeSampleArtwork(600, 4000);
  TrapSettings settings;
  settings.trapWidth = Length{c.trapWidth, LengthUnit::kPixel};
  settings.secondWidth = Length{c.secondWidth, LengthUnit::kPixel};
  settings.bounds = c.bounds;
  PlanInputs inputs;
  for (const std::string& ink : c.inks)
    inputs.inks.push_back(ParseInkOption(ink, "--ink"));
  const PagePlan held = PlanPage(page, settings, inputs, c.name);
  HeldHost host(page);
  const TrappedPage whole = TrapPage(held, host);
  // Both 0 and 1 serve as a reference; the streamed run has to return the same one.
  ASSERT_LE(whole.result, 1);

  host::SeparatedImage header = page;
  // The planes are emptied but not removed, so their number, the size and the ink names survive
  // while the pixels can come only from `source`.
  for (std::vector<uint8_t>& plane : header.planes)
    plane.clear();
  const auto width = static_cast<size_t>(page.width);
  ASSERT_EQ(held.secondSpreads.empty(), !c.secondSpreads);
  // The ramp is found as a vignette: its kept rows cross the windows.
  ASSERT_GT(whole.report.noTrap.pixels, 0);
  // Both stores are made anew for each pair, so no rows carry over from one window size to the
  // next.
  for (const auto& [windowRows, atOnce] : {std::pair{32, 1}, {96, 2}, {160, 5}}) {
    {
      const std::string where = std::string(c.name) + ", planning windows of " + std::to_string(windowRows) +
                                " rows, " + std::to_string(atOnce) + " bands at a time";
      int32_t mostRows = 0;
      RowStore source(page.width, page.height, page.planes.size(),
                      [&](int32_t top, int32_t bottom, std::span<uint8_t* const> planes) {
                        for (size_t channel = 0; channel < planes.size(); ++channel)
                          std::copy_n(page.planes[channel].begin() + static_cast<std::ptrdiff_t>(top * width),
                                      static_cast<size_t>(bottom - top) * width, planes[channel]);
                      });
      // Trapped rows begin as a copy of the rows read. All of them are copied from the pointer to
      // the first, which needs `source` to hold rows `top` to `bottom` in one contiguous run.
      RowStore result(page.width, page.height, page.planes.size(),
                      [&](int32_t top, int32_t bottom, std::span<uint8_t* const> planes) {
                        // The distance from the oldest row `source` still holds to the end of the
                        // rows now asked for. Planning never touches `result`, so only trapping is
                        // measured.
                        mostRows = std::max(mostRows, bottom - source.Top());
                        for (size_t channel = 0; channel < planes.size(); ++channel)
                          std::copy_n(source.Row(channel, top), static_cast<size_t>(bottom - top) * width,
                                      planes[channel]);
                      });
      const PagePlan plan = PlanPage(header, source, windowRows, settings, inputs, c.name);
      EXPECT_EQ(plan.params.trapRuleCount, held.params.trapRuleCount) << where;
      EXPECT_EQ(plan.secondSpreads, held.secondSpreads) << where;
      Collected rows(page);
      // Trapping adds its counts to the plan's report, so it gets a copy and `plan` stays as
      // planned.
      PageReport report = plan.report;
      QuietProgress progress;
      ASSERT_EQ(TrapPageRows(plan, source, result, &rows, progress, nullptr, 3, atOnce, report), whole.result)
          << where;
      // With the order checked in `Add`, ending at the page's height shows that every row was
      // handed on exactly once.
      EXPECT_EQ(rows.next, page.height) << where;
      EXPECT_TRUE(rows.image.planes == whole.after.planes) << where;
      EXPECT_EQ(report.changedPixels, whole.report.changedPixels) << where;
      for (size_t ink = 0; ink < report.inks.size(); ++ink)
        EXPECT_EQ(report.inks[ink].changedPixels, whole.report.inks[ink].changedPixels) << where;
      EXPECT_EQ(report.noTrap.pixels, whole.report.noTrap.pixels) << where;
      EXPECT_EQ(report.noTrap.restoredPixels, whole.report.noTrap.restoredPixels) << where;
      EXPECT_EQ(report.bands, whole.report.bands) << where;
      // Half the page is 2000 of its 4000 rows. The bound is asked only of one band at a time on a
      // page of more than three bands, since several bands together, or a few tall ones, may
      // rightly span more.
      if (atOnce == 1 && report.bands > 3) {
        EXPECT_LT(mostRows, page.height / 2) << where;
      }
    }
  }
}

// The bounded case leaves rows above 700 and from 3111 on outside the area, yet these too must
// reach `Collected`, unchanged and in order.
INSTANTIATE_TEST_SUITE_P(
    Pages, StreamedPageTest,
    ::testing::Values(
        StreamCase{"width2", 2, 0, std::nullopt, {}},
        // Two spot inks of one density spread both ways: the second spread follows a band behind.
        StreamCase{"bothWays",
                   3,
                   5,
                   std::nullopt,
                   {"Spot Varnish=normal", "Spot Varnish=nd:0.4", "PANTONE 185 C=nd:0.4"},
                   true},
        StreamCase{"bounds", 3, 0, Rect{41, 700, 577, 3111}, {}},
        StreamCase{"notTrapped", 0.5, 0, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inktrap::cli
