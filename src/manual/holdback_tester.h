// The hold-back test: whether one side of an edge is a rich colour of several process inks and the other
// nearly blank, and which process ink is the key ink that keeps reaching the edge while the supporting
// inks are taken back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "inktrap/inktrap.h"

namespace inktrap {

// Process-ink values 0 to 3 of one colour, 255 meaning no ink.
using ProcessColour = std::array<uint8_t, 4>;

struct KeyInk {
  int32_t ink;
  double saturation;  // 0 to 1
  double value;       // 0 darkest to 1 lightest
};

class HoldbackTester {
 public:
  explicit HoldbackTester(HostColorConverter* colorConverter) : colorConverter_(colorConverter) {}

  // `dark` is the side with the smaller reference value.
  void SetColours(const ProcessColour& dark, const ProcessColour& light) {
    dark_ = dark;
    light_ = light;
  }
  // True when the light side is nearly free of process ink, the dark side holds at least two of them and a
  // key ink can be chosen that is neither pale nor grey; the key ink is then kept.
  bool IsHoldbackCandidate(int32_t tolerance);
  // The process ink that carries the colour, judged from each ink alone and, when no ink stands out by
  // lightness, by hue, paleness and saturation in turn.
  std::optional<KeyInk> ChooseKeyInk(const ProcessColour& colour);
  // Makes `trapSpec` a hold-back on its trapDirection side: every process ink but the key ink whose sides
  // differ by more than `tolerance` is taken back.
  void ApplyHoldback(int32_t width, int32_t tolerance, TrapSpec& trapSpec) const;

  const ProcessColour& Dark() const { return dark_; }
  const ProcessColour& Light() const { return light_; }
  uint8_t KeyInkIndex() const { return keyInk_; }

 private:
  struct ColourHsv {
    double hue;  // degrees
    double saturation;
    double value;
  };

  ColourHsv Convert(const ProcessColour& colour);

  HostColorConverter* colorConverter_;
  ProcessColour dark_{255, 255, 255, 255};
  ProcessColour light_{255, 255, 255, 255};
  uint8_t keyInk_ = 0;
};

}  // namespace inktrap
