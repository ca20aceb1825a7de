// Trapping of the process inks against each other, pixel by pixel, without any outline.
#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "automatic/auto_trap_engine.h"

namespace inktrap {
namespace {

// Every test is made on the neighbours' values rather than on differences, so that a lane stays a byte:
// the smallest difference over a walk is the darkest value met minus the pixel's, and a difference
// compared with the threshold is a clamped excess plus, for a threshold of 0, an order test. Masks are
// lanes of all ones or all zeros.

// One pixel per lane group: the tail of a row, and every pixel where there are no vector registers.
struct ScalarLanes {
  using V = uint8_t;
  static constexpr int32_t kWidth = 1;
  static V Load(const uint8_t* p) { return *p; }
  static void Store(uint8_t* p, V v) { *p = v; }
  static V Splat(uint8_t b) { return b; }
  static V Min(V a, V b) { return std::min(a, b); }
  static V Max(V a, V b) { return std::max(a, b); }
  static V Excess(V a, V b) { return static_cast<V>(a > b ? a - b : 0); }
  static V AtLeast(V a, V b) { return a >= b ? 0xFF : 0; }
  static V And(V a, V b) { return a & b; }
  static V Sub(V a, V b) { return static_cast<V>(a - b); }
};

#if defined(__SSE2__)
struct SseLanes {
  using V = __m128i;
  static constexpr int32_t kWidth = 16;
  static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static V Splat(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static V Min(V a, V b) { return _mm_min_epu8(a, b); }
  static V Max(V a, V b) { return _mm_max_epu8(a, b); }
  static V Excess(V a, V b) { return _mm_subs_epu8(a, b); }
  static V AtLeast(V a, V b) { return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Sub(V a, V b) { return _mm_sub_epi8(a, b); }
};
#endif

struct ProcessWalks {
  const uint8_t* planes[4];  // C, M, Y, K as read
  uint8_t* results[3];       // C, M, Y after trapping
  ptrdiff_t directions[4];
  int32_t longWalk;
  int32_t cyanWalk;
  int32_t magentaWalk;
  uint8_t threshold;
};

// Traps the L::kWidth pixels from `at` on.
template <class L>
void TrapLanes(const ProcessWalks& walks, ptrdiff_t at) {
  using V = typename L::V;
  const V c = L::Load(walks.planes[0] + at);
  const V m = L::Load(walks.planes[1] + at);
  const V y = L::Load(walks.planes[2] + at);
  const V k = L::Load(walks.planes[3] + at);
  const V threshold = L::Splat(walks.threshold);
  // Some neighbour has at least the threshold less ink than the pixel.
  auto lighterBy = [&](V lightest, V pixel) {
    return L::And(L::AtLeast(lightest, pixel), L::AtLeast(L::Excess(lightest, pixel), threshold));
  };
  V accC = L::Splat(0);
  V accM = L::Splat(0);
  V accY = L::Splat(0);
  for (const ptrdiff_t direction : walks.directions) {
    V darkestC = L::Splat(255), lightestC = L::Splat(0);
    V darkestM = L::Splat(255), lightestM = L::Splat(0);
    V darkestY = L::Splat(255), lightestK = L::Splat(0);
    V cyanWalkDarkestC{}, cyanWalkLightestM{}, magentaWalkLightestC{}, magentaWalkDarkestM{};
    const ptrdiff_t start = at + direction;
    for (int32_t s = 1; s <= walks.longWalk; ++s) {
      const ptrdiff_t n = start + (s - 1) * direction;
      const V nc = L::Load(walks.planes[0] + n);
      const V nm = L::Load(walks.planes[1] + n);
      darkestC = L::Min(darkestC, nc);
      lightestC = L::Max(lightestC, nc);
      darkestM = L::Min(darkestM, nm);
      lightestM = L::Max(lightestM, nm);
      darkestY = L::Min(darkestY, L::Load(walks.planes[2] + n));
      lightestK = L::Max(lightestK, L::Load(walks.planes[3] + n));
      // Both short walks are prefixes of the long one.
      if (s == walks.cyanWalk) {
        cyanWalkDarkestC = darkestC;
        cyanWalkLightestM = lightestM;
      }
      if (s == walks.magentaWalk) {
        magentaWalkLightestC = lightestC;
        magentaWalkDarkestM = darkestM;
      }
    }
    // A darker neighbour's excess is what the pixel would take. Where none is darker it is 0, which never
    // raises an accumulator, so the darkness tests need no order test.
    const V darkC = L::Excess(c, darkestC);
    const V darkM = L::Excess(m, darkestM);
    const V darkY = L::Excess(y, darkestY);
    const V lighterK = lighterBy(lightestK, k);
    const V lighter =
        L::Max(L::Max(L::Excess(lightestC, c), L::Excess(lightestM, m)), L::Excess(lightestK, k));
    const V darkC2 = L::Excess(c, cyanWalkDarkestC);
    const V darkM3 = L::Excess(m, magentaWalkDarkestM);
    const V cDir =
        L::Max(L::And(L::And(L::AtLeast(darkC, threshold), lighterK), darkC),
               L::And(L::And(L::AtLeast(darkC2, threshold), lighterBy(cyanWalkLightestM, m)), darkC2));
    const V mDir =
        L::Max(L::And(L::And(L::AtLeast(darkM, threshold), lighterK), darkM),
               L::And(L::And(L::AtLeast(darkM3, threshold), lighterBy(magentaWalkLightestC, c)), darkM3));
    const V yDir = L::And(L::And(L::AtLeast(darkY, threshold), L::AtLeast(lighter, threshold)), darkY);
    accC = L::Max(accC, cDir);
    accM = L::Max(accM, mDir);
    accY = L::Max(accY, yDir);
  }
  // An accumulator is the pixel's value minus the darkest value met, so no result leaves 0 ... 255; a
  // pixel with nothing to take keeps its value.
  L::Store(walks.results[0] + at, L::Sub(c, accC));
  L::Store(walks.results[1] + at, L::Sub(m, accM));
  L::Store(walks.results[2] + at, L::Sub(y, accY));
}

}  // namespace

void AutoTrapEngine::ProcessInkTrap() {
  const int32_t w = trapWidth_;
  const int32_t border = std::max(w, 1);
  const ptrdiff_t stride = tileW_;
  const size_t planeBytes = static_cast<size_t>(planeSize_);
  // Every decision reads the planes as they were, so the results go to the trap planes first. Black never
  // changes, and the border rows and columns keep their bytes, so only the inner part of three is copied.
  ProcessWalks walks{
      {planes_[0], planes_[1], planes_[2], planes_[3]},
      {processTrapPlanes_, processTrapPlanes_ + planeBytes, processTrapPlanes_ + 2 * planeBytes},
      // Left, down, right, up.
      {-1, stride, 1, -stride},
      border,
      // Cyan and magenta spread into each other by half the width each, so together they
      // overlap by w.
      std::max(w / 2, 1),
      std::max((w + 1) / 2, 1),
      processThreshold_};

  const int32_t end = tileW_ - border;
  for (int32_t y = border; y < tileH_ - border; ++y) {
    const ptrdiff_t row = y * stride;
    int32_t x = border;
#if defined(__SSE2__)
    for (; x + SseLanes::kWidth <= end; x += SseLanes::kWidth)
      TrapLanes<SseLanes>(walks, row + x);
#endif
    for (; x < end; ++x)
      TrapLanes<ScalarLanes>(walks, row + x);
  }

  const size_t inner = static_cast<size_t>(std::max(end - border, 0));
  for (int32_t y = border; y < tileH_ - border; ++y) {
    const ptrdiff_t at = y * stride + border;
    for (int32_t i = 0; i < 3; ++i)
      std::memcpy(planes_[i] + at, walks.results[i] + at, inner);
  }
}

}  // namespace inktrap
