#include "manual/trap_edge_smoother.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace inktrap {

namespace {

constexpr double kHalfPi = 1.570796325;
constexpr double kClassStep = 3.14159265 * 0.0625;
constexpr double kHalfClassStep = 0.0981747703125;
constexpr double kSteepestClassLimit = -1.4726215546875001;
// Directions are measured this far beyond the fringe, and carried this many layers past the reach.
constexpr int32_t kMeasureDepth = 5;
constexpr int32_t kExtraLayers = 15;
// A magnitude at or below kFlatMagnitude leaves the pattern uniform; at kFullMagnitude and above the full
// cross pattern applies.
constexpr float kFlatMagnitude = 3.0f;
constexpr float kFullMagnitude = 10.0f;

// e is the angle of the ink edge in (-pi/2, pi/2].
uint8_t ClassOfAngle(double e) {
  if (e < kSteepestClassLimit) return kVerticalClass;
  for (int32_t c = 0; c < kVerticalClass; ++c) {
    if ((c - 7) * kClassStep + kHalfClassStep > e) return static_cast<uint8_t>(c);
  }
  return kVerticalClass;
}

// Voter indices are kept in a plane of floats while it is idle; bytes are copied, so that the plane's
// storage may hold either kind.
void StoreIndex(uint8_t* plane, int32_t p, int32_t index) {
  std::memcpy(plane + static_cast<size_t>(p) * sizeof(int32_t), &index, sizeof index);
}

int32_t LoadIndex(const uint8_t* plane, int32_t p) {
  int32_t index;
  std::memcpy(&index, plane + static_cast<size_t>(p) * sizeof(int32_t), sizeof index);
  return index;
}

}  // namespace

int32_t TrapEdgeSmoother::Init(int32_t width, int32_t height) {
  ForgetWrittenPixels();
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
  ForgetWrittenPixels();
}

void TrapEdgeSmoother::ForgetWrittenPixels() {
  clearedArea_ = 0;
  for (std::vector<int32_t>* written : {&estimated_, &patterned_, &firstPatterned_, &sideMarked_})
    written->clear();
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
  ClearUpTo(width * height);
  CollectActivePixels();
  if (!twoPass) {
    EstimateDirections();
    VoteDirections();
    return 0;
  }

  const HostBuffer saveBlock(*memory_,
                             int64_t{initArea_} * kPatternCells * static_cast<int64_t>(sizeof(float)));
  float* saved = reinterpret_cast<float*>(saveBlock.Bytes());
  if (saved == nullptr) return 2;
  firstPass_ = true;
  EstimateDirections();
  VoteDirections();
  // The first run's weights are kept only where it wrote any; elsewhere they are zero.
  for (const int32_t p : patterned_) {
    const size_t first = static_cast<size_t>(p) * kPatternCells;
    std::copy_n(patterns_ + first, kPatternCells, saved + first);
  }
  firstPatterned_.swap(patterned_);
  ZeroPatterns(firstPatterned_);
  patterned_.clear();
  firstPass_ = false;
  EstimateDirections();
  VoteDirections();
  MergeCentredPatterns(saved);
  return 0;
}

void TrapEdgeSmoother::ClearUpTo(int32_t area) {
  if (area <= clearedArea_) return;
  const size_t from = static_cast<size_t>(clearedArea_);
  const size_t count = static_cast<size_t>(area) - from;
  std::fill_n(magnitude_ + from, count, 0.0f);
  std::fill_n(directionClass_ + from, count, uint8_t{0});
  std::fill_n(patterns_ + from * kPatternCells, count * kPatternCells, 0.0f);
  std::fill_n(sideMarks_ + from, count, uint8_t{0});
  clearedArea_ = area;
}

