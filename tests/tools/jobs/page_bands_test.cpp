/*
 * Traps a page as one band and again as many, and requires the same bytes from both, so that no
 * cut between bands shows. `TrapInto` runs a finished `PagePlan` over a copy of the page: the main
 * trap through `TrapInBands` first, then the plan's second spreads one after another through row
 * stores. `BandedPageTest` repeats this for a range of band counts, and `Difference` turns a
 * mismatch into a message naming the channel, pixel and band. The other tests cover cancellation,
 * progress, the ranking of result codes and the splitting of rows into bands.
 */
#include "page_bands.h"

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_source.h"
#include "page_trap.h"
#include "sample_artwork.h"
#include "second_spreads.h"
#include "trap_settings.h"

namespace inktrap::cli {
namespace {

class CountingProgress final : public HostProgress {
 public:
  explicit CountingProgress(bool cancelled = false) : cancelled_(cancelled) {}
  bool IsCancelled() override { return cancelled_; }
  void Report(int32_t done, int32_t total) override {
    // Repeating the same count is no step back, and starting from -1 lets a first report of 0
    // pass.
    if (done < lastDone_) ++backwards_;
    lastDone_ = done;
    lastTotal_ = total;
  }

  bool cancelled_;
  int32_t lastDone_ = -1;
  int32_t lastTotal_ = 0;
  int32_t backwards_ = 0;
};

// Fewer than the bands, so that threads take several in turn.
constexpr unsigned kThreads = 4;

// The page trapped as TrapPage traps it inside `area`, in `bands` bands.
host::SeparatedImage TrapInto(const host::SeparatedImage& page, const PagePlan& plan, int32_t bands,
                              int32_t& result) {
  CountingProgress progress;
  host::SeparatedImage after = page;
  result = TrapInBands(PlanesOf(page, after), plan.area, plan.params, bands, kThreads, progress, nullptr);
  RowStore untrapped = StoreOf(page);
  RowStore trapped = StoreOf(after);
  // The spreads come after the main trap because they build on its result in `trapped`, while
  // `untrapped` still gives the page's own rows. Once a result is nonzero the remaining spreads
  // are passed over, so the caller sees the first failure.
  for (const Spread& second : plan.secondSpreads)
    if (result == 0)
      result = LaySecondSpread(untrapped, trapped, plan.params, plan.area, bands, {}, second, kThreads,
                               progress, nullptr);
  return after;
}

// Where `banded` first differs from `whole`, with the band holding that row, and how many bytes differ.
std::string Difference(const host::SeparatedImage& whole, const host::SeparatedImage& banded,
                       const Rect& area, int32_t bands) {
  size_t differing = 0;
  std::string first;
  for (size_t channel = 0; channel < whole.planes.size(); ++channel)
    for (size_t i = 0; i < whole.planes[channel].size(); ++i) {
      if (whole.planes[channel][i] == banded.planes[channel][i]) continue;
      // The increment happens for every differing byte, but only the one that finds the count at 0
      // goes on to be described. It is first in channel order, then in row order, so a higher row
      // of a later channel may differ too.
      if (differing++ > 0) continue;
      const auto y = static_cast<int32_t>(i / static_cast<size_t>(whole.width));
      const auto x = static_cast<int32_t>(i % static_cast<size_t>(whole.width));
      int32_t band = 0;
      const auto rows = SplitRows(area.top, area.bottom, bands);
      // Band ends are exclusive, so a row equal to one band's end belongs to the next. The walk
      // stops at the last band: a difference below the area is put down to that band, and one
      // above the area to band 0.
      while (band + 1 < bands && rows[static_cast<size_t>(band)].second <= y)
        ++band;
      first = "channel " + std::to_string(channel) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
              ") in band " + std::to_string(band) + " [" + std::to_string(rows[band].first) + ", " +
              std::to_string(rows[band].second) + "): " + std::to_string(whole.planes[channel][i]) +
              " whole, " + std::to_string(banded.planes[channel][i]) + " banded";
    }
  return differing == 0 ? "" : first + "; " + std::to_string(differing) + " bytes differ";
}

// The exit status means something only when the shell ended normally, hence the check of
// `WIFEXITED` first.
bool HaveGhostscript() {
  const int status = std::system("command -v gs >/dev/null 2>&1");
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct BandedPage {
  const char* name;
  // Pixels.
  double trapWidth;
  double secondWidth;
  // Trap only these rows and columns, when not the whole page.
  std::optional<Rect> bounds;
};

class BandedPageTest : public ::testing::TestWithParam<BandedPage> {
 protected:
  // The banded result equals the one call's, byte for byte, for every band count.
  void ExpectBandsMatchOneCall(const host::SeparatedImage& page) {
    TrapSettings settings;
    settings.trapWidth = Length{GetParam().trapWidth, LengthUnit::kPixel};
    settings.secondWidth = Length{GetParam().secondWidth, LengthUnit::kPixel};
    settings.bounds = GetParam().bounds;
    const PagePlan plan = PlanPage(page, settings, {}, GetParam().name);
    int32_t result = -1;
    const host::SeparatedImage whole = TrapInto(page, plan, 1, result);
    ASSERT_EQ(result, 0);
    // If the plan changed nothing, every band count would match the untouched page and the
    // comparison below would prove nothing.
    ASSERT_NE(whole.planes, page.planes) << "nothing was trapped";
    // The counts run from fewer bands than `kThreads` to four times as many. They are passed
    // straight in rather than taken from `BandCount`, so the match does not depend on the count it
    // would choose.
    for (int32_t bands = 2; bands <= 16; ++bands) {
      const host::SeparatedImage banded = TrapInto(page, plan, bands, result);
      ASSERT_EQ(result, 0) << bands << " bands";
      EXPECT_EQ(Difference(whole, banded, plan.area, bands), "") << bands << " bands";
    }
  }
};

TEST_P(BandedPageTest, SampleArtworkInBandsIsTheOneCallsBytes) {
  ExpectBandsMatchOneCall(MakeSampleArtwork());
}

// A real page, Ghostscript's tiger, rendered small by the tool's own renderer.
TEST_P(BandedPageTest, TigerInBandsIsTheOneCallsBytes) {
  const std::filesystem::path tiger = INKTRAP_TIGER_EPS;
  if (!std::filesystem::exists(tiger)) GTEST_SKIP() << tiger << " is not there";
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript is not installed";
  ExpectBandsMatchOneCall(ReadOnePage(tiger, 0, 150, uint64_t{1} << 30));
}

// The last case starts its area at row 77, so its bands are cut from there and not from the top of
// the page. GoogleTest takes only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Widths, BandedPageTest,
                         ::testing::Values(BandedPage{"width4", 4, 0, std::nullopt},
                                           BandedPage{"width2second6", 2, 6, std::nullopt},
                                           BandedPage{"bounds", 3, 0, Rect{101, 77, 803, 611}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Progress says cancelled from the first time it is asked, and `after` starts as a copy of the
// page, so a single byte changed by any of the 8 bands would break the second check. The expected
// 3 is the result for a cancelled run.
TEST(PageBands, CancellationReachesEveryBandBeforeItWrites) {
  const host::SeparatedImage page = MakeSampleArtwork();
  TrapSettings settings;
  settings.trapWidth = Length{4, LengthUnit::kPixel};
  const PagePlan plan = PlanPage(page, settings, {}, "sample");
  host::SeparatedImage after = page;
  CountingProgress cancelled(true);
  EXPECT_EQ(TrapInBands(PlanesOf(page, after), plan.area, plan.params, 8, kThreads, cancelled, nullptr), 3);
  EXPECT_EQ(after.planes, page.planes);
}

TEST(PageBands, ProgressSumsTheBandsUpToTheAreaRows) {
  const host::SeparatedImage page = MakeSampleArtwork();
  TrapSettings settings;
  settings.trapWidth = Length{4, LengthUnit::kPixel};
  const PagePlan plan = PlanPage(page, settings, {}, "sample");
  // One band is the plain case; nine on four threads make the total a sum over bands that finish
  // in turn. No bounds are set, so the area's rows are the page's.
  for (const int32_t bands : {1, 9}) {
    host::SeparatedImage after = page;
    CountingProgress progress;
    ASSERT_EQ(TrapInBands(PlanesOf(page, after), plan.area, plan.params, bands, kThreads, progress, nullptr),
              0);
    EXPECT_EQ(progress.lastTotal_, page.height) << bands << " bands";
    EXPECT_EQ(progress.lastDone_, page.height) << bands << " bands";
    EXPECT_EQ(progress.backwards_, 0) << bands << " bands";
  }
}

// Failures outrank the cancellation they cause in the other bands.
TEST(PageBands, TheWorstResultWins) {
  struct Case {
    int32_t a, b, worst;
  };
  // From weakest to strongest the cases rank the codes 0, 1, 3, 4, 2, so taking the larger number
  // would be wrong: 4 against 2 gives 2. Each pair is tried both ways round because bands may
  // finish in any order.
  for (const Case& c : {Case{0, 1, 1}, {1, 3, 3}, {3, 4, 4}, {4, 2, 2}, {0, 2, 2}, {3, 0, 3}}) {
    EXPECT_EQ(WorseResult(c.a, c.b), c.worst) << c.a << " and " << c.b;
    EXPECT_EQ(WorseResult(c.b, c.a), c.worst) << c.b << " and " << c.a;
  }
}

TEST(PageBands, BandsAreAtLeastFourMarginsHigh) {
  TrapParams params;
  params.autoTrapWidth = 4;
  const int32_t margin = BandMargin(params);
  struct Case {
    int32_t rows;
    int32_t bands;
  };
  // The row counts are multiples of the margin, so they hold whatever it comes to: 100 margins
  // make 100 / 4 = 25 bands, and one row short of 4 margins, or a single row, still makes one
  // band. Starting at row 10 shows up a split that forgets the offset.
  for (const Case& c : {Case{1, 1}, {4 * margin - 1, 1}, {8 * margin, 2}, {100 * margin, 25}}) {
    EXPECT_EQ(BandCount(10, 10 + c.rows, params), c.bands) << c.rows << " rows";
    int32_t next = 10;
    // Each band must start where the one before ended and hold at least a row; with the check
    // after the loop, this proves that the bands cover the rows without gap or overlap.
    for (const auto& [first, end] : SplitRows(10, 10 + c.rows, c.bands)) {
      EXPECT_EQ(first, next);
      EXPECT_GT(end, first);
      next = end;
    }
    EXPECT_EQ(next, 10 + c.rows);
  }
}

}  // namespace
}  // namespace inktrap::cli
