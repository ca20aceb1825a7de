#include "memory_raster.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "ink_color_converter.h"

namespace inktrap::host {

namespace {

constexpr uint8_t kPaper = 255;

bool Empty(const Rect& rect) {
  return rect.right <= rect.left || rect.bottom <= rect.top;
}

// In 64 bits: a rectangle's corners may lie anywhere in int32.
int64_t RectWidth(const Rect& rect) {
  return int64_t{rect.right} - rect.left;
}

const char* OpName(RasterOp op) {
  switch (op) {
    case RasterOp::kWidth:
      return "Width";
    case RasterOp::kHeight:
      return "Height";
    case RasterOp::kGetBounds:
      return "GetBounds";
    case RasterOp::kPrepare:
      return "Prepare";
    case RasterOp::kReadChannel:
      return "ReadChannel";
    case RasterOp::kWriteChannel:
      return "WriteChannel";
    case RasterOp::kReadMask:
      return "ReadMask";
    case RasterOp::kReadMarkers:
      return "ReadMarkers";
  }
  return "?";
}

// Visits the rows of `rect` that lie in a width × height raster, with the in-raster columns [x0, x1) and
// the offset of the row's first byte in the packed buffer. Columns outside are the caller's concern.
template <typename RowSpan>
void ForEachRowSpan(const Rect& rect, int32_t width, int32_t height, RowSpan rowSpan) {
  const int32_t x0 = std::clamp(rect.left, 0, width);
  const int32_t x1 = std::clamp(rect.right, 0, width);
  const int32_t y0 = std::clamp(rect.top, 0, height);
  const int32_t y1 = std::clamp(rect.bottom, 0, height);
  if (x1 <= x0) return;
  const int64_t stride = RectWidth(rect);
  for (int32_t y = y0; y < y1; ++y) {
    const int64_t rowStart = (int64_t{y} - rect.top) * stride;
    rowSpan(y, x0, x1, static_cast<size_t>(rowStart + (int64_t{x0} - rect.left)));
  }
}

}  // namespace

bool operator==(const RasterCall& x, const RasterCall& y) {
  return x.op == y.op && x.channel == y.channel && x.rect.left == y.rect.left && x.rect.top == y.rect.top &&
         x.rect.right == y.rect.right && x.rect.bottom == y.rect.bottom && x.mode == y.mode && x.a == y.a &&
         x.b == y.b && x.result == y.result;
}

std::string ToString(const RasterCall& call) {
  std::ostringstream out;
  const Rect& r = call.rect;
  out << OpName(call.op) << "(";
  switch (call.op) {
    case RasterOp::kWidth:
    case RasterOp::kHeight:
      break;
    case RasterOp::kPrepare:
      out << call.a << ", " << call.b;
      break;
    case RasterOp::kReadChannel:
    case RasterOp::kWriteChannel:
      out << "channel " << call.channel << ", ";
      [[fallthrough]];
    case RasterOp::kGetBounds:
    case RasterOp::kReadMask:
    case RasterOp::kReadMarkers:
      out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
      if (call.op == RasterOp::kReadChannel || call.op == RasterOp::kReadMarkers)
        out << ", mode " << call.mode;
      break;
  }
  out << ")";
  if (call.op == RasterOp::kReadChannel || call.op == RasterOp::kWriteChannel)
    out << " -> " << (call.result ? "true" : "false");
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const RasterCall& call) {
  return out << ToString(call);
}

MemoryRaster::MemoryRaster(int32_t width, int32_t height, int32_t channelCount)
    : width_(width), height_(height) {
  if (width < 0 || height < 0 || channelCount < 0)
    throw std::invalid_argument("raster size and channel count must not be negative");
  size_t pixels = 0;
  if (__builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &pixels) ||
      pixels > static_cast<size_t>(PTRDIFF_MAX))
    throw std::length_error("raster planes cannot be addressed");
  channels_.assign(static_cast<size_t>(channelCount), std::vector<uint8_t>(pixels, kPaper));
  mask_.assign(pixels, 0);
  markers_.assign(pixels, 0);
}

uint8_t MemoryRaster::Lightness(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  const InkRgb rgb = InkColorConverter::InkToRgb(c, m, y, k);
  return static_cast<uint8_t>((299 * rgb.red + 587 * rgb.green + 114 * rgb.blue + 500) / 1000);
}

