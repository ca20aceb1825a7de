#include "io/tiff_handle.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "io/image_io_error.h"

namespace inktrap::host {

namespace {

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// "MODULE: TEXT", or false when there is no memory for it. No exception may cross libtiff's C frames.
bool FormatMessage(std::string& out, const char* module, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  try {
    out.clear();
    if (module != nullptr) out = std::string(module) + ": ";
    out += text;
    return true;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

// libtiff names the tag it gave up on in its warning; these are the tags that locate the pixel data.
bool IsDamage(std::string_view warning) {
  static constexpr std::array<std::string_view, 5> kSigns = {
      "\"StripOffsets\"", "\"StripByteCounts\"", "\"TileOffsets\"", "\"TileByteCounts\"", "IO error"};
  for (const std::string_view sign : kSigns)
    if (warning.find(sign) != std::string_view::npos) return true;
  return false;
}

// The procedures libtiff writes a MemoryStream through. No exception may cross libtiff's C frames, so a
// stream that cannot grow reports a failed write.
tmsize_t StreamRead(thandle_t, void*, tmsize_t) {
  return 0;
}

tmsize_t StreamWrite(thandle_t handle, void* data, tmsize_t size) {
  auto& stream = *static_cast<MemoryStream*>(handle);
  try {
    const uint64_t end = stream.position + static_cast<uint64_t>(size);
    if (end > stream.bytes.size()) stream.bytes.resize(end);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(stream.bytes.data() + stream.position, data, static_cast<size_t>(size));
  stream.position += static_cast<uint64_t>(size);
  return size;
}

toff_t StreamSeek(thandle_t handle, toff_t offset, int whence) {
  auto& stream = *static_cast<MemoryStream*>(handle);
  const uint64_t base = whence == SEEK_CUR ? stream.position : whence == SEEK_END ? stream.bytes.size() : 0;
  stream.position = base + offset;
  return stream.position;
}

int StreamClose(thandle_t) {
  return 0;
}

toff_t StreamSize(thandle_t handle) {
  return static_cast<MemoryStream*>(handle)->bytes.size();
}

int StreamMap(thandle_t, void**, toff_t*) {
  return 0;
}

void StreamUnmap(thandle_t, void*, toff_t) {}

}  // namespace

int TiffHandle::KeepError(TIFF*, void* self, const char* module, const char* format, va_list arguments) {
  std::string& error = static_cast<TiffHandle*>(self)->error_;
  // Without memory for the text the message goes without it.
  if (error.empty()) FormatMessage(error, module, format, arguments);
  // Non-zero keeps libtiff from also calling its process-wide handlers, which print to stderr.
  return 1;
}

int TiffHandle::KeepDamage(TIFF*, void* self, const char* module, const char* format, va_list arguments) {
  std::string& damage = static_cast<TiffHandle*>(self)->damage_;
  if (!damage.empty()) return 1;
  std::string warning;
  // A warning that cannot be read for want of memory counts as damage: refusing is safer than guessing.
  // The short text needs no allocation.
  if (!FormatMessage(warning, module, format, arguments))
    warning = "damaged file";
  else if (!IsDamage(warning))
    return 1;
  damage.swap(warning);
  return 1;
}

TIFFOpenOptions* TiffHandle::NewOptions() {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) ThrowImageIoError(file_, "out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffHandle::KeepError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffHandle::KeepDamage, this);
  return options;
}

TiffHandle::TiffHandle(const std::filesystem::path& file) : file_(file) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(NewOptions());
  // "m": no memory mapping, so that a file shortened while it is read gives an error instead of SIGBUS.
  tiff_ = TIFFOpenExt(file.c_str(), "rm", options.get());
  if (tiff_ == nullptr) Fail("not a readable TIFF file");
}

TiffHandle::TiffHandle(const std::filesystem::path& file, int descriptor, bool bigTiff) : file_(file) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(NewOptions());
  // libtiff closes the descriptor it is given, so it gets a duplicate.
  const int duplicate = ::dup(descriptor);
  if (duplicate < 0) Fail("cannot write the file");
  tiff_ = TIFFFdOpenExt(duplicate, file.c_str(), bigTiff ? "w8" : "w", options.get());
  if (tiff_ == nullptr) {
    ::close(duplicate);
    Fail("cannot start a TIFF file");
  }
}

TiffHandle::TiffHandle(const std::filesystem::path& file, MemoryStream& stream) : file_(file) {
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(NewOptions());
  tiff_ = TIFFClientOpenExt(file.c_str(), "w", &stream, StreamRead, StreamWrite, StreamSeek, StreamClose,
                            StreamSize, StreamMap, StreamUnmap, options.get());
  if (tiff_ == nullptr) Fail("cannot start a TIFF in memory");
}

TiffHandle::~TiffHandle() {
  if (tiff_ != nullptr) TIFFClose(tiff_);
}

void TiffHandle::Fail(std::string_view reason) const {
  std::string message = context_.empty() ? std::string() : context_ + ": ";
  message += reason;
  if (!error_.empty()) message += " (" + error_ + ")";
  ThrowImageIoError(file_, message);
}

void TiffHandle::Flush() {
  ForgetErrors();
  if (TIFFFlush(tiff_) != 1) Fail("cannot write the file");
}

std::string TiffHandle::TakeDamage() {
  std::string damage;
  damage.swap(damage_);
  return damage;
}

}  // namespace inktrap::host
