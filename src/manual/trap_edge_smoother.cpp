#include "manual/trap_edge_smoother.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace inktrap {

namespace {

constexpr double kHalfPi = 1.570796325;
constexpr double kClassStep = 3.14159265 * 0.0625;
constexpr double kHalfClassStep = 0.0981747703125;
constexpr double kSteepestClassLimit = -1.4726215546875001;
// Directions are measured this far beyond the fringe, and carried this many layers past the reach.
constexpr int32_t kMeasureDepth = 5;
constexpr int32_t kExtraLayers = 15;
constexpr int32_t kHorizontalClass = 7;
constexpr int32_t kVerticalClass = 15;
// A magnitude at or below kFlatMagnitude leaves the pattern uniform; at kFullMagnitude and above the full
// cross pattern applies.
constexpr float kFlatMagnitude = 3.0f;
constexpr float kFullMagnitude = 10.0f;
constexpr uint8_t kPaperByte = 250;
constexpr int32_t kCrossingStep = 5;
constexpr uint8_t kFacesCrossing = 1;
constexpr uint8_t kFacesPaper = 2;
constexpr uint8_t kCoreMark = 255;
constexpr uint8_t kFringeMark = 128;
constexpr uint8_t kMaskInside = 128;

bool IsCentred(uint8_t trapDirection) {
  return trapDirection == 3 || trapDirection == 4;
}

// e is the angle of the ink edge in (-pi/2, pi/2].
uint8_t ClassOfAngle(double e) {
  if (e < kSteepestClassLimit) return kVerticalClass;
  for (int32_t c = 0; c < kVerticalClass; ++c) {
    if ((c - 7) * kClassStep + kHalfClassStep > e) return static_cast<uint8_t>(c);
  }
  return kVerticalClass;
}

}  // namespace

int32_t TrapEdgeSmoother::Init(int32_t width, int32_t height) {
  initWidth_ = width;
  initHeight_ = height;
  const int64_t area = int64_t{width} * height;
  const auto take = [this](std::optional<HostBuffer>& block, int64_t bytes) {
    block.emplace(*memory_, bytes);
    return block->Bytes() != nullptr;
  };
  const int64_t rowTableBytes = int64_t{height} * static_cast<int64_t>(sizeof(float*));
  const int64_t planeBytes = area * static_cast<int64_t>(sizeof(float));
  const bool taken = take(outputRowsBlock_, rowTableBytes) && take(outputBlock_, planeBytes) &&
                     take(inputRowsBlock_, rowTableBytes) && take(inputBlock_, planeBytes) &&
                     take(patternsBlock_, kPatternCells * planeBytes) && take(magnitudeBlock_, planeBytes) &&
                     take(directionClassBlock_, area) && take(sideMarksBlock_, area);
  if (!taken) {
    Release();
    return 2;
  }
  initArea_ = static_cast<int32_t>(area);

  output_ = reinterpret_cast<float**>(outputRowsBlock_->Bytes());
  input_ = reinterpret_cast<float**>(inputRowsBlock_->Bytes());
  float* outputPlane = reinterpret_cast<float*>(outputBlock_->Bytes());
  float* inputPlane = reinterpret_cast<float*>(inputBlock_->Bytes());
  std::fill_n(outputPlane, area, 0.0f);
  std::fill_n(inputPlane, area, 0.0f);
  for (int32_t y = 0; y < height; ++y) {
    output_[y] = outputPlane + int64_t{y} * width;
    input_[y] = inputPlane + int64_t{y} * width;
  }
  patterns_ = reinterpret_cast<float*>(patternsBlock_->Bytes());
  magnitude_ = reinterpret_cast<float*>(magnitudeBlock_->Bytes());
  directionClass_ = directionClassBlock_->Bytes();
  sideMarks_ = sideMarksBlock_->Bytes();

  BuildDirectionKernel(directionKernel_);
  BuildCrossPatterns(crossPatterns_);
  return 0;
}

void TrapEdgeSmoother::Release() {
  for (std::optional<HostBuffer>* block :
       {&outputRowsBlock_, &outputBlock_, &inputRowsBlock_, &inputBlock_, &patternsBlock_, &magnitudeBlock_,
        &directionClassBlock_, &sideMarksBlock_}) {
    block->reset();
  }
  output_ = nullptr;
  input_ = nullptr;
  patterns_ = nullptr;
  magnitude_ = nullptr;
  directionClass_ = nullptr;
  sideMarks_ = nullptr;
  // Without buffers no tile fits, so a later analysis computes nothing instead of writing through null.
  initWidth_ = 0;
  initHeight_ = 0;
  initArea_ = 0;
}