void TrapEdgeSmoother::CollectActivePixels() {
  active_.clear();
  const int32_t w = width_;
  for (int32_t y = 0; y < height_; ++y) {
    const TrapPixel* row = pixels_ + y * w;
    for (int32_t x = 0; x < w; ++x) {
      const Edge* edge = row[x].edge;
      if (edge != nullptr && edge->trapSpec.trapMode != 0) active_.push_back({y * w + x, x, y});
    }
  }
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
  for (const int32_t p : estimated_) {
    magnitude[p] = 0.0f;
    directionClasses[p] = 0;
  }
  estimated_.clear();
  // With no ink there is no gradient, and dividing by the count would make every magnitude NaN.
  if (channelCount <= 0) return;
  const double fringeLimit = fringeLimit_;
  const double measureLimit = reach_ + static_cast<double>(kMeasureDepth);
  const bool secondRun = twoPass_ && !firstPass_;
  for (const ActivePixel& active : active_) {
    if (active.x < 1 || active.x >= w - 1 || active.y < 1 || active.y >= h - 1) continue;
    const int32_t p = active.p;
    const TrapSpec& trapSpec = pixels[p].edge->trapSpec;
    if (trapSpec.trapWidth == 0) continue;
    const double d = pixels[p].distance;
    if (std::fabs(d) > measureLimit) continue;
    if (secondRun && trapSpec.trapDirection < 3) continue;
    const TrapSide side = SideOf(trapSpec.trapDirection);
    if (side == TrapSide::kPositive && !(d < 0 && -d > fringeLimit)) continue;
    if (side == TrapSide::kNegative && !(d >= 0 && d > fringeLimit)) continue;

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
    estimated_.push_back(p);
  }
}

void TrapEdgeSmoother::VoteDirections() {
  ZeroPatterns(patterned_);
  patterned_.clear();
  // Which pixels a layer may reach, and which of their neighbours vote, does not change from layer to
  // layer; only how deep the layer reaches does.
  voters_.clear();
  const int32_t w = width_;
  const int32_t h = height_;
  const TrapPixel* pixels = pixels_;
  const bool secondRun = twoPass_ && !firstPass_;
  const int32_t lastLayer = reach_ + kExtraLayers;
  const double shallowest = -reach_ - static_cast<double>(kMeasureDepth);
  // Smooth converts every value it reads before reading it, so its input plane is free to map the
  // voters during the analysis.
  uint8_t* voterAt = inputBlock_->Bytes();
  for (const ActivePixel& active : active_) {
    const TrapPixel& pixel = pixels[active.p];
    StoreIndex(voterAt, active.p, -1);
    const Edge* edge = pixel.edge;
    const TrapSpec& trapSpec = edge->trapSpec;
    const int32_t trapWidth = trapSpec.trapWidth;
    if (trapWidth == 0) continue;
    const bool centred = IsCentred(trapSpec.trapDirection);
    if (secondRun && !centred) continue;
    // Directions beyond the four named kinds have no side to be carried across from.
    const TrapSide side = SideOf(trapSpec.trapDirection);
    if (side == TrapSide::kNone) continue;
    const int32_t halfWidth = centred ? (trapWidth + 1) / 2 : trapWidth;
    const double d = pixel.distance;
    const bool positive = side == TrapSide::kPositive;
    // Depth grows from the measured band towards and into the trap.
    const double depth = positive ? d : -d;
    if (depth < shallowest || depth > lastLayer) continue;
    const bool core = positive ? d >= 0 : d < 0;
    if (std::fabs(d) > (core ? halfWidth + 1.0 : fringeLimit_)) continue;

    // A neighbour of the same edge that lies nearer the measured band votes.
    const int32_t x = active.x;
    const int32_t y = active.y;
    uint32_t voting = 0;
    for (int32_t ny = std::max(y - 2, 0); ny <= std::min(y + 2, h - 1); ++ny) {
      const TrapPixel* neighbourRow = pixels + ny * w;
      for (int32_t nx = std::max(x - 2, 0); nx <= std::min(x + 2, w - 1); ++nx) {
        const TrapPixel& neighbour = neighbourRow[nx];
        if (neighbour.edge != edge) continue;
        if (positive ? !(neighbour.distance < d) : !(neighbour.distance > d)) continue;
        voting |= uint32_t{1} << ((ny - y + 2) * kKernelSide + nx - x + 2);
      }
    }
    StoreIndex(voterAt, active.p, static_cast<int32_t>(voters_.size()));
    voters_.push_back({depth, active.p, x, y, voting, -1, -1, core});
    estimated_.push_back(active.p);
    patterned_.push_back(active.p);
  }
  int32_t clock = 0;
  for (int32_t layer = 0; layer <= lastLayer; ++layer) {
    VoteLayer(layer, voterAt, clock);
  }
}

