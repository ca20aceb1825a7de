#include "image_area_detector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>
#include <string>
#include <vector>

#include "ink_coverage.h"
#include "parallel_bands.h"

namespace inktrap::cli {

namespace {

enum PixelFlag : uint8_t {
  kLongAcross = 1,
  kLeavesAcross = 2,
  kHardAcross = 4,
  kLongDown = 8,
  kLeavesDown = 16,
  kHardDown = 32,
  kInk = 64,
  // Not flat art and near a continuous-tone block, and either in one or on ink: the flood may take it.
  // Once the open pixels are known the other flags go, and kFlooded marks the area the flood takes.
  kOpen = 128,
  kFlooded = 1,
};

// out[i] = the largest difference over the planes between pixel (xa + i, ya) and (xb + i, yb), for
// `count` pixels.
void Steps(const host::RowWindow& window, int32_t ya, int32_t xa, int32_t yb, int32_t xb, int32_t count,
           uint8_t* out) {
  if (count <= 0) return;
  std::fill(out, out + count, uint8_t{0});
  for (size_t channel = 0; channel < window.planes.size(); ++channel) {
    const uint8_t* first = window.Row(channel, ya) + xa;
    const uint8_t* second = window.Row(channel, yb) + xb;
    for (int32_t x = 0; x < count; ++x) {
      const uint8_t step = first[x] > second[x] ? first[x] - second[x] : second[x] - first[x];
      out[x] = std::max(out[x], step);
    }
  }
}

// 1 where a step is small (1 to kSmallStep), else 0.
void SmallSteps(uint8_t* steps, int32_t count) {
  for (int32_t x = 0; x < count; ++x)
    steps[x] = static_cast<uint8_t>(steps[x] - 1) < kSmallStep;
}

// The most values any one ink takes in the rectangle.
int32_t DistinctValues(const host::RowWindow& window, int32_t left, int32_t top, int32_t right,
                       int32_t bottom) {
  int32_t distinct = 0;
  for (size_t channel = 0; channel < window.planes.size(); ++channel) {
    std::array<uint64_t, 4> seen{};
    for (int32_t y = top; y < bottom; ++y) {
      const uint8_t* values = window.Row(channel, y);
      for (int32_t x = left; x < right; ++x)
        seen[values[x] >> 6] |= uint64_t{1} << (values[x] & 63);
    }
    int32_t count = 0;
    for (const uint64_t word : seen)
      count += std::popcount(word);
    distinct = std::max(distinct, count);
  }
  return distinct;
}

// The run's flags: whether it is at least kFlatRun long, whether it leaves the continuous-tone blocks,
// and whether it ends at both ends in a step larger than kSmallStep or at the page's frame.
uint8_t RunFlags(int32_t length, bool leaves, bool hard, uint8_t longFlag, uint8_t leavesFlag,
                 uint8_t hardFlag) {
  return static_cast<uint8_t>((length >= kFlatRun ? longFlag : 0) | (leaves ? leavesFlag : 0) |
                              (hard ? hardFlag : 0));
}

// Flat art runs long one way out of the pictures and, the other way, runs long too or ends in hard
// steps; a vignette keeps one colour along its bands but steps softly across them. Paper, which no
// picture is made of, is flat art wherever a long run of it leaves the pictures.
bool IsFlatArt(uint8_t flags, bool ink) {
  const bool across = (flags & kLongAcross) != 0;
  const bool down = (flags & kLongDown) != 0;
  const bool leavesAcross = across && (flags & kLeavesAcross) != 0;
  const bool leavesDown = down && (flags & kLeavesDown) != 0;
  if (!ink) return leavesAcross || leavesDown;
  return (leavesAcross && (down || (flags & kHardDown) != 0)) ||
         (leavesDown && (across || (flags & kHardAcross) != 0));
}

int32_t BlocksOver(int32_t pixels) {
  return (pixels + kImageBlock - 1) / kImageBlock;
}

void Require(bool holds, const char* what) {
  if (!holds) throw std::logic_error(std::string("image area detection: ") + what);
}

// Whether `window` shows rows [first − kContextRows, last + kContextRows) of a page `height` rows tall.
bool Shows(const host::RowWindow& window, int32_t first, int32_t last, int32_t height) {
  return window.top <= std::max(0, first - ImageAreaDetector::kContextRows) &&
         window.bottom >= std::min(height, last + ImageAreaDetector::kContextRows);
}

}  // namespace

ImageAreas::ImageAreas(int32_t width, int32_t height, unsigned threads)
    : width_(width),
      height_(height),
      threads_(threads),
      blocksAcross_(BlocksOver(width)),
      slots_(static_cast<size_t>(blocksAcross_) * static_cast<size_t>(BlocksOver(height)), -1) {}

PageMask ImageAreas::Rows(int32_t top, int32_t bottom) const {
  if (top < 0 || bottom > height_ || top > bottom) throw std::out_of_range("image area rows off the page");
  const auto w = static_cast<size_t>(width_);
  PageMask mask(static_cast<size_t>(bottom - top) * w, 0);
  ForEachBand(bottom - top, threads_, [&](int32_t first, int32_t last) {
    for (int32_t y = top + first; y < top + last; ++y) {
      uint8_t* out = mask.data() + static_cast<size_t>(y - top) * w;
      const size_t blockRow = static_cast<size_t>(y / kImageBlock) * blocksAcross_;
      for (int32_t bx = 0; bx < blocksAcross_; ++bx) {
        const int32_t slot = slots_[blockRow + bx];
        if (slot < 0) continue;
        const int32_t left = bx * kImageBlock;
        const uint8_t* row = blocks_[static_cast<size_t>(slot)].data() + ImageBlockOffset(0, y);
        std::copy(row, row + std::min(kImageBlock, width_ - left), out + left);
      }
    }
  });
  return mask;
}

ImageAreaDetector::ImageAreaDetector(int32_t width, int32_t height, unsigned threads)
    : width_(width),
      height_(height),
      blocksAcross_(BlocksOver(width)),
      blocksDown_(BlocksOver(height)),
      threads_(std::max(threads, 1u)),
      continuous_(static_cast<size_t>(blocksAcross_) * static_cast<size_t>(blocksDown_), 0) {}

void ImageAreaDetector::Classify(const host::RowWindow& window, int32_t first, int32_t last) {
  Require(first == classified_ && first <= last && last <= height_ &&
              (last % kImageBlock == 0 || last == height_),
          "Classify takes the rows in order, in whole block rows");
  Require(Shows(window, first, last, height_), "the window lacks rows Classify reads");
  const int32_t firstRow = first / kImageBlock;
  const int32_t blockRows = BlocksOver(last) - firstRow;
  // A window as short as a block row still spreads over the threads, in strips of blocks.
  const auto wanted = static_cast<int32_t>(kBandsPerThread * threads_);
  const int32_t strips = std::clamp((wanted + std::max(blockRows, 1) - 1) / std::max(blockRows, 1), 1,
                                    std::max(blocksAcross_, 1));
  const int32_t stripBlocks = (blocksAcross_ + strips - 1) / strips;
  ForEachBand(blockRows * strips, threads_, [&](int32_t begin, int32_t end) {
    for (int32_t item = begin; item < end; ++item) {
      const int32_t firstBlock = item % strips * stripBlocks;
      ClassifyBlocks(window, firstRow + item / strips, firstBlock,
                     std::min(blocksAcross_, firstBlock + stripBlocks));
    }
  });
  classified_ = last;
}

// A pixel is smooth when it differs from a neighbour (left, right, above, below) by a small step; the
// rows above and below the block row, and the columns beside the blocks, are read for its edge pixels.
void ImageAreaDetector::ClassifyBlocks(const host::RowWindow& window, int32_t by, int32_t firstBlock,
                                       int32_t lastBlock) {
  if (firstBlock >= lastBlock) return;
  const int32_t top = by * kImageBlock;
  const int32_t bottom = std::min(height_, top + kImageBlock);
  const int32_t left = firstBlock * kImageBlock;
  const int32_t right = std::min(width_, lastBlock * kImageBlock);
  const int32_t count = right - left;
  const auto n = static_cast<size_t>(count);
  // across[x − left + 1] is the step between x and x + 1, so that across[x − left] is the one on x's left.
  std::vector<uint8_t> across(n + 1, 0);
  std::vector<uint8_t> above(n, 0);
  std::vector<uint8_t> below(n, 0);
  std::vector<int64_t> smooth(static_cast<size_t>(lastBlock - firstBlock), 0);
  const int32_t acrossFrom = std::max(0, left - 1);
  const int32_t acrossTo = std::min(right, width_ - 1);
  if (top > 0) {
    Steps(window, top - 1, left, top, left, count, above.data());
    SmallSteps(above.data(), count);
  }
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* steps = across.data() + (acrossFrom - left + 1);
    Steps(window, y, acrossFrom, y, acrossFrom + 1, acrossTo - acrossFrom, steps);
    SmallSteps(steps, acrossTo - acrossFrom);
    if (y + 1 < height_) {
      Steps(window, y, left, y + 1, left, count, below.data());
      SmallSteps(below.data(), count);
    } else {
      std::fill(below.begin(), below.end(), uint8_t{0});
    }
    for (size_t x = 0; x < n; ++x)
      smooth[x / kImageBlock] += (across[x] | across[x + 1] | above[x] | below[x]) != 0;
    std::swap(above, below);
  }
  // Only a block smooth enough needs its values counted.
  for (int32_t bx = firstBlock; bx < lastBlock; ++bx) {
    const int32_t blockLeft = bx * kImageBlock;
    const int32_t blockRight = std::min(width_, blockLeft + kImageBlock);
    const int64_t pixels = int64_t{blockRight - blockLeft} * (bottom - top);
    continuous_[static_cast<size_t>(by) * blocksAcross_ + bx] =
        4 * smooth[static_cast<size_t>(bx - firstBlock)] >= pixels &&
        DistinctValues(window, blockLeft, top, blockRight, bottom) >= kMinDistinctValues;
  }
}

