// The second half of TrapEdgeSmoother: the side marks, and the passes that let the values from beyond a
// trapped edge flow into its band.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "manual/trap_edge_smoother.h"

namespace inktrap {

namespace {

constexpr uint8_t kPaperByte = 250;
constexpr int32_t kCrossingStep = 5;
constexpr uint8_t kFacesCrossing = 1;
constexpr uint8_t kFacesPaper = 2;
constexpr uint8_t kCoreMark = 255;
constexpr uint8_t kFringeMark = 128;
constexpr uint8_t kMaskInside = 128;

float ToValue(uint8_t byte) {
  return byte / 255.0f;
}

}  // namespace

int32_t TrapEdgeSmoother::AnalyseWithSides(int32_t width, int32_t height, int32_t tileLeft, int32_t tileTop,
                                           int32_t channelCount, const uint8_t* const* channels,
                                           uint8_t* marks, const TrapPixel* pixels, int32_t reach,
                                           bool twoPass) {
  marks_ = marks;
  tileLeft_ = tileLeft;
  tileTop_ = tileTop;
  useSideMarks_ = true;
  Analyse(width, height, channelCount, channels, pixels, reach, twoPass);
  MarkSides();
  return 0;
}

void TrapEdgeSmoother::MarkSides() {
  const int32_t w = width_;
  const int32_t h = height_;
  // An analysis that computed nothing left no pixel lists of this tile.
  if (w * h == 0) return;
  for (const int32_t p : sideMarked_)
    sideMarks_[p] = 0;
  sideMarked_.clear();
  for (const ActivePixel& active : active_) {
    const int32_t x = active.x;
    const int32_t y = active.y;
    if (x < 1 || x >= w - 1 || y < 1 || y >= h - 1) continue;
    const int32_t p = active.p;
    const TrapPixel& pixel = pixels_[p];
    const Edge* edge = pixel.edge;
    const TrapSpec& trapSpec = edge->trapSpec;
    const uint8_t trapMode = trapSpec.trapMode;
    if (trapMode != 1 && trapMode != 2) continue;
    // Only a pixel that some Smooth can take into its band reads its mark.
    if (trapSpec.trapWidth == 0 || std::fabs(pixel.distance) > std::max<int32_t>(trapSpec.trapWidth, reach_))
      continue;
    if (trapMode == 2) {
      int32_t inked = 0;
      for (int32_t c = 0; c < channelCount_; ++c) {
        inked += channels_[c][p] < kPaperByte;
      }
      if (inked < 2) continue;
    }
    const EdgePoint& point = edge->points[pixel.pointIndex];
    const int32_t px = static_cast<int32_t>(point.x - tileLeft_);
    const int32_t py = static_cast<int32_t>(point.y - tileTop_);
    const int32_t reachSteps = std::abs(px - x) + std::abs(py - y);
    // Candidates around the edge point, the far side from p first.
    const int32_t rowStep = py > y ? -1 : 1;
    const int32_t columnStep = px > x ? -1 : 1;
    const int32_t firstRow = py - 3 * rowStep;
    const int32_t firstColumn = px - 3 * columnStep;
    bool found = false;
    for (int32_t i = 0; i < 6 && !found; ++i) {
      const int32_t r = firstRow + i * rowStep;
      if (r < 0 || r >= h) continue;
      for (int32_t j = 0; j < 6; ++j) {
        const int32_t c = firstColumn + j * columnStep;
        if (c < 0 || c >= w || std::abs(c - x) + std::abs(r - y) < reachSteps) continue;
        const int32_t q = r * w + c;
        if (trapMode == 1 ? InksCross(p, q) : IsPaper(q)) {
          sideMarks_[p] |= trapMode == 1 ? kFacesCrossing : kFacesPaper;
          sideMarked_.push_back(p);
          found = true;
          break;
        }
      }
    }
  }
}

bool TrapEdgeSmoother::InksCross(int32_t p, int32_t q) const {
  int32_t rising = 0;
  int32_t falling = 0;
  for (int32_t c = 0; c < channelCount_; ++c) {
    const int32_t here = channels_[c][p];
    const int32_t there = channels_[c][q];
    rising += here > there + kCrossingStep;
    falling += here < there - kCrossingStep;
  }
  return rising > 0 && falling > 0;
}

bool TrapEdgeSmoother::IsPaper(int32_t q) const {
  for (int32_t c = 0; c < channelCount_; ++c) {
    if (channels_[c][q] < kPaperByte) return false;
  }
  return true;
}

void TrapEdgeSmoother::Smooth(int32_t channelIndex, uint8_t* bytes, uint8_t* marks, int32_t passes,
                              const uint8_t* mask, bool useMask, bool maskInverted, bool useTrapDirection,
                              bool skipPasses) {
  channelIndex_ = channelIndex;
  marks_ = marks;
  passes_ = passes;
  mask_ = mask;
  useMask_ = useMask;
  maskInverted_ = maskInverted;
  useTrapDirection_ = useTrapDirection;
  skipPasses_ = skipPasses;
  bandReach_ = useTrapDirection ? 0 : reach_;
  // Converting a byte to a value and back gives the byte again, so a plane no pass touches is left as it
  // is, and of the others only the band and the neighbours it reads are converted.
  if (int64_t{width_} * height_ == 0 || passes <= 0 || skipPasses) return;

  CollectBand(bytes);
  // A pass writes the same pixels every time, each from input alone, and both planes start equal; so
  // exchanging the planes before each pass leaves in input exactly what copying output into it would.
  for (int32_t pass = 0; pass < passes_; ++pass) {
    std::swap(input_, output_);
    if (!SmoothPass()) break;
  }
  const float* out = output_[0];
  for (const BandPixel& pixel : band_) {
    bytes[pixel.p] =
        static_cast<uint8_t>(std::clamp(static_cast<int32_t>(out[pixel.f] * 255.0f + 0.5f), 0, 255));
  }
}

void TrapEdgeSmoother::CollectBand(const uint8_t* bytes) {
  band_.clear();
  const int32_t w = width_;
  const int32_t h = height_;
  const int32_t stride = initWidth_;
  const TrapPixel* pixels = pixels_;
  const uint8_t* sideMarks = useSideMarks_ ? sideMarks_ : nullptr;
  const uint8_t* mask = useMask_ ? mask_ : nullptr;
  const bool maskInverted = maskInverted_;
  const bool useTrapDirection = useTrapDirection_;
  const int32_t channelIndex = channelIndex_;
  const int32_t bandReach = bandReach_;
  const uint8_t* directionClasses = directionClass_;
  const float* patterns = patterns_;
  uint8_t* marks = marks_;
  float* input = input_[0];
  float* output = output_[0];
  const auto admits = [mask, maskInverted](int32_t q) {
    return maskInverted ? mask[q] <= kMaskInside : mask[q] > kMaskInside;
  };
  for (const ActivePixel& active : active_) {
    const int32_t x = active.x;
    const int32_t y = active.y;
    const int32_t p = active.p;
    const TrapPixel* row = pixels + (p - x);
    const Edge* edge = row[x].edge;
    const TrapSpec& trapSpec = edge->trapSpec;
    const int32_t trapWidth = trapSpec.trapWidth;
    const uint8_t trapMode = trapSpec.trapMode;
    if (trapWidth == 0) continue;
    if (sideMarks != nullptr && (sideMarks[p] & (trapMode == 1 ? kFacesCrossing : kFacesPaper)) == 0)
      continue;
    if (mask != nullptr && !admits(p)) continue;
    const uint8_t trapDirection = trapSpec.trapDirection;
    const int32_t side = useTrapDirection ? trapDirection : trapSpec.inkTable[channelIndex];
    const double d = row[x].distance;
    const Band band = InTrapBand(trapWidth, trapDirection, d, side, bandReach);
    if (band == Band::kOutside) continue;
    const bool core = band == Band::kCore;
    marks[p] = core ? kCoreMark : kFringeMark;
    // Only an ordinary trap or a hold-back moves the value.
    if (trapMode != 1 && trapMode != 2) continue;

    // Deep in the band a core pixel takes every neighbour of its own edge; nearer the edge only those
    // nearer still or beyond it, so that the values flow in from the far side.
    const double depth = std::fabs(d);
    bool takesAll = false;
    bool masksNeighbours = false;
    if (core) {
      if (IsCentred(trapDirection)) {
        takesAll = depth >= std::max(trapWidth * 0.5, 1.1);
      } else if (!useTrapDirection) {
        takesAll = depth >= std::max(static_cast<double>(trapWidth), 1.1);
        masksNeighbours = mask != nullptr;
      }
    } else {
      masksNeighbours = mask != nullptr && trapDirection < 3;
    }
    const int32_t directionClass = directionClasses[p];
    const float* weights = patterns + static_cast<size_t>(p) * kPatternCells;
    const int32_t top = y > 0 ? -1 : 0;
    const int32_t bottom = y < h - 1 ? 1 : 0;
    const int32_t left = x > 0 ? -1 : 0;
    const int32_t right = x < w - 1 ? 1 : 0;
    const int32_t f = y * stride + x;
    uint16_t counting = 0;
    // Summed in the order of the passes' own sums, so that a pass divides by exactly what it would add.
    float weightSum = 0.0f;
    for (int32_t dy = top; dy <= bottom; ++dy) {
      const TrapPixel* neighbourRow = row + dy * w;
      for (int32_t dx = left; dx <= right; ++dx) {
        const TrapPixel& neighbour = neighbourRow[x + dx];
        const double dn = neighbour.distance;
        bool counts;
        if (neighbour.edge != edge) {
          counts = core && std::fabs(dn) <= depth;
        } else if (takesAll) {
          counts = true;
        } else if (masksNeighbours && !admits(p + dy * w + dx)) {
          counts = false;
        } else if (core) {
          const bool along = (directionClass == kVerticalClass && dx == 0 && dy != 0) ||
                             (directionClass == kHorizontalClass && dy == 0 && dx != 0);
          counts = NeighbourNearer(side, dn, d, along);
        } else {
          counts = side == 1 ? dn <= d : dn >= d;
        }
        if (!counts) continue;
        const int32_t k = (dy + 1) * 3 + dx + 1;
        weightSum += weights[k];
        counting |= static_cast<uint16_t>(1u << k);
        const int32_t fn = f + dy * stride + dx;
        input[fn] = output[fn] = ToValue(bytes[p + dy * w + dx]);
      }
    }
    if (weightSum == 0.0f) continue;
    input[f] = output[f] = ToValue(bytes[p]);
    band_.push_back({p, f, weightSum, counting, trapMode});
  }
}

bool TrapEdgeSmoother::SmoothPass() {
  const float* input = input_[0];
  float* output = output_[0];
  const float* patterns = patterns_;
  const int32_t stride = initWidth_;
  const int32_t offsets[kPatternCells] = {-stride - 1, -stride,    -stride + 1, -1,        0,
                                          1,           stride - 1, stride,      stride + 1};
  bool changed = false;
  for (const BandPixel& pixel : band_) {
    const float* weights = patterns + static_cast<size_t>(pixel.p) * kPatternCells;
    float valueSum = 0.0f;
    // A neighbour that does not count adds 0 (weight 0 times the pixel's own value, which exists even at
    // the tile's border): the sum stays that of the counting ones, and no neighbour takes a branch.
    for (int32_t k = 0; k < kPatternCells; ++k) {
      const bool counts = (pixel.counting >> k & 1) != 0;
      valueSum += (counts ? weights[k] : 0.0f) * input[pixel.f + (counts ? offsets[k] : 0)];
    }
    const float value = std::clamp(valueSum / pixel.weightSum, 0.0f, 1.0f);
    const float here = input[pixel.f];
    const float next = pixel.trapMode == 1 ? std::min(here, value) : std::max(here, value);
    output[pixel.f] = next;
    changed = changed || std::bit_cast<uint32_t>(next) != std::bit_cast<uint32_t>(here);
  }
  return changed;
}

TrapEdgeSmoother::Band TrapEdgeSmoother::InTrapBand(int32_t trapWidth, int32_t trapDirection, double d,
                                                    int32_t side, int32_t reach) {
  if (side == 0) return Band::kOutside;
  // The core reaches trapWidth into the side; a centred trap splits it, the negative half taking the
  // larger share.
  int32_t positiveCore = trapWidth;
  int32_t negativeCore = trapWidth;
  if (trapDirection == 3) {
    negativeCore = (trapWidth + 1) / 2;
    positiveCore = trapWidth - negativeCore;
  } else if (side != trapDirection) {
    return Band::kOutside;
  }
  if (side == 1) {
    if (d >= 0) return d <= positiveCore ? Band::kCore : Band::kOutside;
    return -d <= reach ? Band::kFringe : Band::kOutside;
  }
  if (d < 0) return -d <= negativeCore ? Band::kCore : Band::kOutside;
  return d <= reach ? Band::kFringe : Band::kOutside;
}

bool TrapEdgeSmoother::NeighbourNearer(int32_t side, double dn, double d, bool along) {
  if (side == 1) return dn < d || (along && dn <= d);
  return dn > d || (along && dn >= d);
}

}  // namespace inktrap
