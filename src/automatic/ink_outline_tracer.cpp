#include "automatic/ink_outline_tracer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "edges/contour_tracer.h"
#include "interface/host_buffer.h"

namespace inktrap {

namespace {

constexpr int32_t kBandRows = 100;
constexpr uint8_t kNoInkLimit = 244;
// Outlines whose box spans this many pixels or fewer both ways are specks, not ink areas.
constexpr int32_t kLargestDroppedBox = 4;
constexpr int32_t kInkListSize = std::extent_v<decltype(TrapParams::inkList)>;

uint8_t Binarise(uint8_t byte) {
  return byte > kNoInkLimit ? 255 : 0;
}

// One past the largest corner, because the engine scans a box as the half-open area of pixels.
Rect ContourBox(const Contour& contour) {
  Rect box{contour.front().x, contour.front().y, contour.front().x, contour.front().y};
  for (const ContourPoint& point : contour) {
    box.left = std::min(box.left, point.x);
    box.top = std::min(box.top, point.y);
    box.right = std::max(box.right, point.x);
    box.bottom = std::max(box.bottom, point.y);
  }
  ++box.right;
  ++box.bottom;
  return box;
}

}  // namespace

int32_t InkOutlineTracer::TraceInkOutlines(HostImage* image, HostMemory* memory, EdgeList& edges,
                                           int32_t width, int32_t height, uint8_t label, int32_t mode,
                                           int32_t channel, const uint8_t* plane) {
  image_ = image;
  width_ = width;
  height_ = height;
  channel_ = channel;
  plane_ = plane;
  mode_ = mode;
  label_ = label;

  // A negative height would make the crack map encode a row above its first; a band the 32-bit request
  // cannot express (or a negative width) is one the host cannot give, and HostBuffer refuses it.
  if (height < 0) return 1;
  std::vector<Contour> contours;
  {
    // The band goes back to the host before the edges are made.
    const HostBuffer band(*memory, int64_t{width} * (kBandRows + 1));
    if (band.Bytes() == nullptr) return 1;

    const auto rowBytes = static_cast<size_t>(width);
    uint8_t* const carryRow = band.Bytes();
    uint8_t* const bandRows = carryRow + rowBytes;
    // The row above the image lies outside every traced area.
    std::memset(carryRow, 255 - label, rowBytes);

    CrackMap map = MakeCrackMap(width, height);
    for (int32_t first = 0, end = 0; first < height; first = end) {
      end = first + std::min(height - first, kBandRows);
      const uint8_t* band = ReadBand(bandRows, first, end);
      // Outlines traced from rows the host did not fill would trap ink where there is none.
      if (band == nullptr) return 4;
      BinariseBand(band, bandRows, first, end);
      EncodeCrackRows(map, carryRow, first, end, label);
      std::memcpy(carryRow, bandRows + static_cast<size_t>(end - first - 1) * rowBytes, rowBytes);
    }
    CloseCrackMap(map, carryRow, label);
    TraceContours(map, contours);
  }

  // Edges are made aside and handed over only when all exist, so a heap failure leaves `edges` as it was.
  std::vector<std::unique_ptr<Edge>> made;
  for (const Contour& contour : contours) {
    const Rect box = ContourBox(contour);
    if (box.right - box.left <= kLargestDroppedBox && box.bottom - box.top <= kLargestDroppedBox) continue;
    auto edge = std::make_unique<Edge>();
    edge->points.reserve(contour.size() + 1);
    for (const ContourPoint& point : contour) {
      edge->AppendPoint(EdgePoint{static_cast<double>(point.x), static_cast<double>(point.y)});
    }
    edge->AppendPoint(edge->points.front());
    edge->left = box.left;
    edge->top = box.top;
    edge->right = box.right;
    edge->bottom = box.bottom;
    made.push_back(std::move(edge));
  }
  edges.reserve(edges.size() + made.size());
  for (std::unique_ptr<Edge>& edge : made)
    edges.push_back(edge.release());
  return 0;
}

const uint8_t* InkOutlineTracer::ReadBand(uint8_t* rows, int32_t firstRow, int32_t endRow) const {
  // A plane is binarised straight from where it lies.
  if (channel_ == -1) return plane_ + static_cast<size_t>(firstRow) * static_cast<size_t>(width_);
  const Rect rect{0, firstRow, width_, endRow};
  return image_->ReadChannel(rows, channel_, &rect, mode_) ? rows : nullptr;
}

void InkOutlineTracer::BinariseBand(const uint8_t* source, uint8_t* rows, int32_t firstRow,
                                    int32_t endRow) const {
  const auto outside = static_cast<uint8_t>(255 - label_);
  for (int32_t y = firstRow; y < endRow; ++y) {
    const size_t offset = static_cast<size_t>(y - firstRow) * static_cast<size_t>(width_);
    uint8_t* const row = rows + offset;
    // Forcing the last column and row outside closes every outline inside the image.
    const int32_t binarised = y == height_ - 1 ? 0 : std::max(width_ - 1, 0);
    std::transform(source + offset, source + offset + binarised, row, Binarise);
    std::fill(row + binarised, row + width_, outside);
  }
}

bool PrepareInkEdges(const TrapParams& params, std::span<InkEdgeSet> inkEdgeSets, HostImage* image,
                     HostMemory* memory, int32_t width, int32_t height, int32_t trapWidth,
                     int32_t channelReadMode) {
  bool read = true;
  InkOutlineTracer tracer;
  const auto widthByte = static_cast<uint8_t>(trapWidth);
  // The count and the entries are host data; both are bounded before they index anything.
  const int32_t inkCount = std::clamp(params.inkCount, 0, kInkListSize);
  for (int32_t i = 0; i < inkCount; ++i) {
    const int32_t channel = params.inkList[i];
    if (channel < 0 || static_cast<size_t>(channel) >= inkEdgeSets.size()) continue;
    InkEdgeSet& set = inkEdgeSets[static_cast<size_t>(channel)];
    const size_t before = set.size();
    // A channel that cannot be traced simply has no outline; the others still get theirs.
    try {
      const int32_t result =
          tracer.TraceInkOutlines(image, memory, set, width, height, 0, channelReadMode, channel, nullptr);
      read = read && result != 4;
      if (result != 0) continue;
    } catch (const std::bad_alloc&) {
      continue;
    } catch (const std::length_error&) {
      continue;
    }
    for (size_t k = before; k < set.size(); ++k) {
      TrapSpec& trap = set[k]->trapSpec;
      trap.trapMode = 1;
      trap.trapDirection = 1;
      trap.trapWidth = widthByte;
    }
  }
  return read;
}

}  // namespace inktrap