int32_t TrapEdgeSmoother::Analyse(int32_t width, int32_t height, int32_t channelCount,
                                  const uint8_t* const* channels, const TrapPixel* pixels, int32_t reach,
                                  bool twoPass) {
  width_ = width;
  height_ = height;
  if (int64_t{width} * height == 0) return 1;
  // The buffers hold the Init size only; none at all once released or refused.
  if (width < 0 || height < 0 || width > initWidth_ || height > initHeight_) {
    width_ = 0;
    height_ = 0;
    return 1;
  }
  channels_ = channels;
  channelCount_ = channelCount;
  pixels_ = pixels;
  reach_ = reach;
  twoPass_ = twoPass;
  fringeLimit_ = reach + 1.0;
  if (!twoPass) {
    EstimateDirections();
    VoteDirections();
    return 0;
  }

  const HostBuffer saveBlock(*memory_,
                             int64_t{initArea_} * kPatternCells * static_cast<int64_t>(sizeof(float)));
  float* saved = reinterpret_cast<float*>(saveBlock.Bytes());
  if (saved == nullptr) return 2;
  const size_t patternValues = static_cast<size_t>(width) * height * kPatternCells;
  firstPass_ = true;
  EstimateDirections();
  VoteDirections();
  std::copy_n(patterns_, patternValues, saved);
  firstPass_ = false;
  EstimateDirections();
  VoteDirections();
  MergeCentredPatterns(saved);
  return 0;
}

TrapEdgeSmoother::TrapSide TrapEdgeSmoother::SideOf(uint8_t trapDirection) const {
  if (trapDirection == 1) return TrapSide::kPositive;
  if (trapDirection == 2) return TrapSide::kNegative;
  // A centred trap is treated as two: its positive half in the first run, its negative half otherwise.
  if (IsCentred(trapDirection)) return firstPass_ ? TrapSide::kPositive : TrapSide::kNegative;
  return TrapSide::kNone;
}

void TrapEdgeSmoother::EstimateDirections() {
  const int32_t w = width_;
  const int32_t h = height_;
  const TrapPixel* pixels = pixels_;
  float* magnitude = magnitude_;
  uint8_t* directionClasses = directionClass_;
  const uint8_t* const* channels = channels_;
  const int32_t channelCount = channelCount_;
  std::fill_n(magnitude, w * h, 0.0f);
  std::fill_n(directionClasses, w * h, uint8_t{0});
  // With no ink there is no gradient, and dividing by the count would make every magnitude NaN.
  if (channelCount <= 0) return;
  const double fringeLimit = fringeLimit_;
  const double measureLimit = reach_ + static_cast<double>(kMeasureDepth);
  const bool secondRun = twoPass_ && !firstPass_;
  for (int32_t y = 1; y < h - 1; ++y) {
    const TrapPixel* row = pixels + y * w;
    for (int32_t x = 1; x < w - 1; ++x) {
      const Edge* edge = row[x].edge;
      if (edge == nullptr) continue;
      const TrapSpec& trapSpec = edge->trapSpec;
      if (trapSpec.trapWidth == 0 || trapSpec.trapMode == 0) continue;
      const double d = row[x].distance;
      if (std::fabs(d) > measureLimit) continue;
      if (secondRun && trapSpec.trapDirection < 3) continue;
      const TrapSide side = SideOf(trapSpec.trapDirection);
      if (side == TrapSide::kPositive && !(d < 0 && -d > fringeLimit)) continue;
      if (side == TrapSide::kNegative && !(d >= 0 && d > fringeLimit)) continue;

      const int32_t p = y * w + x;
      float sxx = 0.0f;
      float syy = 0.0f;
      float sxy = 0.0f;
      for (int32_t c = 0; c < channelCount; ++c) {
        const uint8_t* plane = channels[c];
        const int32_t dx = plane[p + 1] - plane[p - 1];
        const int32_t dy = plane[p + w] - plane[p - w];
        sxx += static_cast<float>(dx * dx);
        syy += static_cast<float>(dy * dy);
        sxy += static_cast<float>(dx * dy);
      }
      const float diagonal = sxx - syy;
      const float cross = 2.0f * sxy;
      magnitude[p] = std::sqrt(std::sqrt(diagonal * diagonal + cross * cross)) / channelCount;
      // The structure tensor's orientation is that of the gradient; the edge runs across it.
      const double theta = std::atan2(static_cast<double>(cross), static_cast<double>(diagonal)) * 0.5;
      directionClasses[p] = ClassOfAngle(theta > 0 ? theta - kHalfPi : theta + kHalfPi);
    }
  }
}

void TrapEdgeSmoother::VoteDirections() {
  std::fill_n(patterns_, static_cast<size_t>(width_) * height_ * kPatternCells, 0.0f);
  for (layer_ = 0; layer_ <= reach_ + kExtraLayers; ++layer_) {
    VoteLayer();
  }
}

