// The host one call lends the library: a PlaneRaster over the caller's arrays, memory from the heap,
// Ctrl-C as the cancellation answer, and the colour converter the tool would choose for the page.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "heap_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "lcms_color_converter.h"
#include "plane_raster.h"

namespace inktrap::python {

namespace py = pybind11;

// Each poll takes the GIL to run Python's signal handlers, so that Ctrl-C stops a long call at its next
// report point, as it stops the tool. Only the main thread runs them; other threads are never cancelled.
class SignalProgress final : public HostProgress {
 public:
  bool IsCancelled() override;
  void Report(int32_t, int32_t) override {}

  // With the GIL held: raises what the signal handler raised (KeyboardInterrupt), if it stopped the call.
  void RethrowInterruption();

 private:
  std::optional<py::error_already_set> interruption_;
};

class CallHost {
 public:
  // `channels` (ink amounts, 0 no ink) are the raster's planes, `height` × `width` bytes each. Colours go
  // through `iccProfile` with lcms2 when it is a usable CMYK profile, else through the reference host's
  // ink model; with the GIL held, a profile that is there but unusable is a Python warning.
  CallHost(std::vector<uint8_t*> channels, int32_t height, int32_t width,
           std::span<const uint8_t> iccProfile);
  CallHost(const CallHost&) = delete;
  CallHost& operator=(const CallHost&) = delete;

  host::PlaneRaster& Raster() { return raster_; }
  const HostContext& Context() const { return context_; }
  bool MemoryRefused() const { return memory_.Refusals() > 0; }
  void RethrowInterruption() { progress_.RethrowInterruption(); }

 private:
  host::PlaneRaster raster_;
  host::HeapMemory memory_;
  SignalProgress progress_;
  std::unique_ptr<cli::LcmsColorConverter> profileConverter_;
  host::InkColorConverter modelConverter_;
  HostContext context_{};
};

}  // namespace inktrap::python