bool ImageAreaDetector::NeedsSecondPass() const {
  return std::any_of(continuous_.begin(), continuous_.end(), [](uint8_t block) { return block != 0; });
}

void ImageAreaDetector::FindNearBlocks() {
  near_.assign(continuous_.size(), 0);
  for (int32_t by = 0; by < blocksDown_; ++by)
    for (int32_t bx = 0; bx < blocksAcross_; ++bx) {
      if (continuous_[static_cast<size_t>(by) * blocksAcross_ + bx] == 0) continue;
      for (int32_t ny = std::max(0, by - 1); ny <= std::min(blocksDown_ - 1, by + 1); ++ny)
        for (int32_t nx = std::max(0, bx - 1); nx <= std::min(blocksAcross_ - 1, bx + 1); ++nx)
          near_[static_cast<size_t>(ny) * blocksAcross_ + nx] = 1;
    }
}

// Gives the near blocks of the block rows down to row `last` their flags, before the rows reach them.
void ImageAreaDetector::KeepBlockRows(int32_t last) {
  for (; keptBlockRows_ < BlocksOver(last); ++keptBlockRows_)
    for (int32_t bx = 0; bx < blocksAcross_; ++bx) {
      const size_t block = static_cast<size_t>(keptBlockRows_) * blocksAcross_ + bx;
      if (near_[block] != 0) flags_[block] = kept_.emplace_back().data();
    }
}

