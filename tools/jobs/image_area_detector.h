// Continuous-tone areas of a page (photographs, vignettes), which trapping leaves alone: inside them every
// edge between neighbouring colours is a trap edge to the library, and the traps it lays there draw
// outlines into the picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "io/row_window.h"
#include "io/separated_image.h"
#include "mask_morphology.h"
#include "parallel_bands.h"

namespace inktrap::cli {

// The rule, in blocks of kImageBlock × kImageBlock pixels: a block is continuous tone when at least a
// quarter of its pixels differ from a neighbour (left, right, above, below) by a small step (1 to
// kSmallStep in the ink that differs most) and some ink takes kMinDistinctValues or more values in it.
// Flat art changes in large steps or along thin lines only; photographs and vignettes change in small
// steps nearly everywhere.
inline constexpr int32_t kImageBlock = 32;
inline constexpr int32_t kSmallStep = 24;
inline constexpr int32_t kMinDistinctValues = 6;

// The area reaches from the continuous-tone blocks into the blocks around them up to the flat art: a
// run of one ink colour kFlatRun pixels long one way that leaves the continuous-tone blocks, and the other
// way runs as long too or ends at both ends in steps larger than kSmallStep (a vignette keeps its colour
// along its bands but steps softly across them); or a run of paper that long either way that leaves
// them. A run that stays inside them (a sky, a shadow) belongs to the picture. Outside the
// continuous-tone blocks the area takes only pixels with ink, since paper holds no trap.
inline constexpr int32_t kFlatRun = 24;

using ImageBlock = std::array<uint8_t, kImageBlock * kImageBlock>;

// Where pixel (x, y) of the page lies in its block, row by row.
inline size_t ImageBlockOffset(int32_t x, int32_t y) {
  return static_cast<uint32_t>(y) % kImageBlock * kImageBlock + static_cast<uint32_t>(x) % kImageBlock;
}

// The continuous-tone areas of a page, kept only for the blocks of kImageBlock × kImageBlock that hold
// some of them, so that they take memory in proportion to the pictures rather than to the page.
class ImageAreas {
 public:
  int64_t PixelCount() const { return pixels_; }
  bool Empty() const { return pixels_ == 0; }
  // Rows [top, bottom) of the page, width × (bottom − top): 1 in the areas, 0 elsewhere.
  PageMask Rows(int32_t top, int32_t bottom) const;

 private:
  friend class ImageAreaDetector;
  ImageAreas(int32_t width, int32_t height, unsigned threads);

  int32_t width_;
  int32_t height_;
  // For Rows, as the detector's.
  unsigned threads_;
  int32_t blocksAcross_;
  // Per block, row by row of blocks: its place in blocks_, or −1 where it holds none of the areas.
  std::vector<int32_t> slots_;
  // kImageBlock² pixels each, row by row, 1 in the areas.
  std::vector<ImageBlock> blocks_;
  int64_t pixels_ = 0;
};

// Finds the areas of a page shown a window of rows at a time, from the top, twice: Classify sorts the
// blocks, then, if any is continuous tone, Mark follows the runs of colour down the page through the
// blocks near those and Finish floods them. The mask is the same for any windows and any number of
// `threads`; rows are cut into bands (and columns into strips) in proportion to it. Memory beyond a
// window: a few bytes per block and per column, one per pixel of the blocks near continuous-tone ones
// (and as much again for the areas Finish returns), and the flood's stack of runs.
class ImageAreaDetector {
 public:
  ImageAreaDetector(int32_t width, int32_t height, unsigned threads = AllThreads());

  // The rows a window must show above and below the rows it adds, where the page has them.
  static constexpr int32_t kContextRows = 1;

  // Pass 1: rows [first, last), following the rows before in order from 0; first and last are multiples
  // of kImageBlock or the page's height.
  void Classify(const host::RowWindow& window, int32_t first, int32_t last);
  // Whether some block is continuous tone, so that Mark must see the page again; Finish alone then
  // finds no areas.
  bool NeedsSecondPass() const;
  // Pass 2: rows [first, last), following the rows before in order from 0, cut anywhere.
  void Mark(const host::RowWindow& window, int32_t first, int32_t last);
  // Once both passes have seen the whole page (or only the first, when it needs no second).
  ImageAreas Finish();

 private:
  struct Pixel {
    int32_t x, y;
  };
  struct ColumnRun {
    int32_t start;
    bool leaves;
    bool hardStart;
  };

  // Pixels lie on the page, so their coordinates divide as unsigned.
  static size_t BlockIn(size_t blocksAcross, int32_t x, int32_t y) {
    return static_cast<uint32_t>(y) / kImageBlock * blocksAcross + static_cast<uint32_t>(x) / kImageBlock;
  }
  size_t BlockOf(int32_t x, int32_t y) const { return BlockIn(blocksAcross_, x, y); }
  bool InContinuousBlock(int32_t x, int32_t y) const { return continuous_[BlockOf(x, y)] != 0; }
  // The pixel's flags, or null outside the blocks near continuous-tone ones.
  uint8_t* Flags(int32_t x, int32_t y) const { return FlagsIn(flags_.data(), blocksAcross_, x, y); }
  static uint8_t* FlagsIn(uint8_t* const* blocks, size_t blocksAcross, int32_t x, int32_t y) {
    uint8_t* block = blocks[BlockIn(blocksAcross, x, y)];
    return block == nullptr ? nullptr : block + ImageBlockOffset(x, y);
  }
  void ClassifyBlocks(const host::RowWindow& window, int32_t by, int32_t firstBlock, int32_t lastBlock);
  void FindNearBlocks();
  void KeepBlockRows(int32_t last);
  void MarkRowRuns(const host::RowWindow& window, int32_t y);
  void MarkColumnRuns(const host::RowWindow& window, int32_t first, int32_t last, int32_t left,
                      int32_t right);
  void FlagColumn(int32_t x, int32_t start, int32_t end, uint8_t marks);
  void OpenPixels();
  template <typename Seeds>
  void Flood(int32_t top, int32_t bottom, const Seeds& seeds);
  void FloodArea();
  ImageAreas Collect() const;

  int32_t width_;
  int32_t height_;
  int32_t blocksAcross_;
  int32_t blocksDown_;
  unsigned threads_;
  // Rows each pass has seen.
  int32_t classified_ = 0;
  int32_t marked_ = 0;
  std::vector<uint8_t> continuous_;
  // Per block: continuous tone or touching a block that is.
  std::vector<uint8_t> near_;
  // Per block: the flags of its pixels where it is continuous tone or touches such a block (the only
  // pixels the areas can take), else null; they live in kept_.
  std::vector<uint8_t*> flags_;
  std::deque<ImageBlock> kept_;
  int32_t keptBlockRows_ = 0;
  // Per column, the run of one colour reaching down to the last row marked: its first row, whether it
  // leaves the continuous-tone blocks, and whether a step larger than kSmallStep (or the frame) begins it.
  std::vector<ColumnRun> runs_;
};

// 1 for each pixel of a continuous-tone area, 0 elsewhere, row by row: both passes over the whole page.
PageMask DetectImageAreas(const host::SeparatedImage& page, unsigned threads = AllThreads());

}  // namespace inktrap::cli
