/*
 * Runs the whole proof of a page: it lists the cases, prepares the lightness data, counts every
 * case on the page and on any trapped copy, picks the worst and may draw it. Both counters judge
 * halos against the untrapped page, through one ink model and one darkest plane. Those are
 * declared before the counters because the counters borrow them. Each case writes only its own
 * result slot, and the ranking waits until all cases are done.
 */
#include "page_proof.h"

#include <tuple>

#include "ink_lightness.h"
#include "io/parallel_work.h"
#include "page_lightness.h"
#include "proof_picture.h"

namespace inktrap::proof {

namespace {

// Both pages must have the same planes and size, as only `before` sets the bounds. Each item adds
// to its own slot, so the threads need no lock.
int64_t ChangedPixels(const host::SeparatedImage& before, const host::SeparatedImage& after,
                      unsigned threads) {
  const size_t pixels = before.planes.empty() ? 0 : before.planes[0].size();
  constexpr size_t kPixelsPerItem = size_t{1} << 20;
  std::vector<int64_t> counts((pixels + kPixelsPerItem - 1) / kPixelsPerItem, 0);
  host::ForEachItem(counts.size(), threads, [&](size_t item) {
    const size_t end = std::min(pixels, (item + 1) * kPixelsPerItem);
    for (size_t i = item * kPixelsPerItem; i < end; ++i) {
      bool changed = false;
      for (size_t channel = 0; channel < before.planes.size(); ++channel)
        changed |= before.planes[channel][i] != after.planes[channel][i];
      counts[item] += changed;
    }
  });
  int64_t total = 0;
  for (int64_t count : counts)
    total += count;
  return total;
}

}  // namespace

PageProof ProofPage(const host::SeparatedImage& page, const host::SeparatedImage* trapped,
                    const ProofSettings& settings) {
  PageProof proof;
  // Four plates give 4 + 6 = 10 sets, and with eight shifts each, 80 cases.
  for (const std::vector<int32_t>& plates : PlateSets(settings.plates))
    for (const Shift& shift : EightShifts(settings.shiftPixels))
      proof.cases.push_back({plates, shift});
  proof.haloReach = settings.shiftPixels;

  const InkLightness lightness(page);
  std::optional<ProofPicture> picture;
  std::vector<uint8_t> darkest;
  {
    const std::vector<uint8_t> pageLightness = PageLightness(page, lightness, settings.threads);
    darkest = DarkestWithin(pageLightness, page.width, page.height, proof.haloReach, settings.threads);
    if (settings.picture) picture.emplace(pageLightness, page.width, page.height);
  }

  const MisregistrationCounter pageCounter(page, page, lightness, darkest, settings.threads);
  std::optional<MisregistrationCounter> trappedCounter;
  if (trapped) {
    trappedCounter.emplace(*trapped, page, lightness, darkest, settings.threads);
    proof.changedByTrapping = ChangedPixels(page, *trapped, settings.threads);
  }
  // The cases of both pages in one queue, so that no thread waits for the other page's last case.
  const size_t count = proof.cases.size();
  proof.page.resize(count);
  proof.trapped.resize(trapped ? count : 0);
  // With 80 cases, item 85 is case 5 of the trapped page. The workers call `stop` themselves, so
  // it must bear concurrent calls.
  host::ForEachItem(trapped ? 2 * count : count, settings.threads, [&](size_t item) {
    if (item < count) {
      proof.page[item] = pageCounter.Count(proof.cases[item], nullptr, settings.stop);
    } else {
      proof.trapped[item - count] = trappedCounter->Count(proof.cases[item - count], nullptr, settings.stop);
    }
  });
  // Partial counts would give a false ranking, so `worst` stays 0 and no picture is made.
  if (settings.stop && settings.stop()) return proof;

  // Tuples compare from the left: one white gap left after trapping outranks any number that
  // trapping closed. Without a trapped copy the `after` fields are all 0 and the page's own counts
  // decide.
  const auto rank = [&](size_t i) {
    const DefectCounts none;
    const DefectCounts& after = trapped ? proof.trapped[i].total : none;
    const DefectCounts& before = proof.page[i].total;
    return std::make_tuple(after.whiteGaps, before.whiteGaps, after.lightGaps, before.lightGaps);
  };
  for (size_t i = 1; i < proof.cases.size(); ++i)
    if (rank(i) > rank(proof.worst)) proof.worst = i;

  if (picture && !proof.cases.empty()) {
    const ProofCase& worst = proof.cases[proof.worst];
    // The worst case is counted again only for its marks, and the returned counts are dropped.
    // With a trapped copy, halos are drawn from that copy alone.
    const DefectSink pageMarks = [&](int32_t x, int32_t y, Defect defect) {
      if (defect != Defect::kHalo) {
        picture->Mark(x, y, ProofMark::kPageGap);
      } else if (!trapped) {
        picture->Mark(x, y, ProofMark::kHalo);
      }
    };
    pageCounter.Count(worst, &pageMarks);
    if (trapped) {
      const DefectSink trappedMarks = [&](int32_t x, int32_t y, Defect defect) {
        picture->Mark(x, y, defect == Defect::kHalo ? ProofMark::kHalo : ProofMark::kTrappedGap);
      };
      trappedCounter->Count(worst, &trappedMarks);
    }
    proof.picture = picture->Render();
  }
  return proof;
}

}  // namespace inktrap::proof
