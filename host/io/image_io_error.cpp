#include "io/image_io_error.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace inktrap::host {

void ThrowImageIoError(const std::filesystem::path& file, std::string_view reason) {
  std::ostringstream message;
  message << file.string() << ": ";
  // The message is one line whatever libtiff or libpng said.
  for (const char c : reason)
    message << ((c == '\n' || c == '\r') ? ' ' : c);
  throw ImageIoError(message.str());
}

std::string ByteLimitExcess(uint64_t bytes, uint64_t byteLimit) {
  if (bytes <= byteLimit) return {};
  // Rounded up, so that a refused image never reads as fitting.
  const auto mebibytes = [](uint64_t n) { return std::to_string(n / (1 << 20) + (n % (1 << 20) != 0)); };
  // Limits below a MiB come from a larger one shared by several copies; "0 MiB" would say nothing.
  char fraction[32];
  std::snprintf(fraction, sizeof fraction, "%.2f", static_cast<double>(byteLimit) / (1 << 20));
  const std::string limit = byteLimit < (1 << 20) ? fraction : std::to_string(byteLimit >> 20);
  return "the image's pixel data take " + mebibytes(bytes) + " MiB, more than the limit of " + limit + " MiB";
}

void CheckByteLimit(const std::filesystem::path& file, uint64_t bytes, uint64_t byteLimit) {
  if (const std::string excess = ByteLimitExcess(bytes, byteLimit); !excess.empty())
    ThrowImageIoError(file, excess);
}

}  // namespace inktrap::host
