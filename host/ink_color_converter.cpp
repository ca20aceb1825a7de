#include "ink_color_converter.h"

#include <algorithm>
#include <cmath>

namespace inktrap::host {

namespace {

uint8_t Filter(uint8_t ink, uint8_t black) {
  return static_cast<uint8_t>((ink * black + 127) / 255);
}

// A null ink pointer reads as no ink; the library never passes one, and a test double must not crash
// where the recorded call already shows the fault.
uint8_t InkAt(const uint8_t* ink) {
  return ink != nullptr ? *ink : 255;
}

}  // namespace

InkRgb InkColorConverter::InkToRgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  return {Filter(c, k), Filter(m, k), Filter(y, k)};
}

InkHsv InkColorConverter::InkToHsv(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  const InkRgb rgb = InkToRgb(c, m, y, k);
  const int r = rgb.red, g = rgb.green, b = rgb.blue;
  const int max = std::max({r, g, b});
  const int min = std::min({r, g, b});
  const int span = max - min;
  InkHsv hsv{0, 0, static_cast<uint8_t>(max)};
  if (max > 0) hsv.saturation = static_cast<uint8_t>((255 * span + max / 2) / max);
  if (span == 0) return hsv;
  double sector = 0;  // in sixths of the circle
  if (max == r)
    sector = static_cast<double>(g - b) / span;
  else if (max == g)
    sector = 2.0 + static_cast<double>(b - r) / span;
  else
    sector = 4.0 + static_cast<double>(r - g) / span;
  if (sector < 0) sector += 6.0;
  // 360 degrees would round to 255, the same hue as 0; wrap it so red stays one value.
  const long hue = std::lround(sector * 255.0 / 6.0);
  hsv.hue = static_cast<uint8_t>(hue >= 255 ? 0 : hue);
  return hsv;
}

void InkColorConverter::ConvertColor(int32_t a, int32_t b, const uint8_t* ink0, const uint8_t* ink1,
                                     const uint8_t* ink2, const uint8_t* ink3, uint8_t* hue,
                                     uint8_t* saturation, uint8_t* value, int32_t c, int32_t d) {
  ++callCount_;
  lastCall_.a = a;
  lastCall_.b = b;
  lastCall_.c = c;
  lastCall_.d = d;
  lastCall_.inks = {InkAt(ink0), InkAt(ink1), InkAt(ink2), InkAt(ink3)};
  // Compared as addresses: stepping a pointer past one byte it does not own is not defined.
  const auto at = [](const uint8_t* ink) { return reinterpret_cast<uintptr_t>(ink); };
  lastCall_.inksConsecutive =
      ink0 != nullptr && at(ink1) == at(ink0) + 1 && at(ink2) == at(ink0) + 2 && at(ink3) == at(ink0) + 3;
  const auto& inks = lastCall_.inks;
  const InkHsv hsv = fixedResult_.value_or(InkToHsv(inks[0], inks[1], inks[2], inks[3]));
  if (hue != nullptr) *hue = hsv.hue;
  if (saturation != nullptr) *saturation = hsv.saturation;
  if (value != nullptr) *value = hsv.value;
}

void InkColorConverter::ResetCalls() {
  callCount_ = 0;
  lastCall_ = {};
}

}  // namespace inktrap::host
