/*
 * Counts gaps and halos for one shifted set of plates by correcting a precomputed result instead
 * of judging the whole page again. The constructor finds the halos the unshifted page already has,
 * as a bitmap and as totals. Each count starts from those totals, skips pixels where no moved
 * plate changes, and at the others takes back the old halo before judging the new mix. Counting
 * keeps its working state in locals and only reads the members, so several cases can run on one
 * counter at once, as long as the borrowed pages, model and darkest plane stay alive and
 * unchanged.
 */
#include "misregistration.h"

#include <algorithm>
#include <cstring>

#include "io/parallel_work.h"

namespace inktrap::proof {

namespace {

constexpr size_t kRowsPerItem = 64;

// Numbers the unordered pairs row by row, without the diagonal. With 4 channels (0,1) is 0, (0,3)
// is 2, (1,2) is 4 - 1 + 0 = 3 and (2,3) is 5. The two channels must differ.
size_t PairIndex(size_t a, size_t b, size_t channels) {
  if (a > b) std::swap(a, b);
  return a * channels - a * (a + 1) / 2 + (b - a - 1);
}

std::vector<PairCounts> NonZeroPairs(std::span<const DefectCounts> pairs, size_t channels) {
  std::vector<PairCounts> result;
  for (size_t a = 0; a < channels; ++a)
    for (size_t b = a + 1; b < channels; ++b)
      if (const DefectCounts& counts = pairs[PairIndex(a, b, channels)]; counts != DefectCounts{})
        result.push_back({static_cast<int32_t>(a), static_cast<int32_t>(b), counts});
  return result;
}

// Copying through memcpy allows any alignment, which shifted source addresses need.
uint64_t Load8(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

std::vector<Shift> EightShifts(int32_t pixels) {
  const int32_t s = pixels;
  return {{s, 0}, {-s, 0}, {0, s}, {0, -s}, {s, s}, {-s, s}, {s, -s}, {-s, -s}};
}

std::vector<std::vector<int32_t>> PlateSets(std::span<const int32_t> plates) {
  std::vector<std::vector<int32_t>> sets;
  for (int32_t plate : plates)
    sets.push_back({plate});
  for (size_t a = 0; a < plates.size(); ++a)
    for (size_t b = a + 1; b < plates.size(); ++b)
      sets.push_back({plates[a], plates[b]});
  return sets;
}

struct MisregistrationCounter::Tally {
  DefectCounts total;
  std::vector<DefectCounts> pairs;
};

MisregistrationCounter::MisregistrationCounter(const host::SeparatedImage& page,
                                               const host::SeparatedImage& reference,
                                               const InkLightness& lightness,
                                               std::span<const uint8_t> darkest, unsigned threads)
    : page_(page), reference_(reference), lightness_(lightness), darkest_(darkest) {
  const size_t channels = page.planes.size();
  baselinePairs_.assign(channels * (channels - 1) / 2, 0);
  // The same object, not merely equal content, marks a page as its own reference. Such a page has
  // no unshifted halos: the darkest value around a pixel includes the pixel itself, so its
  // lightness is never kHaloContrast below that. The empty bitmap then reads as no halo
  // everywhere.
  if (&page == &reference) return;
  const auto width = static_cast<size_t>(page.width);
  const auto height = static_cast<size_t>(page.height);
  baseline_.assign((width * height + 63) / 64, 0);
  // Items of whole 64-pixel words, so that no two threads write one word.
  const size_t items = (height + kRowsPerItem - 1) / kRowsPerItem;
  std::vector<Tally> tallies(items);
  host::ForEachItem(items, threads, [&](size_t item) {
    Tally& tally = tallies[item];
    tally.pairs.resize(baselinePairs_.size());
    std::vector<uint8_t> inks(channels);
    std::vector<uint8_t> lastInks(channels);
    uint8_t lastLightness = 0;
    bool lastKnown = false;
    // 64 rows of any width are a multiple of 64 pixels, so the rounding changes nothing at
    // present. It keeps neighbouring items off a shared bitmap word if kRowsPerItem changes.
    const size_t begin = std::min(width * height, (item * kRowsPerItem * width + 63) / 64 * 64);
    const size_t end = std::min(width * height, ((item + 1) * kRowsPerItem * width + 63) / 64 * 64);
    for (size_t pixel = begin; pixel < end; ++pixel) {
      for (size_t channel = 0; channel < channels; ++channel)
        inks[channel] = page.planes[channel][pixel];
      // Flat artwork repeats its colours pixel after pixel.
      if (!lastKnown || inks != lastInks) {
        lastLightness = lightness_.Of(inks.data());
        lastInks = inks;
        lastKnown = true;
      }
      // The sum is computed as int, so it cannot wrap at 255. With darkest 150, a lightness of 130
      // is a halo and 131 is not.
      if (lastLightness + kHaloContrast > darkest_[pixel]) continue;
      baseline_[pixel / 64] |= uint64_t{1} << (pixel % 64);
      AddHalo(tally, inks.data(), pixel, 1);
    }
  });
  for (const Tally& tally : tallies) {
    baselineHalo_ += tally.total.halo;
    for (size_t i = 0; i < baselinePairs_.size(); ++i)
      baselinePairs_[i] += tally.pairs[i].halo;
  }
}

// Bytes run from 0 for full ink to 255 for none, so a smaller byte than the reference's means
// added ink. A `sign` of -1 undoes an earlier call exactly, provided it is given the same inks and
// pixel.
void MisregistrationCounter::AddHalo(Tally& tally, const uint8_t* inks, size_t pixel, int64_t sign) const {
  tally.total.halo += sign;
  const size_t channels = page_.planes.size();
  for (size_t added = 0; added < channels; ++added) {
    if (inks[added] >= reference_.planes[added][pixel]) continue;
    for (size_t other = 0; other < channels; ++other)
      if (other != added && reference_.planes[other][pixel] < 255)
        tally.pairs[PairIndex(added, other, channels)].halo += sign;
  }
}

ProofCounts MisregistrationCounter::Count(const ProofCase& proofCase, const DefectSink* sink,
                                          const std::function<bool()>& stop) const {
  const size_t channels = page_.planes.size();
  const int32_t width = page_.width;
  const int32_t height = page_.height;
  const auto [dx, dy] = proofCase.shift;
  std::vector<bool> moves(channels, false);
  for (int32_t plate : proofCase.plates)
    moves[static_cast<size_t>(plate)] = true;
  std::vector<size_t> moved, staying;
  for (size_t channel = 0; channel < channels; ++channel)
    (moves[channel] ? moved : staying).push_back(channel);

  // Pixels that are never evaluated keep their share of these starting totals, so only changed
  // pixels need correcting.
  Tally tally;
  tally.total.halo = baselineHalo_;
  tally.pairs.resize(baselinePairs_.size());
  for (size_t i = 0; i < baselinePairs_.size(); ++i)
    tally.pairs[i].halo = baselinePairs_[i];

  std::vector<uint8_t> inks(channels);
  std::vector<uint8_t> unshifted(channels);
  std::vector<uint8_t> lastInks(channels);
  uint8_t lastLightness = 0;
  bool lastKnown = false;
  const auto plane = [&](size_t channel) { return page_.planes[channel].data(); };

  // The pixel at `at` with the moved plates taken from `from`; called where at least one of them differs.
  const auto evaluate = [&](int32_t x, int32_t y, size_t at, size_t from) {
    bool paper = true, stayingDiffers = false;
    int32_t inkNow = 0, inkBefore = 0;
    for (size_t channel = 0; channel < channels; ++channel) {
      const uint8_t before = plane(channel)[at];
      const uint8_t now = moves[channel] ? plane(channel)[from] : before;
      inks[channel] = now;
      unshifted[channel] = before;
      paper &= now == 255;
      inkNow += 255 - now;
      inkBefore += 255 - before;
      // Compares the plates that stay between the pixel and its source, which tells a gap between
      // two inks from an object's edge moving over bare paper.
      if (!moves[channel]) stayingDiffers |= plane(channel)[from] != before;
    }
    // Along an edge the same mix comes pixel after pixel.
    if (!lastKnown || std::memcmp(inks.data(), lastInks.data(), channels) != 0) {
      lastLightness = lightness_.Of(inks.data());
      lastInks = inks;
      lastKnown = true;
    }
    const uint8_t lightnessNow = lastLightness;
    // A faint tint turned to paper, or fainter, shows no gap.
    const bool white = paper && inkBefore >= kVisibleInk && stayingDiffers;
    // From 200 to 90 is a light gap: 180 < 200 and the loss is 110. From 40 to 15 is none: 30 <
    // 40, but the loss of 25 is below kVisibleInk.
    const bool light =
        !paper && stayingDiffers && 2 * inkNow < inkBefore && inkBefore - inkNow >= kVisibleInk;
    if (white || light) {
      (white ? tally.total.whiteGaps : tally.total.lightGaps) += 1;
      for (size_t lost : moved) {
        // Only a moved plate whose byte rose has lost ink here; the others have no part in the
        // gap.
        if (inks[lost] <= plane(lost)[at]) continue;
        for (size_t other : staying)
          if (plane(other)[from] != plane(other)[at])
            (white ? tally.pairs[PairIndex(lost, other, channels)].whiteGaps
                   : tally.pairs[PairIndex(lost, other, channels)].lightGaps) += 1;
      }
      if (sink) (*sink)(x, y, white ? Defect::kWhiteGap : Defect::kLightGap);
    }
    // The baseline halo was counted with the unshifted inks, so it must be taken back with those,
    // not with the shifted mix. A pixel that is still a halo is added again below, perhaps for
    // other pairs.
    if (IsBaselineHalo(at)) AddHalo(tally, unshifted.data(), at, -1);
    if (lightnessNow + kHaloContrast <= darkest_[at]) {
      AddHalo(tally, inks.data(), at, 1);
      if (sink) (*sink)(x, y, Defect::kHalo);
    }
  };
  const auto differs = [&](size_t at, size_t from) {
    for (size_t channel : moved)
      if (plane(channel)[at] != plane(channel)[from]) return true;
    return false;
  };

  // Columns whose source lies inside the frame; the others take the frame's edge column.
  const int32_t inside0 = std::clamp(dx, 0, width);
  const int32_t inside1 = std::clamp(width + dx, 0, width);
  for (int32_t y = 0; y < height; ++y) {
    // Breaking here leaves the baseline halos of the unvisited rows in the totals.
    if (stop && y % static_cast<int32_t>(kRowsPerItem) == 0 && stop()) break;
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
    const size_t sourceRow =
        static_cast<size_t>(std::clamp(y - dy, 0, height - 1)) * static_cast<size_t>(width);
    const auto visit = [&](int32_t x) {
      const size_t at = row + static_cast<size_t>(x);
      const size_t from = sourceRow + static_cast<size_t>(std::clamp(x - dx, 0, width - 1));
      if (differs(at, from)) {
        evaluate(x, y, at, from);
      } else if (sink && IsBaselineHalo(at)) {
        (*sink)(x, y, Defect::kHalo);
      }
    };
    for (int32_t x = 0; x < inside0; ++x)
      visit(x);
    for (int32_t x = inside0; x < inside1;) {
      // Eight pixels at once where no moved plate differs from its source.
      if (inside1 - x >= 8) {
        uint64_t difference = 0;
        for (size_t channel : moved)
          difference |= Load8(plane(channel) + row + static_cast<size_t>(x)) ^
                        Load8(plane(channel) + sourceRow + static_cast<size_t>(x - dx));
        if (difference == 0) {
          // A picture shows the halos the page has unshifted too.
          if (sink && !baseline_.empty())
            for (int32_t i = x; i < x + 8; ++i)
              if (IsBaselineHalo(row + static_cast<size_t>(i))) (*sink)(i, y, Defect::kHalo);
          x += 8;
          continue;
        }
        // One differing byte sends all eight pixels through `visit`, which tests each again, since
        // `evaluate` expects a moved plate to differ.
        for (const int32_t end = x + 8; x < end; ++x)
          visit(x);
        continue;
      }
      visit(x++);
    }
    for (int32_t x = inside1; x < width; ++x)
      visit(x);
  }
  return {tally.total, NonZeroPairs(tally.pairs, channels)};
}

}  // namespace inktrap::proof