void TrapEdgeSmoother::VoteLayer() {
  const int32_t w = width_;
  const int32_t h = height_;
  const TrapPixel* pixels = pixels_;
  const double nearest = layer_ - reach_ - static_cast<double>(kMeasureDepth);
  const double farthest = layer_;
  const bool secondRun = twoPass_ && !firstPass_;
  const double fringeLimit = fringeLimit_;
  float* magnitude = magnitude_;
  uint8_t* directionClasses = directionClass_;
  const float* kernel = directionKernel_.data();
  for (int32_t y = 0; y < h; ++y) {
    const TrapPixel* row = pixels + y * w;
    const int32_t top = std::max(y - 2, 0);
    const int32_t bottom = std::min(y + 2, h - 1);
    for (int32_t x = 0; x < w; ++x) {
      const Edge* edge = row[x].edge;
      if (edge == nullptr) continue;
      const TrapSpec& trapSpec = edge->trapSpec;
      const int32_t trapWidth = trapSpec.trapWidth;
      if (trapWidth == 0 || trapSpec.trapMode == 0) continue;
      const bool centred = IsCentred(trapSpec.trapDirection);
      if (secondRun && !centred) continue;
      // Directions beyond the four named kinds have no side to be carried across from.
      const TrapSide side = SideOf(trapSpec.trapDirection);
      if (side == TrapSide::kNone) continue;
      const int32_t halfWidth = centred ? (trapWidth + 1) / 2 : trapWidth;
      const double d = row[x].distance;
      const bool positive = side == TrapSide::kPositive;
      // Depth grows from the measured band towards and into the trap.
      const double depth = positive ? d : -d;
      if (depth < nearest || depth > farthest) continue;
      const bool core = positive ? d >= 0 : d < 0;
      if (std::fabs(d) > (core ? halfWidth + 1.0 : fringeLimit)) continue;

      float sums[kDirectionClasses] = {};
      float peaks[kDirectionClasses] = {};
      int32_t counts[kDirectionClasses] = {};
      const int32_t left = std::max(x - 2, 0);
      const int32_t right = std::min(x + 2, w - 1);
      for (int32_t ny = top; ny <= bottom; ++ny) {
        const int32_t rowStart = ny * w;
        const int32_t kernelRow = (ny - y + 2) * kKernelSide - x + 2;
        for (int32_t nx = left; nx <= right; ++nx) {
          const TrapPixel& neighbour = pixels[rowStart + nx];
          if (neighbour.edge != edge) continue;
          if (positive ? !(neighbour.distance < d) : !(neighbour.distance > d)) continue;
          const int32_t q = rowStart + nx;
          const int32_t c = directionClasses[q];
          const float weight = kernel[(kernelRow + nx) * kDirectionClasses + c] * magnitude[q];
          sums[c] += weight;
          peaks[c] = std::max(peaks[c], weight);
          if (sums[c] == 0.0f) ++counts[c];
        }
      }
      int32_t winner = 0;
      float bestSum = 0.0f;
      for (int32_t c = 0; c < kDirectionClasses; ++c) {
        if (sums[c] > bestSum) {
          bestSum = sums[c];
          winner = c;
        }
      }
      // Neighbours of no strength still outvote each other by how many of them agree.
      if (peaks[winner] == 0.0f) {
        int32_t bestCount = 0;
        for (int32_t c = 0; c < kDirectionClasses; ++c) {
          if (counts[c] > bestCount) {
            bestCount = counts[c];
            winner = c;
          }
        }
      }
      const int32_t p = y * w + x;
      magnitude[p] = peaks[winner];
      directionClasses[p] = static_cast<uint8_t>(winner);
      MakePixelPattern(x, y, core);
    }
  }
}

void TrapEdgeSmoother::MakePixelPattern(int32_t x, int32_t y, bool core) {
  const int32_t w = width_;
  const int32_t p = y * w + x;
  float* weights = patterns_ + static_cast<size_t>(p) * kPatternCells;
  const float strength = std::min(magnitude_[p], kFullMagnitude);
  const int32_t directionClass = directionClass_[p];
  bool uniform = strength <= kFlatMagnitude;
  if (!uniform && core) {
    // A core pixel on a straight stretch running with the edge gains nothing from the cross weights.
    const double d = pixels_[p].distance;
    if (directionClass == kHorizontalClass && x > 0 && x < w - 1) {
      uniform = pixels_[p - 1].distance == d && pixels_[p + 1].distance == d;
    } else if (directionClass == kVerticalClass && y > 0 && y < height_ - 1) {
      uniform = pixels_[p - w].distance == d && pixels_[p + w].distance == d;
    }
  }
  if (uniform) {
    std::fill_n(weights, kPatternCells, 1.0f);
  } else {
    const float scale = (strength - kFlatMagnitude) / (kFullMagnitude - kFlatMagnitude);
    const float* cross = crossPatterns_.data() + directionClass * kPatternCells;
    for (int32_t k = 0; k < kPatternCells; ++k) {
      weights[k] = 1.0f - cross[k] * scale;
    }
  }
  weights[kPatternCentre] = core ? 0.0f : 1.0f;
}