int32_t MemoryRaster::Width() {
  Log({.op = RasterOp::kWidth});
  return width_;
}

int32_t MemoryRaster::Height() {
  Log({.op = RasterOp::kHeight});
  return height_;
}

void MemoryRaster::GetBounds(Rect* bounds) {
  Log({.op = RasterOp::kGetBounds, .rect = bounds_});
  if (bounds != nullptr) *bounds = bounds_;
}

void MemoryRaster::Prepare(int32_t a, int32_t b) {
  Log({.op = RasterOp::kPrepare, .a = a, .b = b});
}

bool MemoryRaster::ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) {
  const int64_t call = ++readCalls_;
  bool result = false;
  if (rect != nullptr && buffer != nullptr && !Empty(*rect)) {
    const bool injected = failingReadChannels_.contains(channel) || call == failingReadCall_;
    if (injected && poison_.has_value()) {
      std::memset(buffer, *poison_,
                  static_cast<size_t>(RectWidth(*rect) * (int64_t{rect->bottom} - rect->top)));
    } else {
      PackChannel(channel, *rect, buffer);
    }
    result = (KnownChannel(channel) || LightnessChannel(channel)) && Inside(*rect) && !injected;
  }
  Log({.op = RasterOp::kReadChannel,
       .channel = channel,
       .rect = rect != nullptr ? *rect : Rect{},
       .mode = mode,
       .result = result});
  return result;
}

bool MemoryRaster::WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) {
  const int64_t call = ++writeCalls_;
  bool result = false;
  if (rect != nullptr && buffer != nullptr && !Empty(*rect) && KnownChannel(channel) &&
      !failingWriteChannels_.contains(channel) && call != failingWriteCall_) {
    std::vector<uint8_t>& plane = channels_[static_cast<size_t>(channel)];
    ForEachRowSpan(*rect, width_, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t offset) {
      std::memcpy(plane.data() + Index(x0, y), buffer + offset, static_cast<size_t>(x1 - x0));
    });
    result = Inside(*rect);
  }
  Log({.op = RasterOp::kWriteChannel,
       .channel = channel,
       .rect = rect != nullptr ? *rect : Rect{},
       .result = result});
  return result;
}

void MemoryRaster::ReadMask(uint8_t* buffer, const Rect* rect) {
  if (rect != nullptr && buffer != nullptr && !Empty(*rect)) PackPlane(mask_, 0, *rect, buffer);
  Log({.op = RasterOp::kReadMask, .rect = rect != nullptr ? *rect : Rect{}});
}

void MemoryRaster::ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) {
  if (rect != nullptr && buffer != nullptr && !Empty(*rect)) PackPlane(markers_, 0, *rect, buffer);
  Log({.op = RasterOp::kReadMarkers, .rect = rect != nullptr ? *rect : Rect{}, .mode = mode});
}

std::span<uint8_t> MemoryRaster::Plane(int32_t channel) {
  if (!KnownChannel(channel)) throw std::out_of_range("no such channel");
  return channels_[static_cast<size_t>(channel)];
}

std::span<const uint8_t> MemoryRaster::Plane(int32_t channel) const {
  if (!KnownChannel(channel)) throw std::out_of_range("no such channel");
  return channels_[static_cast<size_t>(channel)];
}

void MemoryRaster::SetPlane(int32_t channel, std::span<const uint8_t> pixels) {
  std::span<uint8_t> plane = Plane(channel);
  if (pixels.size() != plane.size()) throw std::invalid_argument("plane size does not match the raster");
  std::copy(pixels.begin(), pixels.end(), plane.begin());
}

uint8_t MemoryRaster::Pixel(int32_t channel, int32_t x, int32_t y) const {
  return Plane(channel)[CheckedIndex(x, y)];
}

void MemoryRaster::SetPixel(int32_t channel, int32_t x, int32_t y, uint8_t value) {
  Plane(channel)[CheckedIndex(x, y)] = value;
}