void ImageAreaDetector::Mark(const host::RowWindow& window, int32_t first, int32_t last) {
  Require(classified_ == height_ && first == marked_ && first <= last && last <= height_,
          "Mark takes the rows in order, once Classify has seen them all");
  Require(Shows(window, first, last, height_), "the window lacks rows Mark reads");
  const auto w = static_cast<size_t>(width_);
  if (first == 0) {
    FindNearBlocks();
    flags_.assign(continuous_.size(), nullptr);
    runs_.resize(w);
    for (int32_t x = 0; x < width_; ++x)
      runs_[static_cast<size_t>(x)] = {0, height_ > 0 && !InContinuousBlock(x, 0), true};
  }
  KeepBlockRows(last);
  ForEachBand(last - first, threads_, [&](int32_t begin, int32_t end) {
    for (int32_t y = first + begin; y < first + end; ++y)
      MarkRowRuns(window, y);
  });
  // Strips of whole blocks, so that no two threads write to one block.
  ForEachBand(blocksAcross_, threads_, [&](int32_t left, int32_t right) {
    MarkColumnRuns(window, first, last, left * kImageBlock, std::min(width_, right * kImageBlock));
  });
  marked_ = last;
}

void ImageAreaDetector::MarkRowRuns(const host::RowWindow& window, int32_t y) {
  // Locals throughout, since a byte written may alias any member.
  const size_t blockRow = static_cast<size_t>(y / kImageBlock) * blocksAcross_;
  uint8_t* const* const blocks = flags_.data() + blockRow;
  const uint8_t* const continuous = continuous_.data() + blockRow;
  if (std::all_of(blocks, blocks + blocksAcross_, [](const uint8_t* block) { return block == nullptr; }))
    return;
  const int32_t width = width_;
  const auto w = static_cast<size_t>(width);
  std::vector<uint8_t> steps(w);
  std::vector<uint8_t> marks(w);
  std::vector<uint8_t> ink(w, 0);
  Steps(window, y, 0, y, 1, width - 1, steps.data());
  for (int32_t start = 0; start < width;) {
    int32_t end = start + 1;
    bool leaves = continuous[start / kImageBlock] == 0;
    while (end < width && steps[end - 1] == 0) {
      leaves |= continuous[end / kImageBlock] == 0;
      ++end;
    }
    const bool hard =
        (start == 0 || steps[start - 1] > kSmallStep) && (end == width || steps[end - 1] > kSmallStep);
    std::fill(marks.begin() + start, marks.begin() + end,
              RunFlags(end - start, leaves, hard, kLongAcross, kLeavesAcross, kHardAcross));
    start = end;
  }
  for (size_t channel = 0; channel < window.planes.size(); ++channel) {
    const uint8_t* values = window.Row(channel, y);
    for (size_t x = 0; x < w; ++x)
      ink[x] |= IsInk(values[x]) ? kInk : 0;
  }
  for (int32_t bx = 0; bx < blocksAcross_; ++bx) {
    uint8_t* const block = blocks[bx];
    if (block == nullptr) continue;
    const int32_t left = bx * kImageBlock;
    uint8_t* const row = block + ImageBlockOffset(0, y);
    for (int32_t x = left; x < std::min(width, left + kImageBlock); ++x)
      row[x - left] = marks[static_cast<size_t>(x)] | ink[static_cast<size_t>(x)];
  }
}

