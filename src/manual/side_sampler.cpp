/*
 * Gathers the colour beside the edges to trap and turns it into one trap decision per edge.
 * ClassifyEdges hangs an empty SideSampleList on each edge, SampleSides walks the working
 * rectangle tile by tile and adds flat pixels to those lists, and only then does the decider run
 * over the edges. Sums and counts build up across tiles, so an edge crossing a tile border is
 * complete only after the last tile. MeasureSides reduces a stretch of these points to one value
 * per plane and side.
 */
#include "manual/side_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "edges/grid_map.h"
#include "manual/edge_scratch.h"
#include "manual/manual_trap_engine.h"
#include "manual/trap_decision.h"

namespace inktrap {
namespace {

// Well above kFlatVariation, so the cap never makes a pixel look flat.
constexpr uint8_t kLargestVariation = 200;
// Filled with one value, the reference plane measures the same on both sides and favours neither.
constexpr uint8_t kPaper = 255;
constexpr double kDominantShare = 0.6;
// A stretch of more than kLongStretch steps is measured without kStretchTrim points at each end, a shorter
// one at most kMiddleReach points either side of its middle, widened to the trimmed range.
constexpr int32_t kLongStretch = 24;
// A stretch just over the limit, b - a = 25, still keeps 14 points after trimming.
constexpr int32_t kStretchTrim = 6;
constexpr int32_t kMiddleReach = 4;

// Files a point's mean, truncated, with its pixel count as weight: a sum of 1003 over 5 pixels
// adds 5 to bin 200. The count must be positive.
void AddToHistogram(SideHistogram& histogram, int32_t sum, int32_t count) {
  histogram.bins[sum / count] += count;
  histogram.total += count;
}

}  // namespace

void BuildVariationMap(const uint8_t* const* planes, int32_t width, int32_t height, int32_t planeCount,
                       const Rect& area, uint8_t* out) {
  const size_t w = static_cast<size_t>(std::max(width, 0));
  // The loops below take a running maximum over what is already in out, so values left from the
  // previous tile must be cleared first, outside the area too.
  std::memset(out, 0, w * static_cast<size_t>(std::max(height, 0)));
  if (height - 1 <= 1) return;
  // Pixels on the border lack some neighbours and are skipped. An empty area leaves these ranges
  // inverted, and the loops then do nothing.
  const int32_t top = std::max(area.top, 1);
  const int32_t bottom = std::min(area.bottom, height - 1);
  const int32_t left = std::max(area.left, 1);
  const int32_t right = std::min(area.right, width - 1);
  // In bytes throughout, so that the compiler can take many pixels at once.
  const auto difference = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a > b ? a - b : b - a); };
  for (int32_t q = 0; q < planeCount; ++q) {
    for (int32_t y = top; y < bottom; ++y) {
      const uint8_t* above = planes[q] + (y - 1) * w;
      const uint8_t* row = above + w;
      const uint8_t* below = row + w;
      uint8_t* outRow = out + y * w;
      for (int32_t x = left; x < right; ++x) {
        const uint8_t v = row[x];
        uint8_t largest = std::max(difference(v, above[x - 1]), difference(v, above[x]));
        largest = std::max(largest, difference(v, above[x + 1]));
        largest = std::max(largest, difference(v, row[x - 1]));
        largest = std::max(largest, difference(v, row[x + 1]));
        largest = std::max(largest, difference(v, below[x - 1]));
        largest = std::max(largest, difference(v, below[x]));
        largest = std::max(largest, difference(v, below[x + 1]));
        // Keeps the maximum over the planes: differences of 12 in one ink and 40 in another give
        // 40, so one busy ink is enough to rule the pixel out.
        outRow[x] = std::min(std::max(outRow[x], largest), kLargestVariation);
      }
    }
  }
}

