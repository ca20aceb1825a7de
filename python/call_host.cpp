/*
 * Gathers what one library call needs into a HostContext: raster, memory, progress and a colour
 * converter. Python's signals are polled through the progress object, which holds a raised
 * exception until the caller rethrows it.
 */
#include "call_host.h"

namespace inktrap::python {

bool SignalProgress::IsCancelled() {
  // Once interrupted, the answer stays true without taking the GIL, and the first exception is
  // kept.
  if (interruption_) return true;
  const py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() == 0) return false;
  // Constructing error_already_set takes the pending Python error, so it needs the GIL and an
  // error set.
  interruption_.emplace();
  return true;
}

void SignalProgress::RethrowInterruption() {
  if (!interruption_) return;
  // Emptied before throwing, so a second call raises nothing.
  py::error_already_set interruption = std::move(*interruption_);
  interruption_.reset();
  throw interruption;
}

CallHost::CallHost(std::vector<uint8_t*> channels, int32_t height, int32_t width,
                   std::span<const uint8_t> iccProfile)
    : raster_(width, height, std::move(channels), host::InkConvention::kInkAmount),
      profileConverter_(cli::LcmsColorConverter::FromProfile(iccProfile)) {
  // As the tool lends its pages: the whole raster is the area to work on.
  raster_.SetBounds({0, 0, width, height});
  // PyErr_WarnEx returns a negative value when the warning filters turn the warning into an
  // exception.
  if (!iccProfile.empty() && profileConverter_ == nullptr &&
      PyErr_WarnEx(PyExc_UserWarning,
                   "the ICC profile is not a usable CMYK profile; colours go through the plain ink model",
                   1) < 0)
    throw py::error_already_set();
  HostColorConverter* converter = profileConverter_ != nullptr
                                      ? static_cast<HostColorConverter*>(profileConverter_.get())
                                      : &modelConverter_;
  // The context points into this object's own members, so it is valid only while the host lives.
  context_ = {&raster_, &memory_, &progress_, converter};
}

}  // namespace inktrap::python
