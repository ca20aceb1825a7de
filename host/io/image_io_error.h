// The one error type of the image file I/O: its message is a single line naming the file and the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace inktrap::host {

class ImageIoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws "FILE: REASON"; line breaks inside the reason (libtiff writes some) become spaces.
[[noreturn]] void ThrowImageIoError(const std::filesystem::path& file, std::string_view reason);

// Why `bytes` of pixel data do not fit in `byteLimit`, giving both in MiB, or empty when they fit.
std::string ByteLimitExcess(uint64_t bytes, uint64_t byteLimit);

// Throws ByteLimitExcess's reason unless `bytes` fit in `byteLimit`.
void CheckByteLimit(const std::filesystem::path& file, uint64_t bytes, uint64_t byteLimit);

}  // namespace inktrap::host
