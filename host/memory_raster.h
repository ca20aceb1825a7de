// A HostImage held wholly in memory, for tests and the benchmarks: a PlaneRaster over planes of its own
// that keeps a log of the library's calls and can be told to fail chosen reads and writes.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "inktrap/inktrap.h"
#include "plane_raster.h"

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

// Planes are width × height bytes, rows packed, in the library's convention: 0 = full ink, 255 = no ink.
// The mask counts 128 and above as selected; markers above 20 as marked. Reads and writes follow
// PlaneRaster's rules, channel -1 included.
class MemoryRaster final : public HostImage {
 public:
  // Channels start as paper (255), mask and markers as 0. Throws std::invalid_argument for a negative
  // size or channel count and std::length_error when the planes cannot be addressed.
  MemoryRaster(int32_t width, int32_t height, int32_t channelCount);
  // A copy has planes, log and faults of its own.
  MemoryRaster(const MemoryRaster& other);
  MemoryRaster& operator=(const MemoryRaster& other);
  // Moving hands the planes' buffers over as they are, so the view moves with them.
  MemoryRaster(MemoryRaster&&) noexcept = default;
  MemoryRaster& operator=(MemoryRaster&&) noexcept = default;
  ~MemoryRaster() = default;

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
  void SetBounds(const Rect& bounds) { view_.SetBounds(bounds); }
  const Rect& Bounds() const { return view_.Bounds(); }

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
  const std::vector<RasterCall>& Calls() const { return probe_.calls; }
  std::vector<RasterCall> CallsOf(RasterOp op) const;
  int64_t CountOf(RasterOp op) const;
  void ClearCalls() { probe_.calls.clear(); }
  // Benchmarks turn the log off so that it does not grow with the work.
  void SetLogging(bool on) { probe_.logging = on; }

  // Fault injection. A failed read answers false and, by default, still fills the buffer as usual; after
  // PoisonFailedReads it fills the buffer with `poison` instead, as a host that gives up before it reads
  // leaves whatever the buffer held, so that a caller using what a failed read delivered shows. A failed
  // write stores nothing. Calls are numbered from 1 per operation over the raster's life; k <= 0 clears.
  void FailReadsOfChannel(int32_t channel) { probe_.failingReadChannels.insert(channel); }
  void FailWritesOfChannel(int32_t channel) { probe_.failingWriteChannels.insert(channel); }
  void FailReadChannelCall(int64_t k) { probe_.failingReadCall = k; }
  void FailWriteChannelCall(int64_t k) { probe_.failingWriteCall = k; }
  void PoisonFailedReads(uint8_t poison) { probe_.poison = poison; }
  // Clears the failures and the poison.
  void ClearFaults();

 private:
  // What the tests look at and steer.
  struct Probe {
    std::vector<RasterCall> calls;
    bool logging = true;
    int64_t readCalls = 0;
    int64_t writeCalls = 0;
    std::set<int32_t> failingReadChannels;
    std::set<int32_t> failingWriteChannels;
    int64_t failingReadCall = 0;
    int64_t failingWriteCall = 0;
    std::optional<uint8_t> poison;
  };

  bool KnownChannel(int32_t channel) const { return channel >= 0 && channel < ChannelCount(); }
  size_t CheckedIndex(int32_t x, int32_t y) const;
  // A view of this object's planes with `bounds`.
  PlaneRaster View(const Rect& bounds);
  void FillPlane(std::vector<uint8_t>& plane, const Rect& rect, uint8_t value);
  void Log(const RasterCall& call);

  int32_t width_;
  int32_t height_;
  std::vector<std::vector<uint8_t>> channels_;
  std::vector<uint8_t> mask_;
  std::vector<uint8_t> markers_;
  PlaneRaster view_;
  Probe probe_;
};

}  // namespace inktrap::host