void TrapEdgeSmoother::VoteLayer(int32_t layer, const uint8_t* voterAt, int32_t& clock) {
  const int32_t w = width_;
  const double nearest = layer - reach_ - static_cast<double>(kMeasureDepth);
  const double farthest = layer;
  float* magnitude = magnitude_;
  uint8_t* directionClasses = directionClass_;
  const float* kernel = directionKernel_.data();
  const VotePixel* voters = voters_.data();
  int32_t offsets[kKernelCells];
  for (int32_t k = 0; k < kKernelCells; ++k)
    offsets[k] = (k / kKernelSide - 2) * w + k % kKernelSide - 2;
  for (VotePixel& voter : voters_) {
    if (voter.depth < nearest || voter.depth > farthest) continue;
    const int32_t p = voter.p;
    if (voter.votedAt >= 0) {
      bool stale = false;
      for (uint32_t rest = voter.voting; rest != 0 && !stale; rest &= rest - 1) {
        // A neighbour that only measured is never voted for, so it never changes.
        const int32_t index = LoadIndex(voterAt, p + offsets[std::countr_zero(rest)]);
        stale = index >= 0 && voters[index].changedAt > voter.votedAt;
      }
      if (!stale) continue;
    }
    // Only the classes that some neighbour votes for are kept; the others stay at zero and can win
    // nothing, since a class wins only by a strictly larger sum or count.
    float sums[kDirectionClasses];
    float peaks[kDirectionClasses];
    int32_t counts[kDirectionClasses];
    uint32_t voted = 0;
    for (uint32_t rest = voter.voting; rest != 0; rest &= rest - 1) {
      const int32_t k = std::countr_zero(rest);
      const int32_t q = p + offsets[k];
      const int32_t c = directionClasses[q];
      const float weight = kernel[k * kDirectionClasses + c] * magnitude[q];
      const uint32_t bit = uint32_t{1} << c;
      if ((voted & bit) == 0) {
        voted |= bit;
        sums[c] = 0.0f;
        peaks[c] = 0.0f;
        counts[c] = 0;
      }
      sums[c] += weight;
      peaks[c] = std::max(peaks[c], weight);
      if (sums[c] == 0.0f) ++counts[c];
    }
    int32_t winner = 0;
    float bestSum = 0.0f;
    for (uint32_t rest = voted; rest != 0; rest &= rest - 1) {
      const int32_t c = std::countr_zero(rest);
      if (sums[c] > bestSum) {
        bestSum = sums[c];
        winner = c;
      }
    }
    // Neighbours of no strength still outvote each other by how many of them agree.
    if ((voted >> winner & 1) == 0 || peaks[winner] == 0.0f) {
      int32_t bestCount = 0;
      for (uint32_t rest = voted; rest != 0; rest &= rest - 1) {
        const int32_t c = std::countr_zero(rest);
        if (counts[c] > bestCount) {
          bestCount = counts[c];
          winner = c;
        }
      }
    }
    const float strength = (voted >> winner & 1) != 0 ? peaks[winner] : 0.0f;
    const bool firstVote = voter.votedAt < 0;
    voter.votedAt = ++clock;
    if (!firstVote && std::bit_cast<uint32_t>(strength) == std::bit_cast<uint32_t>(magnitude[p]) &&
        directionClasses[p] == winner) {
      continue;
    }
    voter.changedAt = clock;
    magnitude[p] = strength;
    directionClasses[p] = static_cast<uint8_t>(winner);
    MakePixelPattern(voter.x, voter.y, voter.core);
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

void TrapEdgeSmoother::ZeroPatterns(const std::vector<int32_t>& written) {
  for (const int32_t p : written)
    std::fill_n(patterns_ + static_cast<size_t>(p) * kPatternCells, kPatternCells, 0.0f);
}

bool TrapEdgeSmoother::IsMergedPixel(int32_t p) const {
  const TrapSpec& trapSpec = pixels_[p].edge->trapSpec;
  if (!IsCentred(trapSpec.trapDirection)) return false;
  const double halfWidth = (trapSpec.trapWidth + 1) / 2;
  const double d = pixels_[p].distance;
  return !(d < -(halfWidth + 1) || d >= 0);
}

void TrapEdgeSmoother::MergeCentredPatterns(float* saved) {
  // The second run's weights serve the negative half of a centred trap, the first run's (saved where it
  // wrote, zero elsewhere) everything else.
  for (const int32_t p : patterned_) {
    if (!IsMergedPixel(p))
      std::fill_n(patterns_ + static_cast<size_t>(p) * kPatternCells, kPatternCells, 0.0f);
  }
  for (const int32_t p : firstPatterned_) {
    if (IsMergedPixel(p)) continue;
    const size_t first = static_cast<size_t>(p) * kPatternCells;
    std::copy_n(saved + first, kPatternCells, patterns_ + first);
  }
  patterned_.insert(patterned_.end(), firstPatterned_.begin(), firstPatterned_.end());
}

}  // namespace inktrap
