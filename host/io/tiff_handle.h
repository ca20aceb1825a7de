// One open libtiff handle that never prints: errors are kept for the exception, and warnings that tell of
// a damaged file are kept so that the reader can refuse what libtiff only skips.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace inktrap::host {

// A TIFF file held in memory, for libtiff to write into.
struct MemoryStream {
  std::vector<uint8_t> bytes;
  uint64_t position = 0;
};

class TiffHandle {
 public:
  // Opens `file` for reading; throws ImageIoError when libtiff cannot read its header and first directory.
  explicit TiffHandle(const std::filesystem::path& file);
  // Starts a new TIFF (BigTIFF when asked) on `descriptor`, which stays the caller's; `file` names it in
  // messages.
  TiffHandle(const std::filesystem::path& file, int descriptor, bool bigTiff);
  // Starts a new classic TIFF in `stream`, which must outlive the handle.
  TiffHandle(const std::filesystem::path& file, MemoryStream& stream);
  ~TiffHandle();
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;

  TIFF* get() const { return tiff_; }
  const std::filesystem::path& File() const { return file_; }

  // Where in the file the next messages are about ("page 2"), or empty for the file as a whole.
  void SetContext(std::string context) { context_ = std::move(context); }
  const std::string& Context() const { return context_; }

  // Call before a libtiff call whose failure is to be explained by Fail, so that an earlier error that
  // libtiff got over is not blamed.
  void ForgetErrors() { error_.clear(); }
  // Throws "FILE: CONTEXT: REASON (libtiff's first error since ForgetErrors)".
  [[noreturn]] void Fail(std::string_view reason) const;
  // Writes out everything pending, the directory included; Fail on error.
  void Flush();

  // libtiff reads past some damage with only a warning: an offset or byte count table shorter than the
  // image's strips (the missing entries become 0, so the header would be decoded as pixels), a tag whose
  // data lie past the end of the file (the tag is dropped). The first such warning since the last call,
  // or empty.
  std::string TakeDamage();

 private:
  static int KeepError(TIFF*, void* self, const char* module, const char* format, va_list arguments);
  static int KeepDamage(TIFF*, void* self, const char* module, const char* format, va_list arguments);
  TIFFOpenOptions* NewOptions();

  std::filesystem::path file_;
  std::string context_;
  std::string error_;
  std::string damage_;
  TIFF* tiff_ = nullptr;
};

}  // namespace inktrap::host
