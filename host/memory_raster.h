// A HostImage held wholly in memory, for tests, the command-line tool and the benchmarks. It keeps a log
// of the library's calls and can be told to fail chosen reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap::host {

enum class RasterOp : uint8_t {
  kWidth,
  kHeight,
  kGetBounds,
  kPrepare,
  kReadChannel,
  kWriteChannel,
  kReadMask,
  kReadMarkers,
};

// One call as the library made it. Fields an operation does not take stay 0 (result: true).
struct RasterCall {
  RasterOp op;
  int32_t channel = 0;  // kReadChannel, kWriteChannel
  Rect rect{};          // kGetBounds (what was answered), reads and writes; {0,0,0,0} for a null rect
  int32_t mode = 0;     // kReadChannel, kReadMarkers
  int32_t a = 0;        // kPrepare
  int32_t b = 0;        // kPrepare
  bool result = true;   // kReadChannel, kWriteChannel
  friend bool operator==(const RasterCall& x, const RasterCall& y);
};

std::string ToString(const RasterCall& call);
std::ostream& operator<<(std::ostream& out, const RasterCall& call);

// Planes are width × height bytes, rows packed. Channels 0..3 are C, M, Y, K and higher ones spot inks,
// all 0 = full ink, 255 = no ink. The mask counts 128 and above as selected; markers above 20 as marked.
//
// Rectangle rules shared by ReadChannel, WriteChannel, ReadMask and ReadMarkers: the buffer holds the
// rectangle's rows packed at its width, first row first. A rectangle that is empty or inverted touches
// nothing; otherwise the part inside the raster is read or written, and reads give 255 (channels) or 0
// (mask, markers) for pixels outside it. ReadChannel and WriteChannel answer true only for a known
// channel and a rectangle wholly inside the raster.
//
// Reading channel -1 on a raster of at least four channels gives the lightness of the process inks,
// Lightness() per pixel; it cannot be written.
class MemoryRaster final : public HostImage {
 public:
  // Channels start as paper (255), mask and markers as 0. Throws std::invalid_argument for a negative
  // size or channel count and std::length_error when the planes cannot be addressed.
  MemoryRaster(int32_t width, int32_t height, int32_t channelCount);

  // Rec. 601 luma of the colour converter's ink model (InkColorConverter::InkToRgb), so that it orders
  // colours as the eye does rather than by HSV value, which rates pure cyan as light as paper:
  // round((299·r + 587·g + 114·b) / 1000). Paper is 255, full black 0.
  static uint8_t Lightness(uint8_t c, uint8_t m, uint8_t y, uint8_t k);

  // HostImage
  int32_t Width() override;
  int32_t Height() override;
  void GetBounds(Rect* bounds) override;
  void Prepare(int32_t a, int32_t b) override;
  bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) override;
  bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override;
  void ReadMask(uint8_t* buffer, const Rect* rect) override;
  void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) override;

  // Set-up and inspection; none of these is logged. Pixel accessors throw std::out_of_range for a pixel
  // or channel outside the raster; fills are clipped to it.
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t ChannelCount() const { return static_cast<int32_t>(channels_.size()); }
  void SetBounds(const Rect& bounds) { bounds_ = bounds; }
  const Rect& Bounds() const { return bounds_; }

  std::span<uint8_t> Plane(int32_t channel);
  std::span<const uint8_t> Plane(int32_t channel) const;
  std::span<uint8_t> MaskPlane() { return mask_; }
  std::span<const uint8_t> MaskPlane() const { return mask_; }
  std::span<uint8_t> MarkerPlane() { return markers_; }
  std::span<const uint8_t> MarkerPlane() const { return markers_; }
  // Throws std::invalid_argument unless `pixels` holds exactly width × height bytes.
  void SetPlane(int32_t channel, std::span<const uint8_t> pixels);

  uint8_t Pixel(int32_t channel, int32_t x, int32_t y) const;
  void SetPixel(int32_t channel, int32_t x, int32_t y, uint8_t value);
  uint8_t MaskPixel(int32_t x, int32_t y) const;
  void SetMaskPixel(int32_t x, int32_t y, uint8_t value);
  uint8_t MarkerPixel(int32_t x, int32_t y) const;
  void SetMarkerPixel(int32_t x, int32_t y, uint8_t value);

  void Fill(int32_t channel, const Rect& rect, uint8_t value);
  void FillMask(const Rect& rect, uint8_t value);
  void FillMarkers(const Rect& rect, uint8_t value);

  // The channel inside `rect`, packed as ReadChannel packs it (channel -1 included), without logging or
  // faults; empty for an empty or inverted rectangle.
  std::vector<uint8_t> Copy(int32_t channel, const Rect& rect) const;

  // Call log, in call order.
  const std::vector<RasterCall>& Calls() const { return calls_; }
  std::vector<RasterCall> CallsOf(RasterOp op) const;
  int64_t CountOf(RasterOp op) const;
  void ClearCalls() { calls_.clear(); }
  // Benchmarks turn the log off so that it does not grow with the work.
  void SetLogging(bool on) { logging_ = on; }

  // Fault injection. A failed read answers false and, by default, still fills the buffer as usual; after
  // PoisonFailedReads it fills the buffer with `poison` instead, as a host that gives up before it reads
  // leaves whatever the buffer held, so that a caller using what a failed read delivered shows. A failed
  // write stores nothing. Calls are numbered from 1 per operation over the raster's life; k <= 0 clears.
  void FailReadsOfChannel(int32_t channel) { failingReadChannels_.insert(channel); }
  void FailWritesOfChannel(int32_t channel) { failingWriteChannels_.insert(channel); }
  void FailReadChannelCall(int64_t k) { failingReadCall_ = k; }
  void FailWriteChannelCall(int64_t k) { failingWriteCall_ = k; }
  void PoisonFailedReads(uint8_t poison) { poison_ = poison; }
  // Clears the failures and the poison.
  void ClearFaults();

 private:
  bool KnownChannel(int32_t channel) const { return channel >= 0 && channel < ChannelCount(); }
  bool LightnessChannel(int32_t channel) const { return channel == -1 && ChannelCount() >= 4; }
  bool Inside(const Rect& rect) const;
  size_t Index(int32_t x, int32_t y) const;
  size_t CheckedIndex(int32_t x, int32_t y) const;
  // Packs `rect` of a channel (-1 for lightness, any other unknown channel reads as paper).
  void PackChannel(int32_t channel, const Rect& rect, uint8_t* buffer) const;
  void PackPlane(const std::vector<uint8_t>& plane, uint8_t outside, const Rect& rect, uint8_t* buffer) const;
  void FillPlane(std::vector<uint8_t>& plane, const Rect& rect, uint8_t value);
  void Log(const RasterCall& call);

  int32_t width_;
  int32_t height_;
  Rect bounds_{0, 0, 0, 0};
  std::vector<std::vector<uint8_t>> channels_;
  std::vector<uint8_t> mask_;
  std::vector<uint8_t> markers_;

  std::vector<RasterCall> calls_;
  bool logging_ = true;
  int64_t readCalls_ = 0;
  int64_t writeCalls_ = 0;
  std::set<int32_t> failingReadChannels_;
  std::set<int32_t> failingWriteChannels_;
  int64_t failingReadCall_ = 0;
  int64_t failingWriteCall_ = 0;
  std::optional<uint8_t> poison_;
};

}  // namespace inktrap::host
