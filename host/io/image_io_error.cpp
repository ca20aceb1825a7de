#include "io/image_io_error.h"

#include <string>

namespace inktrap::host {

void ThrowImageIoError(const std::filesystem::path& file, std::string_view reason) {
  std::string message(reason);
  // The message is one line whatever libtiff or libpng said.
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  message.insert(0, file.string() + ": ");
  throw ImageIoError(message);
}

}  // namespace inktrap::host
