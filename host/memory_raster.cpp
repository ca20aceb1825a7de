/*
 * Answers image calls from byte vectors held in memory and records them, so that a test can
 * compare what was asked with what the planes hold. Reads and writes pass through a view that
 * keeps raw pointers into those vectors, while the set-up accessors touch the same bytes directly,
 * so a change made on one side shows on the other. The vectors must therefore keep their buffers
 * once the view is built, or the view has to be built again. The probe holds the log, the call
 * counters and the chosen failures, which are consulted before a channel read or write reports its
 * result.
 */
#include "memory_raster.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "raster_rect.h"

namespace inktrap::host {

namespace {

constexpr uint8_t kPaper = 255;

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
  // Reached only for a value outside the enumerators; with no default case above, a compiler can
  // warn when a new operation lacks a name.
  return "?";
}

}  // namespace

// Compares every field, including those an operation does not take, so an expected call must leave
// those at their defaults to match a logged one.
bool operator==(const RasterCall& x, const RasterCall& y) {
  return x.op == y.op && x.channel == y.channel && x.rect.left == y.rect.left && x.rect.top == y.rect.top &&
         x.rect.right == y.rect.right && x.rect.bottom == y.rect.bottom && x.mode == y.mode && x.a == y.a &&
         x.b == y.b && x.result == y.result;
}

// A read of channel 2 prints as "ReadChannel(channel 2, {0, 0, 8, 4}, mode 1) -> true", a width
// query as "Width()".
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

// The view starts without planes because the vectors are still empty at that point; the body
// replaces it once they have their size.
MemoryRaster::MemoryRaster(int32_t width, int32_t height, int32_t channelCount)
    : width_(width), height_(height), view_(0, 0, {}) {
  if (width < 0 || height < 0 || channelCount < 0)
    throw std::invalid_argument("raster size and channel count must not be negative");
  size_t pixels = 0;
  // The negative check has to come first, since the cast would turn -1 into a huge size. With a
  // 32-bit size_t, 65536 × 65536 would wrap to 0 and give empty planes for a large raster; the
  // overflow test catches that.
  if (__builtin_mul_overflow(static_cast<size_t>(width), static_cast<size_t>(height), &pixels) ||
      pixels > static_cast<size_t>(PTRDIFF_MAX))
    throw std::length_error("raster planes cannot be addressed");
  channels_.assign(static_cast<size_t>(channelCount), std::vector<uint8_t>(pixels, kPaper));
  mask_.assign(pixels, 0);
  markers_.assign(pixels, 0);
  // Must follow the three assignments, whose buffers it points into. The bounds stay {0, 0, 0, 0}
  // until SetBounds.
  view_ = View({0, 0, 0, 0});
}

// The view is built anew, as a copied one would still point into the other raster's planes. This
// relies on the vectors being declared, and so initialised, before view_.
MemoryRaster::MemoryRaster(const MemoryRaster& other)
    : width_(other.width_),
      height_(other.height_),
      channels_(other.channels_),
      mask_(other.mask_),
      markers_(other.markers_),
      view_(View(other.Bounds())),
      probe_(other.probe_) {}

// Copies into a temporary and moves that in, so a copy that runs out of memory leaves this raster
// as it was.
MemoryRaster& MemoryRaster::operator=(const MemoryRaster& other) {
  if (this != &other) *this = MemoryRaster(other);
  return *this;
}

// Reads the size and the three sets of planes, so a constructor may call it only after those are
// set.
PlaneRaster MemoryRaster::View(const Rect& bounds) {
  PlaneRaster view(width_, height_, PlanePointers(channels_));
  view.SetMask(mask_.data());
  view.SetMarkers(markers_.data());
  view.SetBounds(bounds);
  return view;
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
  Log({.op = RasterOp::kGetBounds, .rect = Bounds()});
  view_.GetBounds(bounds);
}

void MemoryRaster::Prepare(int32_t a, int32_t b) {
  Log({.op = RasterOp::kPrepare, .a = a, .b = b});
}

