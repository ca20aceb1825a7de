// What plate misregistration does to a page: plates shifted against the others, the page composited
// again, and the pixels counted that show paper, lose most of their ink or turn darker than anything
// around them. Counted on the fly, pixel by pixel where a shifted plate differs from the page: no copy of
// the page is made per shift.
//
// Definitions, for one case (a set of plates moved by a shift d, the other plates staying):
// - a moved plate's value at pixel p is its value at p - d, the page's frame continued outward;
// - a white gap is bare paper (every plate 255) where the page had ink, at least kVisibleInk of it in
//   total, and where the plates that stay differ between p and p - d: the gap lies between inks that had
//   touched. An object's edge on paper that merely moves along with its plates is no gap;
// - a light gap is a pixel that keeps some ink but whose total ink (the sum of every plate's coverage, as
//   total area coverage counts it) falls below half of the page's there, by kVisibleInk or more, again
//   where the plates that stay differ between p and p - d;
// - a halo is a pixel whose colour after the shift is darker, by kHaloContrast or more, than the
//   darkest colour the reference page (the untrapped one) has within the halo reach of it: darker than
//   the colours on both sides of the edge it lies on. The reach is at least the shift, so that both
//   colours that met are seen.
// Each gap pixel also counts for every pair of a moved ink that it lost and a staying ink that differs
// between p and p - d; each halo pixel for every pair of an ink it has more of than the reference page and
// an ink the reference page has there.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ink_lightness.h"
#include "io/separated_image.h"

namespace inktrap::proof {

// 10 L* (in InkLightness's half units): well past what a person sees between two flat colours, short of
// a trap of a light ink into a darker one (yellow into cyan: 3.5 L*), reached by a trap that darkens its
// edge (magenta into cyan: 28).
inline constexpr uint8_t kHaloContrast = 20;
// 10 % of one ink, in the sum of the plates' coverage bytes: less ink lost leaves no gap one could see,
// as where a smooth picture's faint tints meet.
inline constexpr int32_t kVisibleInk = 26;

struct Shift {
  int32_t dx = 0;
  int32_t dy = 0;
  friend bool operator==(const Shift&, const Shift&) = default;
};

// +x, -x, +y, -y, then the diagonals (+x+y, -x+y, +x-y, -x-y), each `pixels` in x and in y.
std::vector<Shift> EightShifts(int32_t pixels);

// Each of `plates` alone, then each pair of them (in the order given).
std::vector<std::vector<int32_t>> PlateSets(std::span<const int32_t> plates);

struct ProofCase {
  // The plates that move, by channel.
  std::vector<int32_t> plates;
  Shift shift;
};

struct DefectCounts {
  int64_t whiteGaps = 0;
  int64_t lightGaps = 0;
  int64_t halo = 0;
  friend bool operator==(const DefectCounts&, const DefectCounts&) = default;
};

struct PairCounts {
  // Channels, first < second.
  int32_t first = 0;
  int32_t second = 0;
  DefectCounts counts;
  friend bool operator==(const PairCounts&, const PairCounts&) = default;
};

struct ProofCounts {
  DefectCounts total;
  // The pairs with any count, in order of their channels.
  std::vector<PairCounts> pairs;
  friend bool operator==(const ProofCounts&, const ProofCounts&) = default;
};

enum class Defect : uint8_t { kWhiteGap, kLightGap, kHalo };
// Told each defect of a case, for a picture of it.
using DefectSink = std::function<void(int32_t x, int32_t y, Defect defect)>;

class MisregistrationCounter {
 public:
  // `page` is the page whose plates are shifted; `reference` the page halos are judged against (the same
  // page, or the untrapped page `page` was trapped from: same size and channels), `darkest` the
  // DarkestWithin of the reference's lightness at the halo reach. Pixels of `page` that are halos
  // unshifted are found here, `threads` rows at a time. All are borrowed for the counter's life.
  MisregistrationCounter(const host::SeparatedImage& page, const host::SeparatedImage& reference,
                         const InkLightness& lightness, std::span<const uint8_t> darkest, unsigned threads);

  // `stop` is asked every few rows and ends the counting early when true: the counts are then partial.
  ProofCounts Count(const ProofCase& proofCase, const DefectSink* sink = nullptr,
                    const std::function<bool()>& stop = {}) const;

 private:
  struct Tally;
  void AddHalo(Tally& tally, const uint8_t* inks, size_t pixel, int64_t sign) const;
  bool IsBaselineHalo(size_t pixel) const {
    return !baseline_.empty() && ((baseline_[pixel / 64] >> (pixel % 64)) & 1);
  }

  const host::SeparatedImage& page_;
  const host::SeparatedImage& reference_;
  const InkLightness& lightness_;
  std::span<const uint8_t> darkest_;
  // Set bits are the page's halos before any shift; empty when the page is its own reference.
  std::vector<uint64_t> baseline_;
  int64_t baselineHalo_ = 0;
  std::vector<int64_t> baselinePairs_;
};

}  // namespace inktrap::proof