// Down the columns `left` to `right`, row by row, so that every row is read once for all of them; a run
// still open at the last row goes on in the next window.
void ImageAreaDetector::MarkColumnRuns(const host::RowWindow& window, int32_t first, int32_t last,
                                       int32_t left, int32_t right) {
  // A copy of the strip's runs, so that no thread writes next to another's columns on every row.
  std::vector<ColumnRun> runs(runs_.begin() + left, runs_.begin() + right);
  std::vector<uint8_t> steps(runs.size());
  const auto close = [&](size_t c, int32_t end, bool hardEnd) {
    const ColumnRun& run = runs[c];
    const uint8_t marks =
        RunFlags(end - run.start, run.leaves, run.hardStart && hardEnd, kLongDown, kLeavesDown, kHardDown);
    if (marks != 0) FlagColumn(left + static_cast<int32_t>(c), run.start, end, marks);
  };
  for (int32_t y = std::max(first, 1); y < last; ++y) {
    Steps(window, y - 1, left, y, left, right - left, steps.data());
    const uint8_t* const continuous =
        continuous_.data() + static_cast<size_t>(y / kImageBlock) * blocksAcross_;
    for (size_t c = 0; c < runs.size(); ++c) {
      const uint8_t step = steps[c];
      const bool inside = continuous[(static_cast<size_t>(left) + c) / kImageBlock] != 0;
      if (step == 0) {
        runs[c].leaves |= !inside;
        continue;
      }
      close(c, y, step > kSmallStep);
      runs[c] = {y, !inside, step > kSmallStep};
    }
  }
  if (last == height_)
    for (size_t c = 0; c < runs.size(); ++c)
      close(c, height_, true);
  std::copy(runs.begin(), runs.end(), runs_.begin() + left);
}

