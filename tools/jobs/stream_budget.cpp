#include "stream_budget.h"

#include <algorithm>
#include <cstdio>

#include "cli_error.h"
#include "image_area_detector.h"
#include "page_bands.h"

namespace inktrap::cli {

namespace {

uint64_t RowBytes(const host::SeparatedImage& header) {
  return std::max<uint64_t>(uint64_t{static_cast<uint32_t>(header.width)} * header.planes.size(), 1);
}

std::string MiB(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1 << 20));
  return text;
}

}  // namespace

int32_t PlanningWindowRows(const host::SeparatedImage& header, uint64_t budget) {
  // An eighth of the budget, at most 48 MiB: a window of a few hundred rows costs little more time per
  // row than the page read whole, and the trapping that follows takes the memory back for its own rows.
  const uint64_t bytes = std::min<uint64_t>(budget / 8, uint64_t{48} << 20);
  const uint64_t rows = std::min<uint64_t>(bytes / RowBytes(header), INT32_MAX);
  return std::max(static_cast<int32_t>(rows) / kImageBlock, 1) * kImageBlock;
}

int32_t StreamedBandsAtOnce(const host::SeparatedImage& header, const Rect& area, const TrapParams& params,
                            unsigned threads, uint64_t heldBytes, uint64_t budget, uint64_t limit,
                            const std::string& origin) {
  const int32_t bands = BandCount(area.top, area.bottom, params);
  const uint64_t bandRows = std::max<int64_t>((int64_t{area.bottom} - area.top + bands - 1) / bands, 1);
  const uint64_t marginRows = 2 * static_cast<uint64_t>(BandMargin(params));
  const uint64_t rowBytes = RowBytes(header);
  const uint64_t width = static_cast<uint32_t>(header.width);
  const uint64_t height = static_cast<uint32_t>(header.height);
  const uint64_t tileSide = kLibraryTileSide + marginRows;
  const uint64_t tilePixels = std::min(width, tileSide) * std::min({bandRows + marginRows, tileSide, height});
  const uint64_t callBytes = (kLibraryBytesPerTilePixel + header.planes.size()) * tilePixels;
  // The rows as read and as trapped, the bands' own and the margins past the first and the last (none
  // more than the page has), and the buffers of each call running.
  const auto bytes = [&](uint64_t atOnce) {
    const uint64_t calls = std::min<uint64_t>(atOnce, std::max(threads, 1u));
    return heldBytes + 2 * std::min(atOnce * bandRows + marginRows, height) * rowBytes + calls * callBytes;
  };
  if (bytes(1) > limit)
    throw CliError(kExitFileError, origin + ": trapping the page a band of " + std::to_string(bandRows) +
                                       " rows at a time takes about " + MiB(bytes(1)) +
                                       " MiB, more than the limit of " + MiB(limit) + " MiB");
  // Two for each thread are enough for a thread whose band holds little ink to take another.
  const uint64_t most = std::min<uint64_t>(bands, 2 * uint64_t{std::max(threads, 1u)});
  uint64_t atOnce = 1;
  while (atOnce < most && bytes(atOnce + 1) <= std::min(budget, limit))
    ++atOnce;
  return static_cast<int32_t>(atOnce);
}

}  // namespace inktrap::cli