void TrapEdgeSmoother::MergeCentredPatterns(float* saved) {
  const int32_t area = width_ * height_;
  for (int32_t p = 0; p < area; ++p) {
    const Edge* edge = pixels_[p].edge;
    if (edge == nullptr) continue;
    const TrapSpec& trapSpec = edge->trapSpec;
    if (trapSpec.trapMode == 0 || !IsCentred(trapSpec.trapDirection)) continue;
    const double halfWidth = (trapSpec.trapWidth + 1) / 2;
    const double d = pixels_[p].distance;
    if (d < -(halfWidth + 1) || d >= 0) continue;
    const size_t first = static_cast<size_t>(p) * kPatternCells;
    std::copy_n(patterns_ + first, kPatternCells, saved + first);
  }
  std::copy_n(saved, static_cast<size_t>(area) * kPatternCells, patterns_);
}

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
  std::fill_n(sideMarks_, w * h, uint8_t{0});
  for (int32_t y = 1; y < h - 1; ++y) {
    const TrapPixel* row = pixels_ + y * w;
    for (int32_t x = 1; x < w - 1; ++x) {
      const Edge* edge = row[x].edge;
      if (edge == nullptr) continue;
      const uint8_t trapMode = edge->trapSpec.trapMode;
      if (trapMode != 1 && trapMode != 2) continue;
      const int32_t p = y * w + x;
      if (trapMode == 2) {
        int32_t inked = 0;
        for (int32_t c = 0; c < channelCount_; ++c) {
          inked += channels_[c][p] < kPaperByte;
        }
        if (inked < 2) continue;
      }
      const EdgePoint& point = edge->points[row[x].pointIndex];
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
            found = true;
            break;
          }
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

  const int32_t w = width_;
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* source = bytes + y * w;
    float* out = output_[y];
    float* in = input_[y];
    for (int32_t x = 0; x < w; ++x) {
      out[x] = in[x] = source[x] / 255.0f;
    }
  }
  // A pass writes the same pixels every time, each from input alone, and both planes start equal; so
  // exchanging the planes before each pass leaves in input exactly what copying output into it would.
  for (int32_t pass = 0; pass < passes_; ++pass) {
    if (skipPasses_) continue;
    std::swap(input_, output_);
    SmoothPass();
  }
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* target = bytes + y * w;
    const float* out = output_[y];
    for (int32_t x = 0; x < w; ++x) {
      target[x] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(out[x] * 255.0f + 0.5f), 0, 255));
    }
  }
}

void TrapEdgeSmoother::SmoothPass() {
  // Locals throughout: the byte stores below could otherwise alias every field.
  const int32_t w = width_;
  const int32_t h = height_;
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
  float* const* input = input_;
  float* const* output = output_;
  const auto admits = [mask, maskInverted](int32_t q) {
    return maskInverted ? mask[q] <= kMaskInside : mask[q] > kMaskInside;
  };
  for (int32_t y = 0; y < h; ++y) {
    const TrapPixel* row = pixels + y * w;
    const float* inRows[3] = {y > 0 ? input[y - 1] : nullptr, input[y], y < h - 1 ? input[y + 1] : nullptr};
    float* out = output[y];
    const int32_t top = y > 0 ? -1 : 0;
    const int32_t bottom = y < h - 1 ? 1 : 0;
    for (int32_t x = 0; x < w; ++x) {
      const Edge* edge = row[x].edge;
      if (edge == nullptr) continue;
      const TrapSpec& trapSpec = edge->trapSpec;
      const int32_t trapWidth = trapSpec.trapWidth;
      const uint8_t trapMode = trapSpec.trapMode;
      if (trapWidth == 0 || trapMode == 0) continue;
      const int32_t p = y * w + x;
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
      const int32_t left = x > 0 ? -1 : 0;
      const int32_t right = x < w - 1 ? 1 : 0;
      float weightSum = 0.0f;
      float valueSum = 0.0f;
      for (int32_t dy = top; dy <= bottom; ++dy) {
        const TrapPixel* neighbourRow = row + dy * w;
        const float* in = inRows[dy + 1];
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
          const float weight = weights[(dy + 1) * 3 + dx + 1];
          weightSum += weight;
          valueSum += weight * in[x + dx];
        }
      }
      if (weightSum == 0.0f) continue;
      const float value = std::clamp(valueSum / weightSum, 0.0f, 1.0f);
      if (trapMode == 1) {
        out[x] = std::min(inRows[1][x], value);
      } else if (trapMode == 2) {
        out[x] = std::max(inRows[1][x], value);
      }
    }
  }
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