int32_t HistogramValue(const SideHistogram& histogram) {
  const int32_t* bins = histogram.bins;
  // On a tie the lowest value wins. With 3 pixels at 10 and 3 at 20, the mode is 10, but 3 is
  // below 0.6 * 6, so the mean 15 is returned.
  const int32_t mode = static_cast<int32_t>(std::max_element(bins, bins + 256) - bins);
  if (bins[mode] >= kDominantShare * histogram.total) return mode;
  int64_t weighted = 0;
  for (int32_t v = 0; v < 256; ++v)
    weighted += int64_t{v} * bins[v];
  return static_cast<int32_t>(weighted / histogram.total);
}

bool MeasureSides(const Edge& edge, int32_t a, int32_t b, int32_t planeCount, std::span<int32_t> negative,
                  std::span<int32_t> positive) {
  int32_t lo = a + kStretchTrim;
  int32_t hi = b - kStretchTrim;
  // The result stays within a to b. For a = 0, b = 40 it is 6 to 34; for b = 24, the middle reach
  // 8 to 16 widens to 6 to 18; for b = 4 all five points are used.
  if (b - a <= kLongStretch) {
    const int32_t middle = (a + b) / 2;
    lo = std::min(std::max(middle - kMiddleReach, a), a + kStretchTrim);
    hi = std::max(std::min(middle + kMiddleReach, b), b - kStretchTrim);
  }
  const SideSampleList& samples = EdgeScratch<SideSampleList>::Of(edge);
  for (int32_t q = 0; q < planeCount; ++q) {
    SideHistogram negativeHistogram;
    SideHistogram positiveHistogram;
    for (int32_t i = lo; i <= hi; ++i) {
      const SideSample& sample = samples[i];
      if (sample.negativeCount > 0)
        AddToHistogram(negativeHistogram, samples.NegativeSums(i)[q], sample.negativeCount);
      if (sample.positiveCount > 0)
        AddToHistogram(positiveHistogram, samples.PositiveSums(i)[q], sample.positiveCount);
    }
    // The counts are shared by the planes, so a side without samples already fails at the first
    // plane, before anything is written to the outputs.
    if (negativeHistogram.total < 1 || positiveHistogram.total < 1) return false;
    negative[q] = HistogramValue(negativeHistogram);
    positive[q] = HistogramValue(positiveHistogram);
  }
  return true;
}

int32_t ManualTrapEngine::ClassifyEdges() {
  if (!ready_) return 2;
  // The ink planes plus the reference and mask planes. It must equal the size of planeTable_,
  // because AccumulateSamples writes that many sums per side.
  const int32_t planeCount = InkPlaneCount() + 2;
  // Must stay alive until the decisions are made, since sampling and measuring both reach the
  // lists through the edges.
  EdgeScratch<SideSampleList> samples(
      *trapEdges_, [planeCount](const Edge& edge) { return SideSampleList(edge.points.size(), planeCount); });
  const int32_t result = SampleSides();
  if (result != 0) return result;
  EdgeDecider decider(*settings_, channels_, colorConverter_);
  for (Edge* edge : *trapEdges_)
    decider.DecideEdgeTrap(*edge, 0, static_cast<int32_t>(edge->points.size()) - 1);
  return 0;
}