uint8_t MemoryRaster::MaskPixel(int32_t x, int32_t y) const {
  return mask_[CheckedIndex(x, y)];
}
void MemoryRaster::SetMaskPixel(int32_t x, int32_t y, uint8_t value) {
  mask_[CheckedIndex(x, y)] = value;
}
uint8_t MemoryRaster::MarkerPixel(int32_t x, int32_t y) const {
  return markers_[CheckedIndex(x, y)];
}
void MemoryRaster::SetMarkerPixel(int32_t x, int32_t y, uint8_t value) {
  markers_[CheckedIndex(x, y)] = value;
}

void MemoryRaster::Fill(int32_t channel, const Rect& rect, uint8_t value) {
  if (!KnownChannel(channel)) throw std::out_of_range("no such channel");
  FillPlane(channels_[static_cast<size_t>(channel)], rect, value);
}

void MemoryRaster::FillMask(const Rect& rect, uint8_t value) {
  FillPlane(mask_, rect, value);
}
void MemoryRaster::FillMarkers(const Rect& rect, uint8_t value) {
  FillPlane(markers_, rect, value);
}

std::vector<uint8_t> MemoryRaster::Copy(int32_t channel, const Rect& rect) const {
  if (Empty(rect)) return {};
  std::vector<uint8_t> pixels(static_cast<size_t>(RectWidth(rect) * (int64_t{rect.bottom} - rect.top)));
  PackChannel(channel, rect, pixels.data());
  return pixels;
}

std::vector<RasterCall> MemoryRaster::CallsOf(RasterOp op) const {
  std::vector<RasterCall> selected;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(selected),
               [op](const RasterCall& call) { return call.op == op; });
  return selected;
}

int64_t MemoryRaster::CountOf(RasterOp op) const {
  return std::count_if(calls_.begin(), calls_.end(), [op](const RasterCall& call) { return call.op == op; });
}

void MemoryRaster::ClearFaults() {
  failingReadChannels_.clear();
  failingWriteChannels_.clear();
  failingReadCall_ = 0;
  failingWriteCall_ = 0;
  poison_.reset();
}

bool MemoryRaster::Inside(const Rect& rect) const {
  return !Empty(rect) && rect.left >= 0 && rect.top >= 0 && rect.right <= width_ && rect.bottom <= height_;
}

size_t MemoryRaster::Index(int32_t x, int32_t y) const {
  return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
}

size_t MemoryRaster::CheckedIndex(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the raster");
  return Index(x, y);
}

void MemoryRaster::PackChannel(int32_t channel, const Rect& rect, uint8_t* buffer) const {
  if (KnownChannel(channel)) return PackPlane(channels_[static_cast<size_t>(channel)], kPaper, rect, buffer);
  const size_t bytes = static_cast<size_t>(RectWidth(rect) * (int64_t{rect.bottom} - rect.top));
  std::memset(buffer, kPaper, bytes);
  if (!LightnessChannel(channel)) return;
  const uint8_t* cyan = channels_[0].data();
  const uint8_t* magenta = channels_[1].data();
  const uint8_t* yellow = channels_[2].data();
  const uint8_t* black = channels_[3].data();
  ForEachRowSpan(rect, width_, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t offset) {
    uint8_t* out = buffer + offset;
    for (size_t i = Index(x0, y), end = Index(x1, y); i < end; ++i)
      *out++ = Lightness(cyan[i], magenta[i], yellow[i], black[i]);
  });
}

void MemoryRaster::PackPlane(const std::vector<uint8_t>& plane, uint8_t outside, const Rect& rect,
                             uint8_t* buffer) const {
  // Outside pixels are the exception; only then is the whole buffer preset.
  if (!Inside(rect))
    std::memset(buffer, outside, static_cast<size_t>(RectWidth(rect) * (int64_t{rect.bottom} - rect.top)));
  ForEachRowSpan(rect, width_, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t offset) {
    std::memcpy(buffer + offset, plane.data() + Index(x0, y), static_cast<size_t>(x1 - x0));
  });
}

void MemoryRaster::FillPlane(std::vector<uint8_t>& plane, const Rect& rect, uint8_t value) {
  if (Empty(rect)) return;
  ForEachRowSpan(rect, width_, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t) {
    std::memset(plane.data() + Index(x0, y), value, static_cast<size_t>(x1 - x0));
  });
}

void MemoryRaster::Log(const RasterCall& call) {
  if (logging_) calls_.push_back(call);
}

}  // namespace inktrap::host
