/*
 * Turns the colours measured on both sides of an edge into its TrapSpec. DecideEdgeTrap cuts the
 * point range into stretches, has MeasureSides fill the side values of each, and lets
 * DecideSegment judge a copy of the spec. The stretches' results are then merged by vote into the
 * edge itself. The side values and ink votes live in members that are reused from edge to edge, so
 * one decider handles one edge at a time.
 */
#include "manual/trap_decision.h"

#include <algorithm>
#include <array>

#include "manual/side_sampler.h"

namespace inktrap {
namespace {

constexpr int32_t kProcessInks = 4;
constexpr int32_t kPointsPerStretch = 20;
constexpr int32_t kMostStretches = 5;

// The side of an ordinary trap; nR, pR are the reference values and nM, pM the mask values of the
// negative and positive sides.
uint8_t OrdinaryDirection(int32_t rule, uint8_t previousDirection, int32_t nR, int32_t pR, int32_t nM,
                          int32_t pM) {
  // Direction 1 goes with the inks marked 1, those richer on the negative side. Equal references
  // give 2.
  const uint8_t darkerSide = nR > pR ? 1 : 2;
  switch (rule) {
    case 0:
      return darkerSide;
    case 1:
      return nM > pM ? 2 : 1;
    case 2:
      return nM > pM ? 1 : 2;
    case 3:
      return 3;
    case 4:
      // Reverses the earlier direction; after 0 or 3 there is nothing to reverse, so the opposite
      // of darkerSide is taken.
      if (previousDirection == 1) return 2;
      if (previousDirection == 2) return 1;
      return nR > pR ? 2 : 1;
    case 5:
      return previousDirection != 0 ? previousDirection : darkerSide;
    default:
      return 0;
  }
}

}  // namespace

// The two places beyond the inks hold the reference and mask values.
EdgeDecider::EdgeDecider(const ManualTrapSettings& settings, const std::vector<uint8_t>& channels,
                         HostColorConverter* colorConverter)
    : settings_(settings),
      channels_(channels),
      tester_(colorConverter),
      negative_(channels.size() + 2),
      positive_(channels.size() + 2),
      votes_(channels.size()) {}

void EdgeDecider::DecideEdgeTrap(Edge& edge, int32_t a, int32_t b) {
  std::fill(votes_.begin(), votes_.end(), 0);
  // Indexed by any byte: a direction carried over from an earlier trap (rule 5) may be any value, and only
  // 1 to 3 compete.
  std::array<int32_t, 256> directionVotes{};
  uint8_t kind = 0;
  uint8_t width = 0;
  uint8_t normalTag = 0;
  uint8_t holdbackTag = 0;
  // A span of 50 gives two stretches of 25, one of 130 is capped at five of 26, and one below 20
  // stays whole.
  const int32_t stretches = std::clamp((b - a) / kPointsPerStretch, 1, kMostStretches);
  const int32_t length = (b - a) / stretches;
  const auto planeCount = static_cast<int32_t>(negative_.size());
  for (int32_t s = 0; s < stretches; ++s) {
    const int32_t e = a + length;
    // Each stretch starts from the edge's untouched spec, so no stretch sees another's decision.
    TrapSpec trapSpec = edge.trapSpec;
    if (MeasureSides(edge, a, e, planeCount, negative_, positive_)) {
      DecideSegment(negative_, positive_, trapSpec);
      const uint8_t mode = trapSpec.trapMode;
      // An ordinary stretch outweighs every hold-back stretch.
      if (mode != 0 && !(mode == 2 && kind == 1)) {
        normalTag = trapSpec.normalTagByte;
        width = trapSpec.trapWidth;
        holdbackTag = trapSpec.holdbackTagByte;
        // When an ordinary stretch follows hold-back ones, their votes are dropped, so only
        // stretches of the final kind are counted.
        if (kind != mode) {
          std::fill(votes_.begin(), votes_.end(), 0);
          directionVotes.fill(0);
          kind = mode;
        }
        for (size_t q = 0; q < channels_.size(); ++q) {
          const uint8_t side = trapSpec.inkTable[channels_[q]];
          // With stretches of 25 voting 1, 1 and 2, the ink ends at +25 and is marked 1.
          if (side == 1) votes_[q] += length;
          if (side == 2) votes_[q] -= length;
        }
        ++directionVotes[trapSpec.trapDirection];
      }
    }
    a = e;
  }

  TrapSpec& trap = edge.trapSpec;
  // Must run before the direction and width are overwritten below. If no stretch voted, the mode,
  // width and direction all become 0.
  trap.previousDirection = trap.trapDirection;
  trap.previousWidth = trap.trapWidth;
  trap.trapMode = kind;
  trap.trapWidth = width;
  trap.normalTagByte = normalTag;
  trap.holdbackTagByte = holdbackTag;
  uint8_t direction = 0;
  int32_t mostVotes = 0;
  for (uint8_t j = 1; j <= 3; ++j) {
    // The strict comparison lets the lower direction win a tie.
    if (directionVotes[j] > mostVotes) {
      mostVotes = directionVotes[j];
      direction = j;
    }
  }
  trap.trapDirection = direction;
  for (size_t q = 0; q < channels_.size(); ++q) {
    // A balanced vote of 0 leaves the ink's entry as it was.
    if (votes_[q] > 0) trap.inkTable[channels_[q]] = 1;
    if (votes_[q] < 0) trap.inkTable[channels_[q]] = 2;
  }
}

void EdgeDecider::DecideSegment(std::span<const int32_t> n, std::span<const int32_t> p, TrapSpec& trapSpec) {
  // Rules 4 and 5 read this copy, because trapDirection is zeroed before they run.
  trapSpec.previousDirection = trapSpec.trapDirection;
  trapSpec.previousWidth = trapSpec.trapWidth;
  const size_t inkCount = channels_.size();
  const int32_t nR = n[inkCount];
  const int32_t pR = p[inkCount];
  const int32_t nM = n[inkCount + 1];
  const int32_t pM = p[inkCount + 1];
  const int32_t t = settings_.inkThreshold;

  ProcessColour dark{255, 255, 255, 255};
  ProcessColour light{255, 255, 255, 255};
  // Inks of which one side holds more (a lower value) than the other.
  int32_t negativeRicher = 0;
  int32_t positiveRicher = 0;
  for (size_t q = 0; q < inkCount; ++q) {
    const uint8_t c = channels_[q];
    // With t = 10, values of 120 and 100 mark the ink 2, while 110 and 100 leave its entry alone.
    if (n[q] > p[q] + t) {
      trapSpec.inkTable[c] = 2;
      ++positiveRicher;
    } else if (p[q] > n[q] + t) {
      trapSpec.inkTable[c] = 1;
      ++negativeRicher;
    }
    if (c < kProcessInks) {
      // The side with the smaller reference value is the darker one.
      dark[c] = static_cast<uint8_t>(nR < pR ? n[q] : p[q]);
      light[c] = static_cast<uint8_t>(nR < pR ? p[q] : n[q]);
    }
  }
  tester_.SetColours(dark, light);
  const bool holdbackCandidate = tester_.IsHoldbackCandidate(settings_.inkTolerance);

  trapSpec.trapDirection = 0;
  trapSpec.trapMode = 0;
  if (settings_.normalTrapOn != 0 && negativeRicher > 0 && positiveRicher > 0) {
    trapSpec.trapMode = 1;
    trapSpec.trapDirection =
        OrdinaryDirection(settings_.directionRule, trapSpec.previousDirection, nR, pR, nM, pM);
  }
  if (trapSpec.trapMode == 0 && settings_.holdbackOn != 0 && holdbackCandidate) {
    // A hold-back needs references more than t apart; otherwise the stretch stays without a trap.
    const uint8_t direction = nR > pR + t ? 1 : pR > nR + t ? 2 : 0;
    if (direction != 0) {
      trapSpec.trapDirection = direction;
      tester_.ApplyHoldback(settings_.holdbackWidth, settings_.inkTolerance, trapSpec);
    }
  }
  // Mode 2 can only come from ApplyHoldback. Mode 0 also takes the other branch, but
  // DecideEdgeTrap ignores such a stretch.
  if (trapSpec.trapMode == 2) {
    trapSpec.trapWidth = static_cast<uint8_t>(settings_.holdbackWidth);
    trapSpec.holdbackTagByte = static_cast<uint8_t>(settings_.holdbackTag);
  } else {
    trapSpec.normalTagByte = static_cast<uint8_t>(settings_.normalTrapTag);
    trapSpec.trapWidth = static_cast<uint8_t>(settings_.trapWidth);
  }
}

}  // namespace inktrap
