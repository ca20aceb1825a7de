// What spot inks meet just outside their areas, counted by bands of rows on any number of threads and a
// window of rows at a time.
#include "ink_contacts.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tools/jobs/copied_rows.h"

namespace inktrap::cli {
namespace {

constexpr uint32_t Colour(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  return uint32_t{c} | uint32_t{m} << 8 | uint32_t{y} << 16 | uint32_t{k} << 24;
}

constexpr int32_t kWidth = 10;
constexpr int32_t kHeight = 40;

// Cyan everywhere, magenta in the upper half; spot 4 in columns 0 to 4 of rows 10 to 29, spot 5 down
// column 6, and an opaque ink 6 over rows 30 on, which hides the process colours there.
host::SeparatedImage BandedPage() {
  host::SeparatedImage page = host::BlankSeparatedImage(kWidth, kHeight, 7);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const auto i = static_cast<size_t>(y * kWidth + x);
      page.planes[0][i] = 100;
      if (y < 20) page.planes[1][i] = 50;
      if (x < 5 && y >= 10 && y < 30) page.planes[4][i] = 0;
      if (x == 6) page.planes[5][i] = 0;
      if (y >= 30) page.planes[6][i] = 0;
    }
  return page;
}

// Specks of every ink scattered over a taller page, many process colours among them.
host::SeparatedImage SpeckledPage() {
  host::SeparatedImage page = host::BlankSeparatedImage(23, 97, 7);
  for (size_t ink = 0; ink < page.planes.size(); ++ink)
    for (size_t i = 0; i < page.planes[ink].size(); ++i)
      if ((i * (ink + 3) * 2654435761u >> 7) % 5 == 0) page.planes[ink][i] = static_cast<uint8_t>(i % 3 * 60);
  return page;
}

TEST(InkContacts, CountsWhatEachSpotMeetsTheSameOnAnyNumberOfThreads) {
  const host::SeparatedImage page = BandedPage();
  const std::vector<int32_t> spots{4, 5};
  const std::vector<int32_t> hiding{6};
  for (const unsigned threads : {1u, 2u, 3u, 7u}) {
    const InkContacts contacts = FindInkContacts(page, spots, hiding, 2, threads);
    // Within 2 of spot 4: rows 8 and 9 and columns 5 and 6 down to row 31, less rows 30 and 31 hidden.
    EXPECT_EQ(contacts.processColours[0],
              (std::unordered_map<uint32_t, int64_t>{{Colour(100, 50, 255, 255), 34},
                                                     {Colour(100, 255, 255, 255), 20}}))
        << threads << " threads";
    EXPECT_EQ(contacts.spotPixels, (std::vector<std::vector<int64_t>>{{0, 24}, {20, 0}}))
        << threads << " threads";
  }
}

// Each window grows the spots over the rows within reach of its own, whatever the page holds beyond them,
// and the windows' counts, in any order, add up to the page's.
TEST(InkContacts, CountsTheSameAWindowOfRowsAtATime) {
  const std::vector<int32_t> spots{4, 5};
  const std::vector<int32_t> hiding{6};
  for (const host::SeparatedImage& page : {BandedPage(), SpeckledPage()})
    for (const int32_t reach : {2, 5}) {
      const InkContacts whole = FindInkContacts(page, spots, hiding, reach, 1);
      for (const int32_t rows : {1, 3, 7, 32, page.height})
        for (const unsigned threads : {1u, 3u, 7u}) {
          InkContactCounter counter(page.width, page.height, spots, hiding, reach, threads);
          EXPECT_EQ(counter.ContextRows(), reach);
          // From the bottom up.
          for (int32_t last = page.height; last > 0; last -= rows) {
            const int32_t first = std::max(0, last - rows);
            counter.Add(CopyRows(page, first - reach, last + reach).window, first, last);
          }
          const InkContacts windowed = counter.Finish();
          EXPECT_EQ(windowed.processColours, whole.processColours)
              << page.height << " rows, reach " << reach << ", windows of " << rows << ", " << threads
              << " threads";
          EXPECT_EQ(windowed.spotPixels, whole.spotPixels)
              << page.height << " rows, reach " << reach << ", windows of " << rows << ", " << threads
              << " threads";
        }
    }
}

}  // namespace
}  // namespace inktrap::cli