// Adds `marks` to the pixels of column x from row `start` to `end` that lie in near blocks.
void ImageAreaDetector::FlagColumn(int32_t x, int32_t start, int32_t end, uint8_t marks) {
  for (int32_t by = start / kImageBlock; by * kImageBlock < end; ++by) {
    uint8_t* block = flags_[static_cast<size_t>(by) * blocksAcross_ + x / kImageBlock];
    if (block == nullptr) continue;
    for (int32_t y = std::max(start, by * kImageBlock); y < std::min(end, (by + 1) * kImageBlock); ++y)
      block[ImageBlockOffset(x, y)] |= marks;
  }
}

void ImageAreaDetector::OpenPixels() {
  ForEachBand(blocksDown_, threads_, [&](int32_t first, int32_t last) {
    for (int32_t by = first; by < last; ++by)
      for (int32_t bx = 0; bx < blocksAcross_; ++bx) {
        const size_t index = static_cast<size_t>(by) * blocksAcross_ + bx;
        uint8_t* block = flags_[index];
        if (block == nullptr) continue;
        const bool continuous = continuous_[index] != 0;
        // Paper holds no trap, and a path across it would join art that only lies near the picture.
        for (int32_t y = by * kImageBlock; y < std::min(height_, (by + 1) * kImageBlock); ++y)
          for (int32_t x = bx * kImageBlock; x < std::min(width_, (bx + 1) * kImageBlock); ++x) {
            uint8_t& flags = block[ImageBlockOffset(x, y)];
            const bool ink = (flags & kInk) != 0;
            flags = !IsFlatArt(flags, ink) && (continuous || ink) ? kOpen : 0;
          }
      }
  });
}

// Floods through the open pixels of rows `top` to `bottom` from the pixels that `seeds` passes to the
// function it is given, a run along a row at a time: the stack holds a pixel for each run beside one
// flooded, not for each pixel.
template <typename Seeds>
void ImageAreaDetector::Flood(int32_t top, int32_t bottom, const Seeds& seeds) {
  std::vector<Pixel> stack;
  // Locals, since a byte written may alias any member.
  uint8_t* const* const blocks = flags_.data();
  const auto across = static_cast<size_t>(blocksAcross_);
  const int32_t width = width_;
  const auto open = [&](int32_t x, int32_t y) {
    const uint8_t* flags = FlagsIn(blocks, across, x, y);
    return flags != nullptr && *flags == kOpen;
  };
  const auto take = [&](int32_t x, int32_t y) {
    uint8_t* flags = FlagsIn(blocks, across, x, y);
    if (flags == nullptr || *flags != kOpen) return false;
    *flags |= kFlooded;
    return true;
  };
  seeds([&](int32_t seedX, int32_t seedY) {
    stack.push_back({seedX, seedY});
    while (!stack.empty()) {
      const auto [x, y] = stack.back();
      stack.pop_back();
      if (!take(x, y)) continue;
      int32_t left = x;
      int32_t right = x + 1;
      while (left > 0 && take(left - 1, y))
        --left;
      while (right < width && take(right, y))
        ++right;
      for (const int32_t next : {y - 1, y + 1}) {
        if (next < top || next >= bottom) continue;
        bool before = false;
        for (int32_t i = left; i < right; ++i) {
          const bool now = open(i, next);
          if (now && !before) stack.push_back({i, next});
          before = now;
        }
      }
    }
  });
}

