#include "image_area_detector.h"

#include <algorithm>
#include <array>
#include <bit>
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
  // Not flat art and near a continuous-tone block, and either in one or on ink: the flood may take it.
  kOpen = 64,
};

// out[x] = the largest difference over the planes between a[x] and b[x], for `count` pixels; `a` and `b`
// are offsets into every plane.
void Steps(const std::vector<const uint8_t*>& planes, size_t a, size_t b, int32_t count, uint8_t* out) {
  if (count <= 0) return;
  std::fill(out, out + count, uint8_t{0});
  for (const uint8_t* plane : planes) {
    const uint8_t* first = plane + a;
    const uint8_t* second = plane + b;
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

class Detector {
 public:
  Detector(const host::SeparatedImage& page, unsigned threads)
      : width_(page.width),
        height_(page.height),
        blocksAcross_((width_ + kImageBlock - 1) / kImageBlock),
        blocksDown_((height_ + kImageBlock - 1) / kImageBlock),
        threads_(std::max(threads, 1u)),
        continuous_(static_cast<size_t>(blocksAcross_) * static_cast<size_t>(blocksDown_), 0) {
    for (const std::vector<uint8_t>& plane : page.planes)
      planes_.push_back(plane.data());
  }

  PageMask Detect() {
    ForEachBand(blocksDown_, threads_, [&](int32_t first, int32_t last) {
      for (int32_t by = first; by < last; ++by)
        ClassifyBlockRow(by);
    });
    if (std::none_of(continuous_.begin(), continuous_.end(), [](uint8_t block) { return block != 0; }))
      return PageMask(Pixels(), 0);
    flags_.assign(Pixels(), 0);
    ForEachBand(height_, threads_, [&](int32_t first, int32_t last) {
      for (int32_t y = first; y < last; ++y)
        MarkRowRuns(y);
    });
    ForEachBand(width_, threads_, [&](int32_t first, int32_t last) { MarkColumnRuns(first, last); });
    MarkNearBlocks();
    ForEachBand(height_, threads_, [&](int32_t first, int32_t last) {
      for (int32_t y = first; y < last; ++y)
        MarkOpenPixels(y);
    });
    return FloodArea();
  }

 private:
  size_t Pixels() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
  size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * width_ + x; }
  size_t BlockOf(int32_t x, int32_t y) const {
    return static_cast<size_t>(y / kImageBlock) * blocksAcross_ + x / kImageBlock;
  }
  bool InContinuousBlock(int32_t x, int32_t y) const { return continuous_[BlockOf(x, y)] != 0; }

  bool HasInk(size_t i) const {
    return std::any_of(planes_.begin(), planes_.end(), [i](const uint8_t* plane) { return IsInk(plane[i]); });
  }

  // A pixel is smooth when it differs from a neighbour (left, right, above, below) by a small step; the
  // rows above and below the block row are read for its edge rows.
  void ClassifyBlockRow(int32_t by) {
    const int32_t top = by * kImageBlock;
    const int32_t bottom = std::min(height_, top + kImageBlock);
    const auto w = static_cast<size_t>(width_);
    std::vector<uint8_t> across(w + 1, 0);
    std::vector<uint8_t> above(w, 0);
    std::vector<uint8_t> below(w, 0);
    std::vector<int64_t> smooth(static_cast<size_t>(blocksAcross_), 0);
    if (top > 0) {
      Steps(planes_, Index(0, top - 1), Index(0, top), width_, above.data());
      SmallSteps(above.data(), width_);
    }
    for (int32_t y = top; y < bottom; ++y) {
      // across[x + 1] is the step between x and x + 1, so that across[x] is the one on x's left.
      Steps(planes_, Index(0, y), Index(1, y), width_ - 1, across.data() + 1);
      SmallSteps(across.data() + 1, width_ - 1);
      across[w] = 0;
      if (y + 1 < height_) {
        Steps(planes_, Index(0, y), Index(0, y + 1), width_, below.data());
        SmallSteps(below.data(), width_);
      } else {
        std::fill(below.begin(), below.end(), uint8_t{0});
      }
      for (int32_t x = 0; x < width_; ++x)
        smooth[x / kImageBlock] += (across[x] | across[x + 1] | above[x] | below[x]) != 0;
      std::swap(above, below);
    }
    // Only a block smooth enough needs its values counted.
    for (int32_t bx = 0; bx < blocksAcross_; ++bx) {
      const int32_t left = bx * kImageBlock;
      const int32_t right = std::min(width_, left + kImageBlock);
      const int64_t pixels = int64_t{right - left} * (bottom - top);
      continuous_[static_cast<size_t>(by) * blocksAcross_ + bx] =
          4 * smooth[static_cast<size_t>(bx)] >= pixels &&
          DistinctValues(left, top, right, bottom) >= kMinDistinctValues;
    }
  }

  // The most values any one ink takes in the rectangle.
  int32_t DistinctValues(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    int32_t distinct = 0;
    for (const uint8_t* plane : planes_) {
      std::array<uint64_t, 4> seen{};
      for (int32_t y = top; y < bottom; ++y) {
        const uint8_t* values = plane + Index(0, y);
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
  static uint8_t RunFlags(int32_t length, bool leaves, bool hard, uint8_t longFlag, uint8_t leavesFlag,
                          uint8_t hardFlag) {
    return static_cast<uint8_t>((length >= kFlatRun ? longFlag : 0) | (leaves ? leavesFlag : 0) |
                                (hard ? hardFlag : 0));
  }

  void MarkRowRuns(int32_t y) {
    std::vector<uint8_t> steps(static_cast<size_t>(width_));
    Steps(planes_, Index(0, y), Index(1, y), width_ - 1, steps.data());
    uint8_t* flags = flags_.data() + Index(0, y);
    for (int32_t start = 0; start < width_;) {
      int32_t end = start + 1;
      bool leaves = !InContinuousBlock(start, y);
      while (end < width_ && steps[end - 1] == 0) {
        leaves |= !InContinuousBlock(end, y);
        ++end;
      }
      const bool hard =
          (start == 0 || steps[start - 1] > kSmallStep) && (end == width_ || steps[end - 1] > kSmallStep);
      const uint8_t marks = RunFlags(end - start, leaves, hard, kLongAcross, kLeavesAcross, kHardAcross);
      std::fill(flags + start, flags + end, marks);
      start = end;
    }
  }

  // Down the columns `first` to `last`, row by row, so that every row is read once for all of them.
  void MarkColumnRuns(int32_t first, int32_t last) {
    const auto count = static_cast<size_t>(last - first);
    std::vector<int32_t> start(count, 0);
    std::vector<uint8_t> leaves(count);
    std::vector<uint8_t> hardStart(count, 1);
    std::vector<uint8_t> steps(count);
    const auto w = static_cast<size_t>(width_);
    for (size_t c = 0; c < count; ++c)
      leaves[c] = !InContinuousBlock(first + static_cast<int32_t>(c), 0);
    const auto close = [&](size_t c, int32_t end, bool hardEnd) {
      const uint8_t marks = RunFlags(end - start[c], leaves[c] != 0, hardStart[c] != 0 && hardEnd, kLongDown,
                                     kLeavesDown, kHardDown);
      for (size_t i = Index(first + static_cast<int32_t>(c), start[c]); i < Index(0, end); i += w)
        flags_[i] |= marks;
    };
    for (int32_t y = 1; y < height_; ++y) {
      Steps(planes_, Index(first, y - 1), Index(first, y), last - first, steps.data());
      for (size_t c = 0; c < count; ++c) {
        const int32_t x = first + static_cast<int32_t>(c);
        const bool inside = InContinuousBlock(x, y);
        if (steps[c] == 0) {
          leaves[c] |= !inside;
          continue;
        }
        close(c, y, steps[c] > kSmallStep);
        start[c] = y;
        leaves[c] = !inside;
        hardStart[c] = steps[c] > kSmallStep;
      }
    }
    for (size_t c = 0; c < count; ++c)
      close(c, height_, true);
  }

  // Flat art runs long one way out of the pictures and, the other way, runs long too or ends in hard
  // steps; a vignette keeps one colour along its bands but steps softly across them. Paper, which no
  // picture is made of, is flat art wherever a long run of it leaves the pictures.
  static bool IsFlatArt(uint8_t flags, bool ink) {
    const bool across = (flags & kLongAcross) != 0;
    const bool down = (flags & kLongDown) != 0;
    const bool leavesAcross = across && (flags & kLeavesAcross) != 0;
    const bool leavesDown = down && (flags & kLeavesDown) != 0;
    if (!ink) return leavesAcross || leavesDown;
    return (leavesAcross && (down || (flags & kHardDown) != 0)) ||
           (leavesDown && (across || (flags & kHardAcross) != 0));
  }

  // The blocks that are continuous tone or touch one that is.
  void MarkNearBlocks() {
    near_.assign(continuous_.size(), 0);
    for (int32_t by = 0; by < blocksDown_; ++by)
      for (int32_t bx = 0; bx < blocksAcross_; ++bx) {
        if (continuous_[static_cast<size_t>(by) * blocksAcross_ + bx] == 0) continue;
        for (int32_t ny = std::max(0, by - 1); ny <= std::min(blocksDown_ - 1, by + 1); ++ny)
          for (int32_t nx = std::max(0, bx - 1); nx <= std::min(blocksAcross_ - 1, bx + 1); ++nx)
            near_[static_cast<size_t>(ny) * blocksAcross_ + nx] = 1;
      }
  }

  void MarkOpenPixels(int32_t y) {
    for (int32_t x = 0; x < width_; ++x) {
      const size_t block = BlockOf(x, y);
      if (near_[block] == 0) continue;
      const size_t i = Index(x, y);
      const bool ink = HasInk(i);
      // Paper holds no trap, and a path across it would join art that only lies near the picture.
      if (!IsFlatArt(flags_[i], ink) && (continuous_[block] != 0 || ink)) flags_[i] |= kOpen;
    }
  }

  bool IsOpen(size_t i) const { return (flags_[i] & kOpen) != 0; }

  // The open pixels joined to an open pixel of a continuous-tone block through open pixels. Each band of
  // rows floods on its own; what reaches a band's edge seeds the band beyond, until nothing more does.
  PageMask FloodArea() const {
    PageMask area(Pixels(), 0);
    const auto bands = static_cast<int32_t>(std::min<unsigned>(threads_, static_cast<unsigned>(height_)));
    const int32_t rows = (height_ + bands - 1) / bands;
    const auto bandTop = [&](int32_t band) { return std::min(height_, band * rows); };
    std::vector<std::vector<size_t>> seeds(static_cast<size_t>(bands));
    host::ForEachItem(static_cast<size_t>(bands), threads_, [&](size_t band) {
      const auto b = static_cast<int32_t>(band);
      for (int32_t y = bandTop(b); y < bandTop(b + 1); ++y)
        for (int32_t x = 0; x < width_; ++x)
          if (InContinuousBlock(x, y) && IsOpen(Index(x, y))) seeds[band].push_back(Index(x, y));
    });
    for (;;) {
      host::ForEachItem(static_cast<size_t>(bands), threads_, [&](size_t band) {
        const auto b = static_cast<int32_t>(band);
        Flood(area, seeds[band], bandTop(b), bandTop(b + 1));
        seeds[band].clear();
      });
      bool more = false;
      for (int32_t b = 1; b < bands; ++b) {
        const int32_t y = bandTop(b);
        if (y >= height_) break;
        for (int32_t x = 0; x < width_; ++x) {
          const size_t upper = Index(x, y - 1);
          const size_t lower = Index(x, y);
          if (area[upper] != 0 && area[lower] == 0 && IsOpen(lower))
            seeds[static_cast<size_t>(b)].push_back(lower);
          if (area[lower] != 0 && area[upper] == 0 && IsOpen(upper))
            seeds[static_cast<size_t>(b) - 1].push_back(upper);
          more |= !seeds[static_cast<size_t>(b)].empty() || !seeds[static_cast<size_t>(b) - 1].empty();
        }
      }
      if (!more) return area;
    }
  }

  // Fills `area` from `seeds` through the open pixels of rows `top` to `bottom`.
  void Flood(PageMask& area, std::vector<size_t>& seeds, int32_t top, int32_t bottom) const {
    std::vector<size_t> stack;
    for (const size_t seed : seeds) {
      if (area[seed] != 0) continue;
      area[seed] = 1;
      stack.push_back(seed);
      while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        const auto x = static_cast<int32_t>(i % width_);
        const auto y = static_cast<int32_t>(i / width_);
        for (const auto& [nx, ny] :
             {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}}) {
          if (nx < 0 || ny < top || nx >= width_ || ny >= bottom) continue;
          const size_t j = Index(nx, ny);
          if (area[j] != 0 || !IsOpen(j)) continue;
          area[j] = 1;
          stack.push_back(j);
        }
      }
    }
  }

  int32_t width_;
  int32_t height_;
  int32_t blocksAcross_;
  int32_t blocksDown_;
  unsigned threads_;
  std::vector<const uint8_t*> planes_;
  std::vector<uint8_t> flags_;
  std::vector<uint8_t> continuous_;
  std::vector<uint8_t> near_;
};

}  // namespace

PageMask DetectImageAreas(const host::SeparatedImage& page, unsigned threads) {
  return Detector(page, threads).Detect();
}

}  // namespace inktrap::cli
