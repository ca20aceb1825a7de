/*
 * Checks how a memory budget turns into the number of bands trapped at once and the rows of a
 * planning window. The pages are headers with four empty planes, so only their sizes count and
 * even huge ones cost no memory. A budget that is too small bends to one band or one block of
 * rows, whereas a limit that is too small is an error.
 */
#include "stream_budget.h"

#include <string>

#include <gtest/gtest.h>

#include "cli_error.h"
#include "image_area_detector.h"
#include "page_bands.h"

namespace inktrap::cli {
namespace {

host::SeparatedImage Header(int32_t width, int32_t height) {
  host::SeparatedImage header;
  header.width = width;
  header.height = height;
  header.planes.resize(4);
  return header;
}

TrapParams Params() {
  TrapParams params;
  params.autoTrapWidth = 4;
  return params;
}

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(StreamBudget, BandsAtOnceFollowTheBudgetTheThreadsAndTheBands) {
  const host::SeparatedImage page = Header(9917, 14033);
  const Rect area{0, 0, page.width, page.height};
  const int32_t bands = BandCount(0, page.height, Params());
  struct Case {
    const char* what;
    unsigned threads;
    uint64_t budget;
    int32_t atOnce;
  };
  // Four threads at two bands each give 8; 64 threads would give 128, so the page's own band count
  // caps them. A row takes 9917 * 4 = 39668 bytes, so 1 MiB holds 26 rows, and one band is still
  // granted.
  for (const Case& c : {Case{"room for all: two a thread", 4, 8192 * kMiB, 8},
                        Case{"room for all, more threads than bands", 64, 8192 * kMiB, bands},
                        Case{"a tight budget still traps a band", 8, kMiB, 1}}) {
    EXPECT_EQ(StreamedBandsAtOnce(page, area, Params(), c.threads, 0, c.budget, 8192 * kMiB, "page"),
              c.atOnce)
        << c.what;
  }
  // Each band more costs its rows twice and, while there are threads for it, a call's buffers.
  const int32_t some = StreamedBandsAtOnce(page, area, Params(), 15, 0, 384 * kMiB, 8192 * kMiB, "page");
  EXPECT_GT(some, 1);
  EXPECT_LT(some, 15);
  EXPECT_LT(StreamedBandsAtOnce(page, area, Params(), 15, 200 * kMiB, 384 * kMiB, 8192 * kMiB, "page"), some)
      << "what the page holds besides leaves less for bands";
}

TEST(StreamBudget, ALimitBelowOneBandIsRefusedNamingBoth) {
  const host::SeparatedImage page = Header(9917, 14033);
  try {
    StreamedBandsAtOnce(page, {0, 0, page.width, page.height}, Params(), 4, 0, 384 * kMiB, 16 * kMiB,
                        "tiger.tif");
    FAIL() << "a 16 MiB limit took a band of 9917-pixel rows";
  } catch (const CliError& error) {
    EXPECT_EQ(error.code(), kExitFileError);
    const std::string message = error.what();
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(message.rfind("tiger.tif: trapping the page a band of ", 0), 0u) << message;
    EXPECT_NE(message.find("more than the limit of 16.0 MiB"), std::string::npos) << message;
  }
}

TEST(StreamBudget, PlanningWindowsAreWholeBlocksOfRows) {
  struct Case {
    int32_t width;
    uint64_t budget;
  };
  for (const Case& c : {Case{100, 8192 * kMiB}, {97333, 384 * kMiB}, {1 << 20, kMiB}}) {
    const int32_t rows = PlanningWindowRows(Header(c.width, 1000), c.budget);
    EXPECT_GE(rows, kImageBlock) << c.width;
    EXPECT_EQ(rows % kImageBlock, 0) << c.width;
    // A window may take an eighth of the budget, or one block where that is more. At width 97333
    // an eighth of 384 MiB is 48 MiB, room for 129 rows of 389332 bytes; at width 1 << 20 one row
    // already exceeds the eighth, so the block decides.
    EXPECT_LE(uint64_t{static_cast<uint32_t>(rows)} * c.width * 4,
              std::max<uint64_t>(c.budget / 8, kImageBlock * uint64_t{static_cast<uint32_t>(c.width)} * 4))
        << c.width;
  }
}

}  // namespace
}  // namespace inktrap::cli
