// The colour on both sides of every edge to trap, along the edge: flat pixels near an edge are summed into
// the edge point nearest to them, per side, and a stretch of points is then measured robustly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap {

// Pixels farther than this from their nearest edge, or less flat than kFlatVariation, are not sampled.
constexpr double kSampleReach = 6.0;
constexpr uint8_t kFlatVariation = 30;

// The counts of one edge point; the sums live in the point's SideSampleList.
struct SideSample {
  int16_t negativeCount = 0;
  int16_t positiveCount = 0;
};

// One SideSample per point of an edge, with planeCount sums per side and point.
class SideSampleList {
 public:
  SideSampleList(size_t pointCount, int32_t planeCount)
      : planeCount_(planeCount), samples_(pointCount), sums_(pointCount * 2 * planeCount) {}

  size_t size() const { return samples_.size(); }
  SideSample& operator[](size_t i) { return samples_[i]; }
  const SideSample& operator[](size_t i) const { return samples_[i]; }
  int32_t* NegativeSums(size_t i) { return &sums_[i * 2 * planeCount_]; }
  int32_t* PositiveSums(size_t i) { return NegativeSums(i) + planeCount_; }
  const int32_t* NegativeSums(size_t i) const { return &sums_[i * 2 * planeCount_]; }
  const int32_t* PositiveSums(size_t i) const { return NegativeSums(i) + planeCount_; }

 private:
  size_t planeCount_;
  std::vector<SideSample> samples_;
  std::vector<int32_t> sums_;  // per point: the negative sums, then the positive ones
};

// The per-point values of one plane on one side of a stretch, weighted by their pixel counts.
struct SideHistogram {
  int32_t bins[256] = {};
  int32_t total = 0;
};

// out = the largest difference of each pixel to its 8 neighbours over the planes, at most 200, for the
// pixels of `area` (in the planes' own coordinates); 0 elsewhere and on the border rows and columns.
void BuildVariationMap(const uint8_t* const* planes, int32_t width, int32_t height, int32_t planeCount,
                       const Rect& area, uint8_t* out);

// The most frequent value when it holds at least 60 % of the total, else the weighted mean, truncated.
// The total must be positive.
int32_t HistogramValue(const SideHistogram& histogram);

// Measures points a to b of an edge whose SideSampleList hangs from its scratchLink (a long stretch
// without six points at each end, a short one around its middle), one value per plane and side into
// `negative` and `positive` (planeCount entries each). False when a side has no sample.
bool MeasureSides(const Edge& edge, int32_t a, int32_t b, int32_t planeCount, std::span<int32_t> negative,
                  std::span<int32_t> positive);

}  // namespace inktrap
