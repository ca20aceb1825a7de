// A colour converter for hosts without a colour engine: a plain subtractive ink model instead of ICC
// profiles, so that tests can predict every result by hand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "inktrap/inktrap.h"

namespace inktrap::host {

struct InkRgb {
  uint8_t red, green, blue;
};

struct InkHsv {
  uint8_t hue, saturation, value;
};

// What the library passed on its last call.
struct ConvertColorCall {
  int32_t a, b, c, d;
  std::array<uint8_t, 4> inks;  // the bytes behind the four ink pointers, C M Y K
  bool inksConsecutive;         // the four pointers address four adjacent bytes, as the library promises
};

class InkColorConverter final : public HostColorConverter {
 public:
  // The ink model, on bytes where 255 is no ink: each process ink filters its complementary primary,
  // black filters all three. red = round(c·k / 255), green = round(m·k / 255), blue = round(y·k / 255).
  static InkRgb InkToRgb(uint8_t c, uint8_t m, uint8_t y, uint8_t k);

  // Standard HSV of InkToRgb: value = max(r, g, b), saturation = round(255·(max − min) / max) (0 when max
  // is 0), hue = round(degrees · 255 / 360) with 0 for greys. Paper is value 255, full black value 0;
  // pure cyan, magenta and yellow inks have hue 128, 213 and 43.
  static InkHsv InkToHsv(uint8_t c, uint8_t m, uint8_t y, uint8_t k);

  void ConvertColor(int32_t a, int32_t b, const uint8_t* ink0, const uint8_t* ink1, const uint8_t* ink2,
                    const uint8_t* ink3, uint8_t* hue, uint8_t* saturation, uint8_t* value, int32_t c,
                    int32_t d) override;

  // Answer `result` for every colour instead of the ink model, to steer a caller's decision in a test;
  // nullopt returns to the model.
  void SetFixedResult(std::optional<InkHsv> result) { fixedResult_ = result; }

  int64_t CallCount() const { return callCount_; }
  // Meaningful only when CallCount() > 0.
  const ConvertColorCall& LastCall() const { return lastCall_; }
  void ResetCalls();

 private:
  std::optional<InkHsv> fixedResult_;
  int64_t callCount_ = 0;
  ConvertColorCall lastCall_{};
};

}  // namespace inktrap::host