// The open pixels joined to an open pixel of a continuous-tone block through open pixels. Each band of
// block rows floods on its own from its pictures; what reaches a band's edge seeds the band beyond, until
// nothing more does.
void ImageAreaDetector::FloodArea() {
  const auto bands = static_cast<int32_t>(std::min<unsigned>(threads_, static_cast<unsigned>(blocksDown_)));
  const int32_t blockRows = (blocksDown_ + bands - 1) / bands;
  const auto bandTop = [&](int32_t band) { return std::min(height_, band * blockRows * kImageBlock); };
  host::ForEachItem(static_cast<size_t>(bands), threads_, [&](size_t band) {
    const auto b = static_cast<int32_t>(band);
    Flood(bandTop(b), bandTop(b + 1), [&](const auto& from) {
      for (int32_t by = b * blockRows; by < std::min(blocksDown_, (b + 1) * blockRows); ++by)
        for (int32_t bx = 0; bx < blocksAcross_; ++bx) {
          const size_t index = static_cast<size_t>(by) * blocksAcross_ + bx;
          if (continuous_[index] == 0) continue;
          const uint8_t* block = flags_[index];
          for (int32_t y = by * kImageBlock; y < std::min(height_, (by + 1) * kImageBlock); ++y)
            for (int32_t x = bx * kImageBlock; x < std::min(width_, (bx + 1) * kImageBlock); ++x)
              if (block[ImageBlockOffset(x, y)] == kOpen) from(x, y);
        }
    });
  });
  std::vector<std::vector<Pixel>> seeds(static_cast<size_t>(bands));
  for (;;) {
    bool more = false;
    for (int32_t b = 1; b < bands; ++b) {
      const int32_t y = bandTop(b);
      if (y >= height_) break;
      for (int32_t x = 0; x < width_; ++x) {
        const uint8_t* upper = Flags(x, y - 1);
        const uint8_t* lower = Flags(x, y);
        if (upper == nullptr || lower == nullptr) continue;
        if ((*upper & kFlooded) != 0 && *lower == kOpen) seeds[static_cast<size_t>(b)].push_back({x, y});
        if ((*lower & kFlooded) != 0 && *upper == kOpen)
          seeds[static_cast<size_t>(b) - 1].push_back({x, y - 1});
        more |= !seeds[static_cast<size_t>(b)].empty() || !seeds[static_cast<size_t>(b) - 1].empty();
      }
    }
    if (!more) return;
    host::ForEachItem(static_cast<size_t>(bands), threads_, [&](size_t band) {
      const auto b = static_cast<int32_t>(band);
      Flood(bandTop(b), bandTop(b + 1), [&](const auto& from) {
        for (const auto& [x, y] : seeds[band])
          from(x, y);
      });
      seeds[band].clear();
    });
  }
}

ImageAreas ImageAreaDetector::Collect() const {
  ImageAreas areas(width_, height_, threads_);
  std::vector<int32_t> counts(flags_.size(), 0);
  const auto forEachKept = [&](const auto& work) {
    ForEachBand(static_cast<int32_t>(flags_.size()), threads_, [&](int32_t first, int32_t last) {
      for (auto block = static_cast<size_t>(first); block < static_cast<size_t>(last); ++block)
        if (flags_[block] != nullptr) work(block, flags_[block]);
    });
  };
  forEachKept([&](size_t block, const uint8_t* flags) {
    counts[block] = static_cast<int32_t>(std::count_if(flags, flags + kImageBlock * kImageBlock,
                                                       [](uint8_t f) { return (f & kFlooded) != 0; }));
  });
  for (size_t block = 0; block < counts.size(); ++block) {
    if (counts[block] == 0) continue;
    areas.slots_[block] = static_cast<int32_t>(areas.blocks_.size());
    areas.blocks_.emplace_back();
    areas.pixels_ += counts[block];
  }
  forEachKept([&](size_t block, const uint8_t* flags) {
    if (counts[block] == 0) return;
    ImageBlock& area = areas.blocks_[static_cast<size_t>(areas.slots_[block])];
    for (size_t i = 0; i < area.size(); ++i)
      area[i] = (flags[i] & kFlooded) != 0;
  });
  return areas;
}

ImageAreas ImageAreaDetector::Finish() {
  Require(classified_ == height_, "Finish before Classify has seen every row");
  if (!NeedsSecondPass()) return ImageAreas(width_, height_, threads_);
  Require(marked_ == height_, "Finish before Mark has seen every row");
  OpenPixels();
  FloodArea();
  ImageAreas areas = Collect();
  near_ = {};
  flags_ = {};
  kept_ = {};
  runs_ = {};
  return areas;
}

PageMask DetectImageAreas(const host::SeparatedImage& page, unsigned threads) {
  ImageAreaDetector detector(page.width, page.height, threads);
  const host::RowWindow window = host::WholePage(page);
  detector.Classify(window, 0, page.height);
  if (detector.NeedsSecondPass()) detector.Mark(window, 0, page.height);
  return detector.Finish().Rows(0, page.height);
}

}  // namespace inktrap::cli
