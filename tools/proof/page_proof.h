// The proof of one page: every case of plates and shifts counted on the page and, when there is one, on
// its trapped copy, the worst case found and, when asked for, drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "io/pixel_image.h"
#include "io/separated_image.h"
#include "misregistration.h"

namespace inktrap::proof {

struct ProofSettings {
  int32_t shiftPixels = 1;
  // The plates that move, by channel: each alone and each pair of them.
  std::vector<int32_t> plates;
  unsigned threads = 1;
  bool picture = false;
  // Asked while counting; true ends the proof early (its counts are then partial and must not be used).
  std::function<bool()> stop;
};

struct PageProof {
  std::vector<ProofCase> cases;
  // Per case, on the page and on its trapped copy (empty without one).
  std::vector<ProofCounts> page;
  std::vector<ProofCounts> trapped;
  // The case with the most white gaps still open after trapping, then the most white gaps of the page,
  // then the same of light gaps; the first of equals. The picture shows it.
  size_t worst = 0;
  // The halo reach in pixels: the shift.
  int32_t haloReach = 0;
  // Pixels of which trapping changed any plate.
  int64_t changedByTrapping = 0;
  std::optional<host::PixelImage> picture;
};

// `trapped`, when given, is `page` trapped: the same size and channels. Throws ImageIoError for a page that
// the preview cannot render (fewer than four channels).
PageProof ProofPage(const host::SeparatedImage& page, const host::SeparatedImage* trapped,
                    const ProofSettings& settings);

}  // namespace inktrap::proof
