// The trap of an edge from the colours on its two sides: an ordinary trap where each side holds more of
// some ink, a hold-back where a rich colour meets a nearly blank area, judged in up to five stretches that
// vote.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "inktrap/inktrap.h"
#include "manual/holdback_tester.h"
#include "manual/manual_trap_engine.h"

namespace inktrap {

class EdgeDecider {
 public:
  // `channels` are the sampled ink channels in plane order; both must outlive the decider.
  EdgeDecider(const ManualTrapSettings& settings, const std::vector<uint8_t>& channels,
              HostColorConverter* colorConverter);

  // Decides the TrapSpec of an edge whose SideSampleList hangs from its scratchLink, from its points a to
  // b. Only trapMode, trapWidth, trapDirection, the previous width and direction, the two tag bytes and
  // the inkTable entries of the voting channels change.
  void DecideEdgeTrap(Edge& edge, int32_t a, int32_t b);
  // Decides one stretch with the side values N and P (ink planes, reference plane, mask plane) into
  // `trapSpec`, a working copy of the edge's TrapSpec.
  void DecideSegment(std::span<const int32_t> n, std::span<const int32_t> p, TrapSpec& trapSpec);

  const HoldbackTester& Tester() const { return tester_; }

 private:
  const ManualTrapSettings& settings_;
  const std::vector<uint8_t>& channels_;
  HoldbackTester tester_;
  std::vector<int32_t> negative_;  // side values of the stretch being decided
  std::vector<int32_t> positive_;
  std::vector<int32_t> votes_;  // per position in channels_
};

}  // namespace inktrap
