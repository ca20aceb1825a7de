/*
 * Judges whether a pair of colours calls for a hold-back trap and writes the outcome into a trap
 * specification. The two colours must be set first. The candidate test rejects pairs by plain ink
 * levels before it asks the host converter for hue, saturation and value, and on success it stores
 * the index of the chosen key ink. Filling in the specification reads that index and both colours,
 * so it belongs after a successful test: a failed one leaves the earlier index in place.
 */
#include "manual/holdback_tester.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace inktrap {
namespace {

constexpr int32_t kProcessInks = 4;
constexpr uint8_t kPaleInk = 230;
constexpr int32_t kMostPaleInks = 2;
constexpr double kDarkKey = 0.6;
constexpr double kDistinctValue = 0.1;
constexpr double kGreySaturation = 0.1;
constexpr double kPaleValue = 0.9;

// The ink of `inks` with the strictly lowest score below `start`, the first one winning ties; -1 if none
// qualifies.
template <typename Qualifies, typename Score>
int32_t LowestInk(std::initializer_list<int32_t> inks, Qualifies qualifies, Score score, double start) {
  int32_t winner = -1;
  double best = start;
  for (const int32_t i : inks) {
    if (qualifies(i) && score(i) < best) {
      best = score(i);
      winner = i;
    }
  }
  return winner;
}

}  // namespace

HoldbackTester::ColourHsv HoldbackTester::Convert(const ProcessColour& colour) {
  uint8_t hue = 0;
  uint8_t saturation = 0;
  uint8_t value = 0;
  colorConverter_->ConvertColor(1, 5, &colour[0], &colour[1], &colour[2], &colour[3], &hue, &saturation,
                                &value, 0, 1);
  return {hue * 360.0 / 255.0, saturation / 255.0, value / 255.0};
}

bool HoldbackTester::IsHoldbackCandidate(int32_t tolerance) {
  const uint8_t lightest = *std::min_element(light_.begin(), light_.end());
  // The tolerance acts as a percentage of the ink range: with 10 the limit is 229.5, so a light
  // side whose lowest value is 229 fails and 230 passes.
  if (lightest < 255 - 2.55 * tolerance) return false;
  if (*std::min_element(dark_.begin(), dark_.end()) > lightest) return false;
  if (std::count_if(dark_.begin(), dark_.end(), [](uint8_t v) { return v > kPaleInk; }) > kMostPaleInks)
    return false;
  const std::optional<KeyInk> key = ChooseKeyInk(dark_);
  if (!key.has_value()) return false;
  if (key->saturation < kGreySaturation && key->value > kPaleValue) return false;
  keyInk_ = static_cast<uint8_t>(key->ink);
  return true;
}

std::optional<KeyInk> HoldbackTester::ChooseKeyInk(const ProcessColour& colour) {
  std::array<ColourHsv, kProcessInks> alone;
  // Each ink is converted with the other three at 255, so that its hue and lightness are not mixed
  // with theirs.
  for (int32_t i = 0; i < kProcessInks; ++i) {
    ProcessColour single{255, 255, 255, 255};
    single[i] = colour[i];
    alone[i] = Convert(single);
  }
  auto keyOf = [&alone](int32_t i) { return KeyInk{i, alone[i].saturation, alone[i].value}; };
  auto any = [](int32_t) { return true; };
  auto valueOf = [&alone](int32_t i) { return alone[i].value; };

  // The infinite start lets any lightness win, so key is a valid index from here on.
  const int32_t key = LowestInk({0, 1, 2, 3}, any, valueOf, std::numeric_limits<double>::infinity());
  const ColourHsv& k = alone[key];
  if (k.value < kDarkKey) return keyOf(key);
  bool standsOut = true;
  for (int32_t i = 0; i < kProcessInks; ++i) {
    if (i == key) continue;
    // Yellow changes saturation more for the same lightness, so it is allowed a larger difference.
    const double factor = i == 2 ? 4.0 : 3.0;
    const double lighter = alone[i].value - k.value;
    // With a lightness lead of 0.2 the saturation must differ by less than 0.6, or 0.8 for ink 2.
    // One ink that fails this sends the choice on to hue.
    if (!(lighter > kDistinctValue && factor * lighter > std::fabs(alone[i].saturation - k.saturation)))
      standsOut = false;
  }
  if (standsOut) return keyOf(key);

  const double hue = Convert(colour).hue;
  // Hue is circular: 350 and 10 degrees differ by 340, which folds to 20.
  auto hueDistance = [&alone, hue](int32_t i) {
    const double d = std::fabs(hue - alone[i].hue);
    return d > 180.0 ? 360.0 - d : d;
  };
  auto saturation = [&alone](int32_t i) { return alone[i].saturation; };
  int32_t winner = LowestInk(
      {0, 1, 3}, [&](int32_t i) { return saturation(i) >= 0.3; }, hueDistance, 255.0);
  if (winner < 0)
    winner = LowestInk(
        {0, 1, 3}, [&](int32_t i) { return saturation(i) > 0.14; }, hueDistance, 255.0);
  if (winner < 0) {
    auto paleGrey = [&](int32_t i) { return saturation(i) < 0.21 && valueOf(i) > 0.85; };
    winner = LowestInk({0, 1, 2, 3}, paleGrey, valueOf, 1.0);
  }
  if (winner < 0) {
    // The most saturated ink wins: the lowest negated saturation below -0, that is above 0.
    auto negated = [&](int32_t i) { return -saturation(i); };
    winner = LowestInk(
        {0, 1, 3}, [&](int32_t i) { return saturation(i) > 0.1; }, negated, -0.0);
  }
  if (winner < 0) return std::nullopt;
  return keyOf(winner);
}

// Mode and width are set even when the direction is neither 1 nor 2; the ink table is then left as
// it was.
void HoldbackTester::ApplyHoldback(int32_t width, int32_t tolerance, TrapSpec& trapSpec) const {
  trapSpec.trapMode = 2;
  trapSpec.trapWidth = static_cast<uint8_t>(width);
  const uint8_t direction = trapSpec.trapDirection;
  if (direction != 1 && direction != 2) return;
  // The tolerance here counts raw ink levels from 0 to 255, without the 2.55 scaling of the
  // candidate test.
  for (int32_t i = 0; i < kProcessInks; ++i) {
    if (i != keyInk_ && std::abs(dark_[i] - light_[i]) > tolerance) trapSpec.inkTable[i] = direction;
  }
}

}  // namespace inktrap
