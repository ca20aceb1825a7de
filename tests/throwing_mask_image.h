// A host whose mask read throws, for tests that check the library turns a host's exception into a
// result and leaves nothing behind. Everything else is the wrapped reference raster's.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "inktrap/inktrap.h"
#include "memory_raster.h"

namespace inktrap {

// MemoryRaster is final, so the fault is injected by wrapping it rather than deriving from it.
class ThrowingMaskImage final : public HostImage {
 public:
  explicit ThrowingMaskImage(host::MemoryRaster& inner) : inner_(inner) {}
  int32_t Width() override { return inner_.Width(); }
  int32_t Height() override { return inner_.Height(); }
  void GetBounds(Rect* bounds) override { inner_.GetBounds(bounds); }
  void Prepare(int32_t a, int32_t b) override { inner_.Prepare(a, b); }
  bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) override {
    return inner_.ReadChannel(buffer, channel, rect, mode);
  }
  bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override {
    return inner_.WriteChannel(buffer, channel, rect);
  }
  // Passes the read on before throwing, so that the raster's call log shows which rectangle was asked for.
  void ReadMask(uint8_t* buffer, const Rect* rect) override {
    inner_.ReadMask(buffer, rect);
    throw std::runtime_error("mask unavailable");
  }
  void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) override {
    inner_.ReadMarkers(buffer, rect, mode);
  }

 private:
  host::MemoryRaster& inner_;
};

}  // namespace inktrap
