// Trapping of the process inks against each other, pixel by pixel, without any outline.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "automatic/auto_trap_engine.h"

namespace inktrap {
namespace {

// Smallest and largest difference (neighbour minus pixel) of one ink over a walk.
struct Spread {
  int32_t least = 255;
  int32_t most = -255;
  void Add(int32_t difference) {
    least = std::min(least, difference);
    most = std::max(most, difference);
  }
};

}  // namespace

void AutoTrapEngine::ProcessInkTrap() {
  const size_t pixels = static_cast<size_t>(tilePixels_);
  const size_t planeBytes = static_cast<size_t>(planeSize_);
  uint8_t* work[kProcessChannels];
  for (int32_t i = 0; i < kProcessChannels; ++i) {
    work[i] = processTrapPlanes_ + i * planeBytes;
    std::memcpy(work[i], planes_[i], pixels);
  }

  const int32_t w = trapWidth_;
  const int32_t threshold = processThreshold_;
  const int32_t longWalk = std::max(w, 1);
  // Cyan and magenta spread into each other by half the width each, so together they overlap by w.
  const int32_t cyanWalk = std::max(w / 2, 1);
  const int32_t magentaWalk = std::max((w + 1) / 2, 1);
  const int32_t border = longWalk;
  const ptrdiff_t stride = tileW_;
  // Left, down, right, up.
  const ptrdiff_t directions[4] = {-1, stride, 1, -stride};

  for (int32_t y = border; y < tileH_ - border; ++y) {
    const ptrdiff_t rowStart = y * stride;
    const uint8_t* c = planes_[0] + rowStart;
    const uint8_t* m = planes_[1] + rowStart;
    const uint8_t* yellow = planes_[2] + rowStart;
    const uint8_t* k = planes_[3] + rowStart;
    uint8_t* cOut = work[0] + rowStart;
    uint8_t* mOut = work[1] + rowStart;
    uint8_t* yOut = work[2] + rowStart;
    for (int32_t x = border; x < tileW_ - border; ++x) {
      int32_t accC = 0;
      int32_t accM = 0;
      int32_t accY = 0;
      for (const ptrdiff_t direction : directions) {
        Spread spreadC, spreadM, spreadY, spreadK;
        Spread cyanWalkC, cyanWalkM, magentaWalkC, magentaWalkM;
        for (int32_t s = 1; s <= longWalk; ++s) {
          const ptrdiff_t n = x + s * direction;
          spreadC.Add(c[n] - c[x]);
          spreadM.Add(m[n] - m[x]);
          spreadY.Add(yellow[n] - yellow[x]);
          spreadK.Add(k[n] - k[x]);
          // Both short walks are prefixes of the long one.
          if (s == cyanWalk) {
            cyanWalkC = spreadC;
            cyanWalkM = spreadM;
          }
          if (s == magentaWalk) {
            magentaWalkC = spreadC;
            magentaWalkM = spreadM;
          }
        }
        int32_t cDir = spreadC.least <= -threshold && spreadK.most >= threshold ? -spreadC.least : 0;
        int32_t mDir = spreadM.least <= -threshold && spreadK.most >= threshold ? -spreadM.least : 0;
        const int32_t lighter = std::max({spreadC.most, spreadM.most, spreadK.most, 0});
        const int32_t yDir = spreadY.least <= -threshold && lighter >= threshold ? -spreadY.least : 0;
        if (cyanWalkC.least <= -threshold && cyanWalkM.most >= threshold)
          cDir = std::max(cDir, -cyanWalkC.least);
        if (magentaWalkM.least <= -threshold && magentaWalkC.most >= threshold) {
          mDir = std::max(mDir, -magentaWalkM.least);
        }
        accC = std::max(accC, cDir);
        accM = std::max(accM, mDir);
        accY = std::max(accY, yDir);
      }
      if (accC > 0 || accM > 0 || accY > 0) {
        cOut[x] = static_cast<uint8_t>(c[x] - accC);
        mOut[x] = static_cast<uint8_t>(m[x] - accM);
        yOut[x] = static_cast<uint8_t>(yellow[x] - accY);
      }
    }
  }

  for (int32_t i = 0; i < kProcessChannels; ++i)
    std::memcpy(planes_[i], work[i], pixels);
}

}  // namespace inktrap
