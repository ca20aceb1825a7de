// One open libtiff handle that never prints: warnings are dropped and errors kept for the exception.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <filesystem>
#include <string>
#include <string_view>

namespace inktrap::host {

class TiffHandle {
 public:
  // Opens `file` for reading; throws ImageIoError when libtiff cannot read its header and first directory.
  explicit TiffHandle(const std::filesystem::path& file);
  // Starts a new TIFF (BigTIFF when asked) on `descriptor`, which stays the caller's; `file` names it in
  // messages.
  TiffHandle(const std::filesystem::path& file, int descriptor, bool bigTiff);
  ~TiffHandle();
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;

  TIFF* get() const { return tiff_; }
  const std::filesystem::path& File() const { return file_; }

  // Call before a libtiff call whose failure is to be explained by Fail, so that an earlier error that
  // libtiff got over is not blamed.
  void ForgetErrors() { error_.clear(); }
  // Throws "FILE: REASON (libtiff's first error since ForgetErrors)".
  [[noreturn]] void Fail(std::string_view reason) const;
  // Writes out everything pending, the directory included; Fail on error.
  void Flush();

 private:
  static int KeepError(TIFF*, void* self, const char* module, const char* format, va_list arguments);
  static int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
  TIFFOpenOptions* NewOptions();

  std::filesystem::path file_;
  std::string error_;
  TIFF* tiff_ = nullptr;
};

}  // namespace inktrap::host
