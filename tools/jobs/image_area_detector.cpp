#include "image_area_detector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <vector>

#include "ink_coverage.h"

namespace inktrap::cli {

namespace {

enum PixelFlag : uint8_t {
  kSmooth = 1,
  kLongAcross = 2,
  kLeavesAcross = 4,
  kHardAcross = 8,
  kLongDown = 16,
  kLeavesDown = 32,
  kHardDown = 64,
};

class Detector {
 public:
  explicit Detector(const host::SeparatedImage& page)
      : width_(page.width),
        height_(page.height),
        blocksAcross_((width_ + kImageBlock - 1) / kImageBlock),
        blocksDown_((height_ + kImageBlock - 1) / kImageBlock),
        flags_(Pixels(), 0),
        continuous_(static_cast<size_t>(blocksAcross_) * static_cast<size_t>(blocksDown_), 0) {
    for (const std::vector<uint8_t>& plane : page.planes)
      planes_.push_back(plane.data());
  }

  PageMask Detect() {
    MarkSmoothPixels();
    ClassifyBlocks();
    if (std::none_of(continuous_.begin(), continuous_.end(), [](uint8_t block) { return block != 0; }))
      return PageMask(Pixels(), 0);
    MarkRuns();
    return FloodArea();
  }

 private:
  size_t Pixels() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
  size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * width_ + x; }
  size_t BlockOf(int32_t x, int32_t y) const {
    return static_cast<size_t>(y / kImageBlock) * blocksAcross_ + x / kImageBlock;
  }
  bool InContinuousBlock(int32_t x, int32_t y) const { return continuous_[BlockOf(x, y)] != 0; }

  int32_t MaxDifference(size_t a, size_t b) const {
    int32_t most = 0;
    for (const uint8_t* plane : planes_)
      most = std::max(most, std::abs(int32_t{plane[a]} - int32_t{plane[b]}));
    return most;
  }

  void MarkSmoothPixels() {
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        const size_t i = Index(x, y);
        for (const auto& [nx, ny] : {std::pair{x + 1, y}, std::pair{x, y + 1}}) {
          if (nx >= width_ || ny >= height_) continue;
          const size_t j = Index(nx, ny);
          const int32_t step = MaxDifference(i, j);
          if (step > 0 && step <= kSmallStep) {
            flags_[i] |= kSmooth;
            flags_[j] |= kSmooth;
          }
        }
      }
  }

  void ClassifyBlocks() {
    for (int32_t by = 0; by < blocksDown_; ++by)
      for (int32_t bx = 0; bx < blocksAcross_; ++bx) {
        const int32_t left = bx * kImageBlock;
        const int32_t top = by * kImageBlock;
        const int32_t right = std::min(width_, left + kImageBlock);
        const int32_t bottom = std::min(height_, top + kImageBlock);
        int64_t smooth = 0;
        std::vector<std::array<uint64_t, 4>> seen(planes_.size(), std::array<uint64_t, 4>{});
        for (int32_t y = top; y < bottom; ++y)
          for (int32_t x = left; x < right; ++x) {
            const size_t i = Index(x, y);
            smooth += (flags_[i] & kSmooth) != 0;
            for (size_t c = 0; c < planes_.size(); ++c)
              seen[c][planes_[c][i] >> 6] |= uint64_t{1} << (planes_[c][i] & 63);
          }
        int32_t distinct = 0;
        for (const auto& values : seen) {
          int32_t count = 0;
          for (const uint64_t word : values)
            count += std::popcount(word);
          distinct = std::max(distinct, count);
        }
        const int64_t pixels = int64_t{right - left} * (bottom - top);
        continuous_[static_cast<size_t>(by) * blocksAcross_ + bx] =
            4 * smooth >= pixels && distinct >= kMinDistinctValues;
      }
  }

  bool HasInk(size_t i) const {
    return std::any_of(planes_.begin(), planes_.end(), [i](const uint8_t* plane) { return IsInk(plane[i]); });
  }

  bool SameColour(size_t a, size_t b) const { return MaxDifference(a, b) == 0; }

