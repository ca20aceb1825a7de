// What each spot ink of a page meets just outside its own areas: the process colours there and the other
// spot inks, which decide the ways the default rules trap it.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ink_coverage.h"
#include "io/row_window.h"
#include "io/separated_image.h"
#include "parallel_bands.h"

namespace inktrap::cli {

struct InkContacts {
  // Per spot, in the order given: the process colours of the pixels within reach of it that it does not
  // cover itself, packed C | M << 8 | Y << 16 | K << 24, with how many pixels show each.
  std::vector<std::unordered_map<uint32_t, int64_t>> processColours;
  // [i][j]: pixels of spot j within reach of spot i that spot i does not cover.
  std::vector<std::vector<int64_t>> spotPixels;
};

// Counts the contacts of a page a window of rows at a time, each row once, in any order: the counts of
// the windows add up. `spots` are channels of the page; a pixel covered by one of the `hiding` channels
// shows that ink rather than the process colour beneath, so it counts for no process colour. Memory: a
// few masks of one window.
class InkContactCounter {
 public:
  InkContactCounter(int32_t width, int32_t height, std::vector<int32_t> spots, std::vector<int32_t> hiding,
                    int32_t reach, unsigned threads = AllThreads());

  // The rows a window must show above and below the rows it adds, where the page has them.
  int32_t ContextRows() const { return reach_; }
  // Counts rows [first, last); `window` shows rows [first − ContextRows(), last + ContextRows()) clipped
  // to the page.
  void Add(const host::RowWindow& window, int32_t first, int32_t last);
  InkContacts Finish() { return std::move(contacts_); }

 private:
  int32_t width_;
  int32_t height_;
  std::vector<int32_t> spots_;
  std::vector<int32_t> hiding_;
  int32_t reach_;
  unsigned threads_;
  InkContacts contacts_;
};

// The counts of the whole page at once.
InkContacts FindInkContacts(const host::SeparatedImage& page, std::span<const int32_t> spots,
                            std::span<const int32_t> hiding, int32_t reach, unsigned threads = AllThreads());

}  // namespace inktrap::cli