// The counter advances on failed reads and with logging off too. Its first value is 1, so a
// failingReadCall of 0 or below matches no call.
bool MemoryRaster::ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) {
  const int64_t call = ++probe_.readCalls;
  const bool injected = probe_.failingReadChannels.contains(channel) || call == probe_.failingReadCall;
  bool result = false;
  // Poison covers the whole rectangle, one byte per pixel, and needs a buffer and a non-empty
  // rectangle. Otherwise the view is asked first and the injected failure applied afterwards;
  // testing the failure first would leave the buffer unfilled.
  if (injected && probe_.poison && buffer != nullptr && rect != nullptr && !IsEmpty(*rect))
    std::memset(buffer, *probe_.poison, RectArea(*rect));
  else
    result = view_.ReadChannel(buffer, channel, rect, mode) && !injected;
  Log({.op = RasterOp::kReadChannel,
       .channel = channel,
       .rect = rect != nullptr ? *rect : Rect{},
       .mode = mode,
       .result = result});
  return result;
}

// Here the failure is tested before the view is called, the reverse of ReadChannel, so that a
// failed write does not reach the plane.
bool MemoryRaster::WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) {
  const int64_t call = ++probe_.writeCalls;
  const bool failed = probe_.failingWriteChannels.contains(channel) || call == probe_.failingWriteCall;
  const bool result = !failed && view_.WriteChannel(buffer, channel, rect);
  Log({.op = RasterOp::kWriteChannel,
       .channel = channel,
       .rect = rect != nullptr ? *rect : Rect{},
       .result = result});
  return result;
}

void MemoryRaster::ReadMask(uint8_t* buffer, const Rect* rect) {
  view_.ReadMask(buffer, rect);
  Log({.op = RasterOp::kReadMask, .rect = rect != nullptr ? *rect : Rect{}});
}

void MemoryRaster::ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) {
  view_.ReadMarkers(buffer, rect, mode);
  Log({.op = RasterOp::kReadMarkers, .rect = rect != nullptr ? *rect : Rect{}, .mode = mode});
}

// Unlike ReadChannel, this refuses channel -1: it hands out stored bytes, and no vector stands
// behind that number.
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

// Goes straight to the view, so the read counter does not move and a failure set for the k-th read
// still hits the same call.
std::vector<uint8_t> MemoryRaster::Copy(int32_t channel, const Rect& rect) const {
  if (IsEmpty(rect)) return {};
  std::vector<uint8_t> pixels(RectArea(rect));
  view_.Pack(channel, rect, pixels.data());
  return pixels;
}

std::vector<RasterCall> MemoryRaster::CallsOf(RasterOp op) const {
  std::vector<RasterCall> selected;
  std::copy_if(probe_.calls.begin(), probe_.calls.end(), std::back_inserter(selected),
               [op](const RasterCall& call) { return call.op == op; });
  return selected;
}

// Counts log entries, not calls made: after ClearCalls or with logging off it is lower than the
// probe's own counters.
int64_t MemoryRaster::CountOf(RasterOp op) const {
  return std::count_if(probe_.calls.begin(), probe_.calls.end(),
                       [op](const RasterCall& call) { return call.op == op; });
}

// The call counters run on: after five reads, the next one is still number 6 for
// FailReadChannelCall.
void MemoryRaster::ClearFaults() {
  probe_.failingReadChannels.clear();
  probe_.failingWriteChannels.clear();
  probe_.failingReadCall = 0;
  probe_.failingWriteCall = 0;
  probe_.poison.reset();
}

// In a raster 10 wide, pixel (3, 2) is at 2 × 10 + 3 = 23. Widening before the multiplication
// keeps large rasters from overflowing 32 bits.
size_t MemoryRaster::CheckedIndex(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) throw std::out_of_range("pixel outside the raster");
  return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
}

// Each span runs from x0 up to but not including x1: in a raster 10 wide, columns 8 to 10 of row 2
// set bytes 28 and 29.
void MemoryRaster::FillPlane(std::vector<uint8_t>& plane, const Rect& rect, uint8_t value) {
  if (IsEmpty(rect)) return;
  ForEachRowSpan(rect, width_, height_, [&](int32_t y, int32_t x0, int32_t x1, size_t) {
    std::memset(plane.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x0),
                value, static_cast<size_t>(x1 - x0));
  });
}

// Turning logging off stops only the entries; counting and injected failures go on, as ReadChannel
// and WriteChannel handle them themselves.
void MemoryRaster::Log(const RasterCall& call) {
  if (probe_.logging) probe_.calls.push_back(call);
}

}  // namespace inktrap::host
