/*
 * Passes each call to the host's own object with its arguments and result unchanged, and leaves a
 * note when the call throws. The four forwarding objects share one set of notes, whose flags are
 * set but never cleared, so they can be read once after a whole run. The exception itself travels
 * on to the caller.
 */
#include "interface/host_watch.h"

namespace inktrap {

// Members are built in the order of their declaration: the notes first, since the wrappers refer
// to them, and watched_ last, since it takes the wrappers' addresses.
HostWatch::HostWatch(const HostContext& context)
    : image_(*context.image, notes_),
      memory_(*context.memory, notes_),
      progress_(*context.progress, notes_),
      converter_(context.hostWord, notes_),
      watched_{&image_, &memory_, &progress_, context.hostWord != nullptr ? &converter_ : nullptr} {}

int32_t HostWatch::Image::Width() {
  return Forward(notes_, [&] { return host_.Width(); });
}

int32_t HostWatch::Image::Height() {
  return Forward(notes_, [&] { return host_.Height(); });
}

void HostWatch::Image::GetBounds(Rect* bounds) {
  Forward(notes_, [&] { host_.GetBounds(bounds); });
}

void HostWatch::Image::Prepare(int32_t a, int32_t b) {
  Forward(notes_, [&] { host_.Prepare(a, b); });
}

// A false result is passed back without a note; only an exception counts.
bool HostWatch::Image::ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) {
  return Forward(notes_, [&] { return host_.ReadChannel(buffer, channel, rect, mode); });
}

bool HostWatch::Image::WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) {
  return Forward(notes_, [&] { return host_.WriteChannel(buffer, channel, rect); });
}

void HostWatch::Image::ReadMask(uint8_t* buffer, const Rect* rect) {
  Forward(notes_, [&] { host_.ReadMask(buffer, rect); });
}

void HostWatch::Image::ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) {
  Forward(notes_, [&] { host_.ReadMarkers(buffer, rect, mode); });
}

void* HostWatch::Memory::Allocate(int32_t bytes) {
  void* block = Forward(notes_, [&] { return host_.Allocate(bytes); });
  // Reached only when the host returned, so a throwing allocation is noted as thrown and not as
  // refused.
  if (block == nullptr) notes_.refused = true;
  return block;
}

void HostWatch::Memory::Release(void* block) {
  Forward(notes_, [&] { host_.Release(block); });
}

bool HostWatch::Progress::IsCancelled() {
  return Forward(notes_, [&] { return host_.IsCancelled(); });
}

void HostWatch::Progress::Report(int32_t done, int32_t total) {
  Forward(notes_, [&] { host_.Report(done, total); });
}

void HostWatch::Converter::ConvertColor(int32_t a, int32_t b, const uint8_t* ink0, const uint8_t* ink1,
                                        const uint8_t* ink2, const uint8_t* ink3, uint8_t* hue,
                                        uint8_t* saturation, uint8_t* value, int32_t c, int32_t d) {
  // host_ is not null for calls made through Context(), which offers this wrapper only when the
  // host supplied a converter.
  Forward(notes_, [&] { host_->ConvertColor(a, b, ink0, ink1, ink2, ink3, hue, saturation, value, c, d); });
}

}  // namespace inktrap
