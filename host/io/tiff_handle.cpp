#include "io/tiff_handle.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "io/image_io_error.h"

namespace inktrap::host {

namespace {

struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

int TiffHandle::KeepError(TIFF*, void* self, const char* module, const char* format, va_list arguments) {
  std::string& error = static_cast<TiffHandle*>(self)->error_;
  if (!error.empty()) return 1;
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  // No exception may cross libtiff's C frames; without memory for the text the message goes without it.
  try {
    if (module != nullptr) error = std::string(module) + ": ";
    error += text;
  } catch (const std::bad_alloc&) {
  }
  // Non-zero keeps libtiff from also calling its process-wide handlers, which print to stderr.
  return 1;
}

TIFFOpenOptions* TiffHandle::NewOptions() {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) ThrowImageIoError(file_, "out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffHandle::KeepError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffHandle::DropWarning, this);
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

TiffHandle::~TiffHandle() {
  if (tiff_ != nullptr) TIFFClose(tiff_);
}

void TiffHandle::Fail(std::string_view reason) const {
  std::string message(reason);
  if (!error_.empty()) message += " (" + error_ + ")";
  ThrowImageIoError(file_, message);
}

void TiffHandle::Flush() {
  ForgetErrors();
  if (TIFFFlush(tiff_) != 1) Fail("cannot write the file");
}

}  // namespace inktrap::host
