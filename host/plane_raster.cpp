/*
 * Serves rectangles of borrowed ink planes in the library's byte convention. Channel reads go
 * through Pack, which picks a stored plane, computed lightness or plain paper; the mask and
 * markers go straight to PackPlane. ForEachRowSpan clips the rectangle to the raster and says
 * where each row sits in the packed buffer, while Index finds the same row in the plane. Copying
 * and answering are separate steps, so a rectangle partly outside is still transferred although
 * the call answers false.
 */
#include "plane_raster.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "ink_color_converter.h"
#include "raster_rect.h"

namespace inktrap::host {

namespace {

constexpr uint8_t kPaper = 255;

// One row between a plane and a packed buffer, in either direction; XOR is its own inverse.
void CopyRow(uint8_t* to, const uint8_t* from, size_t count, uint8_t flip) {
  if (flip == 0) {
    std::memcpy(to, from, count);
    return;
  }
  for (size_t i = 0; i < count; ++i)
    to[i] = from[i] ^ flip;
}

}  // namespace

PlaneRaster::PlaneRaster(int32_t width, int32_t height, std::vector<uint8_t*> channels,
                         InkConvention convention)
    : width_(width),
      height_(height),
      channels_(std::move(channels)),
      flip_(convention == InkConvention::kInkAmount ? 0xFF : 0) {
  if (width < 0 || height < 0) throw std::invalid_argument("raster size must not be negative");
  // A raster without pixels may hold null planes, since data() of an empty vector may be null and
  // no byte is ever reached.
  if (width > 0 && height > 0)
    for (const uint8_t* plane : channels_)
      if (plane == nullptr) throw std::invalid_argument("a raster plane is null");
}

uint8_t PlaneRaster::Lightness(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  const InkRgb rgb = InkColorConverter::InkToRgb(c, m, y, k);
  // The weights add up to 1000, so the result stays within a byte; adding 500 rounds to nearest.
  // RGB 0, 255, 255 gives (149685 + 29070 + 500) / 1000 = 179.
  return static_cast<uint8_t>((299 * rgb.red + 587 * rgb.green + 114 * rgb.blue + 500) / 1000);
}

void PlaneRaster::GetBounds(Rect* bounds) {
  if (bounds != nullptr) *bounds = bounds_;
}

bool PlaneRaster::ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t) {
  if (rect == nullptr || buffer == nullptr || IsEmpty(*rect)) return false;
  // Packing comes before the answer, so the buffer is filled with paper even for an unknown
  // channel.
  Pack(channel, *rect, buffer);
  return (KnownChannel(channel) || LightnessChannel(channel)) && Inside(*rect);
}

bool PlaneRaster::WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) {
  // The channel test must precede the indexing below: cast to size_t, -1 would become a huge
  // index.
  if (rect == nullptr || buffer == nullptr || IsEmpty(*rect) || !KnownChannel(channel)) return false;
  uint8_t* plane = channels_[static_cast<size_t>(channel)];
  // The offset skips buffer bytes that fall outside the raster. With rect {-2, 0, 3, 2}, row 1
  // starts at 1 * 5 + 2 = 7 and three bytes go to columns 0 to 2.
  ForEachRowSpan(*rect, width_, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t offset) {
    CopyRow(plane + Index(x0, y), buffer + offset, static_cast<size_t>(x1 - x0), flip_);
  });
  return Inside(*rect);
}

void PlaneRaster::ReadMask(uint8_t* buffer, const Rect* rect) {
  // Mask bytes are not ink, so they are never flipped, whatever the convention.
  if (rect != nullptr && buffer != nullptr && !IsEmpty(*rect)) PackPlane(mask_, 0, 0, *rect, buffer);
}

void PlaneRaster::ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t) {
  if (rect != nullptr && buffer != nullptr && !IsEmpty(*rect)) PackPlane(markers_, 0, 0, *rect, buffer);
}

void PlaneRaster::Pack(int32_t channel, const Rect& rect, uint8_t* buffer) const {
  if (KnownChannel(channel))
    return PackPlane(channels_[static_cast<size_t>(channel)], kPaper, flip_, rect, buffer);
  // This preset is the whole answer for an unknown channel, and the border around the clipped rows
  // for lightness.
  std::memset(buffer, kPaper, RectArea(rect));
  if (!LightnessChannel(channel)) return;
  const uint8_t* cyan = channels_[0];
  const uint8_t* magenta = channels_[1];
  const uint8_t* yellow = channels_[2];
  const uint8_t* black = channels_[3];
  const uint8_t flip = flip_;
  ForEachRowSpan(rect, width_, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t offset) {
    uint8_t* out = buffer + offset;
    // One index serves all four planes because they share a size. When x1 equals the width, end is
    // the start of the next row, which is not read.
    for (size_t i = Index(x0, y), end = Index(x1, y); i < end; ++i)
      *out++ = Lightness(cyan[i] ^ flip, magenta[i] ^ flip, yellow[i] ^ flip, black[i] ^ flip);
  });
}

bool PlaneRaster::Inside(const Rect& rect) const {
  return !IsEmpty(rect) && rect.left >= 0 && rect.top >= 0 && rect.right <= width_ && rect.bottom <= height_;
}

size_t PlaneRaster::Index(int32_t x, int32_t y) const {
  // Both factors are widened before multiplying, as a large raster's pixel count can exceed int32.
  // Coordinates must not be negative; callers pass clipped ones.
  return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
}

void PlaneRaster::PackPlane(const uint8_t* plane, uint8_t outside, uint8_t flip, const Rect& rect,
                            uint8_t* buffer) const {
  // Outside pixels are the exception; only then is the whole buffer preset.
  if (plane == nullptr || !Inside(rect)) std::memset(buffer, outside, RectArea(rect));
  if (plane == nullptr) return;
  ForEachRowSpan(rect, width_, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t offset) {
    CopyRow(buffer + offset, plane + Index(x0, y), static_cast<size_t>(x1 - x0), flip);
  });
}

std::vector<uint8_t*> PlanePointers(std::vector<std::vector<uint8_t>>& planes) {
  std::vector<uint8_t*> pointers;
  pointers.reserve(planes.size());
  // Order matters, as a pointer's position becomes its channel number. Resizing a plane later can
  // leave its pointer dangling.
  for (std::vector<uint8_t>& plane : planes)
    pointers.push_back(plane.data());
  return pointers;
}

}  // namespace inktrap::host
