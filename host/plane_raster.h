// The HostImage a production host lends: planes that stay the host's, read and written in place, with no
// call log and no faults.
#pragma once

#include <cstdint>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap::host {

// How the host's planes store ink.
enum class InkConvention : uint8_t {
  // 0 is full ink and 255 no ink, as the library works: reads and writes are plain copies.
  kLibrary,
  // 0 is no ink and 255 full ink, as TIFF stores CMYK and most imaging code holds it: every read and write
  // converts.
  kInkAmount,
};

// Each plane is width × height bytes, rows packed; channels 0..3 are C, M, Y, K and higher ones spot
// inks. The planes, mask and markers are borrowed and must outlive the raster; a null mask or marker
// plane reads as 0 (nothing selected, nothing marked).
//
// Rectangle rules shared by ReadChannel, WriteChannel, ReadMask and ReadMarkers: the buffer holds the
// rectangle's rows packed at its width, first row first. A rectangle that is empty or inverted touches
// nothing; otherwise the part inside the raster is read or written, and reads give paper (channels) or 0
// (mask, markers) for pixels outside it. ReadChannel and WriteChannel answer true only for a known
// channel and a rectangle wholly inside the raster.
//
// Reading channel -1 on a raster of at least four channels gives the lightness of the process inks,
// Lightness() per pixel; it cannot be written.
class PlaneRaster final : public HostImage {
 public:
  // Throws std::invalid_argument for a negative size, or a null plane in a raster of at least one pixel.
  PlaneRaster(int32_t width, int32_t height, std::vector<uint8_t*> channels,
              InkConvention convention = InkConvention::kLibrary);

  // Rec. 601 luma of the colour converter's ink model (InkColorConverter::InkToRgb), on bytes in the
  // library's convention, so that it orders colours as the eye does rather than by HSV value, which rates
  // pure cyan as light as paper: round((299·r + 587·g + 114·b) / 1000). Paper is 255, full black 0.
  static uint8_t Lightness(uint8_t c, uint8_t m, uint8_t y, uint8_t k);

  // HostImage
  int32_t Width() override { return width_; }
  int32_t Height() override { return height_; }
  void GetBounds(Rect* bounds) override;
  void Prepare(int32_t, int32_t) override {}
  bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) override;
  bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override;
  void ReadMask(uint8_t* buffer, const Rect* rect) override;
  void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) override;

  int32_t ChannelCount() const { return static_cast<int32_t>(channels_.size()); }
  // {l, t, l, t} (the default {0, 0, 0, 0}) lets AutoTrap take the whole raster.
  void SetBounds(const Rect& bounds) { bounds_ = bounds; }
  const Rect& Bounds() const { return bounds_; }
  void SetMask(const uint8_t* mask) { mask_ = mask; }
  void SetMarkers(const uint8_t* markers) { markers_ = markers; }

  // `rect` of a channel packed into `buffer` in the library's convention, as ReadChannel packs it: -1 for
  // lightness, any other unknown channel as paper. `rect` must not be empty.
  void Pack(int32_t channel, const Rect& rect, uint8_t* buffer) const;

 private:
  bool KnownChannel(int32_t channel) const { return channel >= 0 && channel < ChannelCount(); }
  bool LightnessChannel(int32_t channel) const { return channel == -1 && ChannelCount() >= 4; }
  bool Inside(const Rect& rect) const;
  size_t Index(int32_t x, int32_t y) const;
  // Packs `rect` of `plane` (null reads as `outside`), each stored byte XOR `flip`.
  void PackPlane(const uint8_t* plane, uint8_t outside, uint8_t flip, const Rect& rect,
                 uint8_t* buffer) const;

  int32_t width_;
  int32_t height_;
  std::vector<uint8_t*> channels_;
  // XOR with a stored ink byte gives the library's byte and back: 0xFF turns ink amounts around.
  uint8_t flip_;
  const uint8_t* mask_ = nullptr;
  const uint8_t* markers_ = nullptr;
  Rect bounds_{0, 0, 0, 0};
};

// The planes' addresses, for a raster over planes a host keeps in vectors.
std::vector<uint8_t*> PlanePointers(std::vector<std::vector<uint8_t>>& planes);

}  // namespace inktrap::host
