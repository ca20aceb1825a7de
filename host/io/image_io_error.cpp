#include "io/image_io_error.h"

#include <sstream>

namespace inktrap::host {

void ThrowImageIoError(const std::filesystem::path& file, std::string_view reason) {
  std::ostringstream message;
  message << file.string() << ": ";
  // The message is one line whatever libtiff or libpng said.
  for (const char c : reason)
    message << ((c == '\n' || c == '\r') ? ' ' : c);
  throw ImageIoError(message.str());
}

}  // namespace inktrap::host
