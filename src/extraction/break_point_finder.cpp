#include "extraction/break_point_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "extraction/corner_snapper.h"
#include "interface/host_buffer.h"

namespace inktrap {

namespace {

constexpr uint8_t kMarkedAbove = 20;
constexpr uint8_t kPaper = 255;
constexpr int32_t kTileSize = 1000;
constexpr int32_t kTileMargin = 10;
constexpr int32_t kPlaneBytes = (kTileSize + 2 * kTileMargin) * (kTileSize + 2 * kTileMargin);
// Hosts are asked for two tile planes. The marker search needs only the first; the channel windows of the
// snapping use nearly all of both.
constexpr int32_t kWorkBufferBytes = 2 * kPlaneBytes;
constexpr int32_t kWindowReach = kSnapReach;
constexpr int32_t kWindowStride = 20000;
constexpr int32_t kGivenPointRadius = 5;
static_assert(kWindowStride * (kMaxSnapChannels - 1) + 4 * kWindowReach * kWindowReach <= kWorkBufferBytes);

// The first column in [from, end) whose marker is above the threshold, or end. Most of a tile is unmarked:
// whole blocks are passed over on their largest byte, which the compiler takes many bytes at a time.
int32_t NextMarkedColumn(const uint8_t* markers, int32_t from, int32_t end) {
  constexpr int32_t kBlock = 128;
  int32_t column = from;
  for (; column + kBlock <= end; column += kBlock) {
    uint8_t largest = 0;
    for (int32_t k = 0; k < kBlock; ++k)
      largest = std::max(largest, markers[column + k]);
    if (largest > kMarkedAbove) break;
  }
  for (; column < end; ++column) {
    if (markers[column] > kMarkedAbove) return column;
  }
  return end;
}

}  // namespace

void FindMarkBlobs(uint8_t* tile, int32_t tileWidth, int32_t tileHeight, int32_t coreColumnStart,
                   int32_t coreColumnEnd, int32_t coreRowStart, int32_t coreRowEnd, int32_t tileLeft,
                   int32_t tileTop, std::vector<BreakCandidate>& candidates,
                   std::vector<TilePixel>& fillStack) {
  const auto stride = static_cast<ptrdiff_t>(tileWidth);
  // A pixel that joins a blob is cleared, which is all a visited flag would tell, so no plane of flags has
  // to be cleared per tile. Clearing on joining, not on popping, keeps each pixel on the stack at most once.
  const auto join = [&](int32_t column, int32_t row) {
    uint8_t& marker = tile[row * stride + column];
    if (marker <= kMarkedAbove) return;
    marker = 0;
    fillStack.push_back({column, row});
  };
  for (int32_t row = coreRowStart; row < coreRowEnd; ++row) {
    const uint8_t* markers = tile + row * stride;
    for (int32_t column = NextMarkedColumn(markers, coreColumnStart, coreColumnEnd); column < coreColumnEnd;
         column = NextMarkedColumn(markers, column + 1, coreColumnEnd)) {
      fillStack.clear();
      join(column, row);
      int64_t count = 0;
      int64_t columnSum = 0;
      int64_t rowSum = 0;
      while (!fillStack.empty()) {
        const TilePixel pixel = fillStack.back();
        fillStack.pop_back();
        ++count;
        columnSum += pixel.column;
        rowSum += pixel.row;
        if (pixel.column > 0) join(pixel.column - 1, pixel.row);
        if (pixel.column + 1 < tileWidth) join(pixel.column + 1, pixel.row);
        if (pixel.row > 0) join(pixel.column, pixel.row - 1);
        if (pixel.row + 1 < tileHeight) join(pixel.column, pixel.row + 1);
      }
      const double meanColumn = static_cast<double>(columnSum) / static_cast<double>(count);
      const double meanRow = static_cast<double>(rowSum) / static_cast<double>(count);
      if (meanColumn < coreColumnStart || meanColumn >= coreColumnEnd || meanRow < coreRowStart ||
          meanRow >= coreRowEnd) {
        continue;
      }
      const auto radius = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
      candidates.push_back({tileLeft + meanColumn, tileTop + meanRow, radius});
    }
  }
}

int32_t FindBreakPoints(HostImage& image, HostMemory& memory, const Rect& area, const Rect& searched,
                        int32_t markerReadMode, std::vector<EdgePoint>& breakPoints, int32_t channelReadMode,
                        const std::vector<int32_t>& channels) {
  const int32_t width = image.Width();
  const int32_t height = image.Height();
  // Tiles and windows are cut from the area, so an area reaching past the raster would overrun the tile.
  const int32_t ax0 = std::max(area.left, 0);
  const int32_t ay0 = std::max(area.top, 0);
  const int32_t ax1 = std::min(area.right, width);
  const int32_t ay1 = std::min(area.bottom, height);

  const HostBuffer buffer(memory, kWorkBufferBytes);
  if (buffer.Bytes() == nullptr) return 2;
  uint8_t* const markerPlane = buffer.Bytes();

  std::vector<BreakCandidate> candidates;
  if (breakPoints.size() == 1) candidates.push_back({breakPoints[0].x, breakPoints[0].y, kGivenPointRadius});

  // The tiles whose core meets `searched`, still on the grid laid from the area's corner, so that every
  // blob is found in the same tile as by a search over the whole area. In 64 bits: a tile's start plus its
  // size may pass INT32_MAX.
  const auto firstTile = [](int32_t start, int32_t from) {
    return start + std::max<int64_t>(int64_t{from} - start, 0) / kTileSize * kTileSize;
  };
  const bool anywhere = searched.left < searched.right && searched.top < searched.bottom;
  const int64_t rowsEnd = anywhere ? std::min(ay1, searched.bottom) : 0;
  const int64_t columnsEnd = std::min(ax1, searched.right);
  std::vector<TilePixel> fillStack;
  for (int64_t tileTop = firstTile(ay0, searched.top); tileTop < rowsEnd; tileTop += kTileSize) {
    const auto cy0 = static_cast<int32_t>(tileTop);
    const auto cy1 = static_cast<int32_t>(std::min<int64_t>(tileTop + kTileSize, ay1));
    const int32_t ty0 = std::max(cy0 - kTileMargin, 0);
    const int32_t ty1 = static_cast<int32_t>(std::min<int64_t>(int64_t{cy1} + kTileMargin, height));
    for (int64_t tileLeft = firstTile(ax0, searched.left); tileLeft < columnsEnd; tileLeft += kTileSize) {
      const auto cx0 = static_cast<int32_t>(tileLeft);
      const auto cx1 = static_cast<int32_t>(std::min<int64_t>(tileLeft + kTileSize, ax1));
      const int32_t tx0 = std::max(cx0 - kTileMargin, 0);
      const int32_t tx1 = static_cast<int32_t>(std::min<int64_t>(int64_t{cx1} + kTileMargin, width));
      const Rect tile{tx0, ty0, tx1, ty1};
      image.ReadMarkers(markerPlane, &tile, markerReadMode);
      FindMarkBlobs(markerPlane, tx1 - tx0, ty1 - ty0, cx0 - tx0, cx1 - tx0, cy0 - ty0, cy1 - ty0, tx0, ty0,
                    candidates, fillStack);
    }
  }

  const auto channelCount =
      static_cast<int32_t>(std::min(channels.size(), static_cast<size_t>(kMaxSnapChannels)));
  std::array<uint8_t*, kMaxSnapChannels> windows{};
  for (int32_t k = 0; k < channelCount; ++k)
    windows[k] = buffer.Bytes() + kWindowStride * k;
  for (BreakCandidate& candidate : candidates) {
    if (candidate.searchRadius == 1) continue;
    const auto u = static_cast<int32_t>(candidate.x);
    const auto v = static_cast<int32_t>(candidate.y);
    // In 64 bits: a point near the int32 limits must not wrap its window round.
    const auto clip = [](int64_t value, int32_t low, int32_t high) {
      return static_cast<int32_t>(std::clamp<int64_t>(value, low, std::max(low, high)));
    };
    const Rect window{clip(int64_t{u} - kWindowReach, ax0, ax1), clip(int64_t{v} - kWindowReach, ay0, ay1),
                      clip(int64_t{u} + kWindowReach, ax0, ax1), clip(int64_t{v} + kWindowReach, ay0, ay1)};
    // Only a given point lying outside the area has no window.
    if (window.right <= window.left || window.bottom <= window.top) continue;
    // A window the host could not fill holds no ink for the snapping, as a channel it does not have.
    const auto windowBytes = static_cast<size_t>(window.right - window.left) * (window.bottom - window.top);
    for (int32_t k = 0; k < channelCount; ++k) {
      if (!image.ReadChannel(windows[k], channels[k], &window, channelReadMode))
        std::memset(windows[k], kPaper, windowBytes);
    }
    int32_t column = u - window.left;
    int32_t row = v - window.top;
    if (SnapToCorner(windows.data(), channelCount, window.right - window.left, window.bottom - window.top,
                     candidate.searchRadius, column, row)) {
      candidate.x = window.left + column;
      candidate.y = window.top + row;
    }
  }

  std::vector<EdgePoint> result;
  if (breakPoints.size() != 1) result = breakPoints;
  result.reserve(result.size() + candidates.size());
  for (const BreakCandidate& candidate : candidates)
    result.push_back({candidate.x, candidate.y});
  breakPoints.swap(result);
  return 0;
}

}  // namespace inktrap