  // Marks the pixels of every run of one colour across the rows and down the columns: whether it is at
  // least kFlatRun long, whether it leaves the continuous-tone blocks, and whether it ends at both ends
  // in a step larger than kSmallStep or at the page's frame.
  void MarkRuns() {
    for (int32_t y = 0; y < height_; ++y)
      MarkLineRuns(
          width_, [&](int32_t x) { return Index(x, y); }, [&](int32_t x) { return InContinuousBlock(x, y); },
          kLongAcross, kLeavesAcross, kHardAcross);
    for (int32_t x = 0; x < width_; ++x)
      MarkLineRuns(
          height_, [&](int32_t y) { return Index(x, y); }, [&](int32_t y) { return InContinuousBlock(x, y); },
          kLongDown, kLeavesDown, kHardDown);
  }

  template <typename IndexAt, typename Continuous>
  void MarkLineRuns(int32_t length, IndexAt indexAt, Continuous continuous, uint8_t longFlag,
                    uint8_t leavesFlag, uint8_t hardFlag) {
    for (int32_t start = 0; start < length;) {
      int32_t end = start + 1;
      bool leaves = !continuous(start);
      while (end < length && SameColour(indexAt(end - 1), indexAt(end))) {
        leaves |= !continuous(end);
        ++end;
      }
      const bool hard = (start == 0 || MaxDifference(indexAt(start - 1), indexAt(start)) > kSmallStep) &&
                        (end == length || MaxDifference(indexAt(end - 1), indexAt(end)) > kSmallStep);
      const uint8_t flags = static_cast<uint8_t>((end - start >= kFlatRun ? longFlag : 0) |
                                                 (leaves ? leavesFlag : 0) | (hard ? hardFlag : 0));
      for (int32_t at = start; at < end; ++at)
        flags_[indexAt(at)] |= flags;
      start = end;
    }
  }

  // Flat art runs long one way out of the pictures and, the other way, runs long too or ends in hard
  // steps; a vignette keeps one colour along its bands but steps softly across them. Paper, which no
  // picture is made of, is flat art wherever a long run of it leaves the pictures.
  bool IsFlatArt(size_t i) const {
    const uint8_t flags = flags_[i];
    const bool across = (flags & kLongAcross) != 0;
    const bool down = (flags & kLongDown) != 0;
    const bool leavesAcross = across && (flags & kLeavesAcross) != 0;
    const bool leavesDown = down && (flags & kLeavesDown) != 0;
    if (!HasInk(i)) return leavesAcross || leavesDown;
    return (leavesAcross && (down || (flags & kHardDown) != 0)) ||
           (leavesDown && (across || (flags & kHardAcross) != 0));
  }

  // Whether the pixel's block is continuous tone or touches one that is.
  bool NearContinuousBlock(int32_t x, int32_t y) const {
    const int32_t bx = x / kImageBlock;
    const int32_t by = y / kImageBlock;
    for (int32_t ny = std::max(0, by - 1); ny <= std::min(blocksDown_ - 1, by + 1); ++ny)
      for (int32_t nx = std::max(0, bx - 1); nx <= std::min(blocksAcross_ - 1, bx + 1); ++nx)
        if (continuous_[static_cast<size_t>(ny) * blocksAcross_ + nx] != 0) return true;
    return false;
  }

  // The continuous-tone blocks' pixels that are not flat art, and the pixels around that join them
  // without crossing flat art.
  PageMask FloodArea() const {
    PageMask area(Pixels(), 0);
    std::vector<size_t> queue;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x) {
        const size_t i = Index(x, y);
        if (InContinuousBlock(x, y) && !IsFlatArt(i)) {
          area[i] = 1;
          queue.push_back(i);
        }
      }
    while (!queue.empty()) {
      const size_t i = queue.back();
      queue.pop_back();
      const auto x = static_cast<int32_t>(i % width_);
      const auto y = static_cast<int32_t>(i / width_);
      for (const auto& [nx, ny] :
           {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}}) {
        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
        const size_t j = Index(nx, ny);
        if (area[j] != 0 || IsFlatArt(j) || !NearContinuousBlock(nx, ny)) continue;
        // Paper holds no trap, and a path across it would join art that only lies near the picture.
        if (!InContinuousBlock(nx, ny) && !HasInk(j)) continue;
        area[j] = 1;
        queue.push_back(j);
      }
    }
    return area;
  }

  int32_t width_;
  int32_t height_;
  int32_t blocksAcross_;
  int32_t blocksDown_;
  std::vector<const uint8_t*> planes_;
  std::vector<uint8_t> flags_;
  std::vector<uint8_t> continuous_;
};

}  // namespace

PageMask DetectImageAreas(const host::SeparatedImage& page) {
  return Detector(page).Detect();
}

}  // namespace inktrap::cli