int32_t ManualTrapEngine::SampleSides() {
  if (!ready_) return 2;
  // Built from the edges to trap alone, not from gridMap_: a pixel's nearest edge must be one that
  // carries a SideSampleList.
  EdgeGridMap grid;
  // A failed build leaves a partial map; the edges it holds are still sampled.
  BuildEdgeGrid(rasterWidth_, rasterHeight_, kGridCellSize, kGridCellSize, *trapEdges_, grid);
  HostBuffer variation(*memory_, paddedCells_);
  if (variation.Bytes() == nullptr) return 2;
  const bool readMask = settings_->directionRule == 1 || settings_->directionRule == 2;
  // Only rules 1 and 2 read the mask; cleared, its samples are the same on every call otherwise.
  if (!readMask) std::memset(MaskPlane(), 0, static_cast<size_t>(paddedCells_));
  const int32_t inkCount = InkPlaneCount();
  for (int32_t row = 0; row < tileRows_; ++row) {
    for (int32_t column = 0; column < tileColumns_; ++column) {
      SetWorkTile(row, column);
      // Needs the padded rectangle from SetWorkTile, and must come before SampledArea, which reads
      // the distances.
      distanceTable_.DrawEdges(grid, paddedRect_, margin_);
      // Samples of a plane the host did not fill would decide the traps from whatever the buffer held.
      for (int32_t i = 0; i < inkCount; ++i) {
        if (!image_->ReadChannel(InkPlane(i), channels_[i], &paddedRect_, channelReadMode_)) return 3;
      }
      // The reference plane only weighs the two sides against each other; a host without it gives none.
      if (!image_->ReadChannel(ReferencePlane(), referenceChannel_, &paddedRect_, channelReadMode_))
        std::memset(ReferencePlane(), kPaper, static_cast<size_t>(paddedCount_));
      if (readMask) image_->ReadMask(MaskPlane(), &paddedRect_);
      // Only pixels near an edge are sampled, so the variation is needed only around them.
      const Rect area = SampledArea();
      // Only the ink planes, which come first in planeTable_, decide flatness; a step in the
      // reference or mask plane does not exclude a pixel.
      BuildVariationMap(planeTable_.data(), paddedWidth_, paddedHeight_, inkCount, area, variation.Bytes());
      AccumulateSamples(variation.Bytes(), area);
    }
  }
  return 0;
}

// Scans the tile without its margin, so a pixel that also lies in a neighbour's margin is not
// counted twice. The margin still supplies neighbours for the variation and edges just outside the
// tile.
Rect ManualTrapEngine::SampledArea() const {
  const int32_t rowOffset = tileRect_.top - paddedRect_.top;
  const int32_t columnOffset = tileRect_.left - paddedRect_.left;
  // Starts inverted, so that the first hit sets every side and a tile without hits yields an area
  // that loops pass over.
  Rect area{paddedWidth_, paddedHeight_, 0, 0};
  for (int32_t r = rowOffset; r < rowOffset + tileHeight_; ++r) {
    const TrapPixel* pixelRow = pixels_ + static_cast<size_t>(r) * paddedWidth_;
    int32_t first = -1;
    int32_t last = -1;
    for (int32_t c = columnOffset; c < columnOffset + tileWidth_; ++c) {
      if (std::fabs(pixelRow[c].distance) > kSampleReach) continue;
      if (first < 0) first = c;
      last = c;
    }
    if (first < 0) continue;
    // Right and bottom are exclusive: hits from column 30 to 41 give 30 and 42. Rows come in
    // ascending order, so the latest hit is always the bottom.
    area = {std::min(area.left, first), std::min(area.top, r), std::max(area.right, last + 1), r + 1};
  }
  return area;
}

void ManualTrapEngine::AccumulateSamples(const uint8_t* variation, const Rect& area) {
  const auto planeCount = static_cast<int32_t>(planeTable_.size());
  const uint8_t* const* planes = planeTable_.data();
  for (int32_t r = area.top; r < area.bottom; ++r) {
    const size_t rowStart = static_cast<size_t>(r) * paddedWidth_;
    const TrapPixel* pixelRow = pixels_ + rowStart;
    const uint8_t* variationRow = variation + rowStart;
    for (int32_t c = area.left; c < area.right; ++c) {
      const TrapPixel& pixel = pixelRow[c];
      // The area is only a bounding box and can include pixels out of reach, so the distance is
      // tested again here.
      if (variationRow[c] >= kFlatVariation || std::fabs(pixel.distance) > kSampleReach) continue;
      SideSampleList& samples = EdgeScratch<SideSampleList>::Of(*pixel.edge);
      SideSample& sample = samples[pixel.pointIndex];
      // A distance of exactly 0 counts on the positive side.
      const bool negative = pixel.distance < 0;
      int32_t* sums =
          negative ? samples.NegativeSums(pixel.pointIndex) : samples.PositiveSums(pixel.pointIndex);
      const size_t p = rowStart + c;
      for (int32_t q = 0; q < planeCount; ++q)
        sums[q] += planes[q][p];
      // One count per pixel serves all planes, so a plane's mean is its sum divided by this count.
      ++(negative ? sample.negativeCount : sample.positiveCount);
    }
  }
}

}  // namespace inktrap
