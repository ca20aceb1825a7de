/*
 * Encodes a picture with libpng's simplified interface onto an open descriptor. The overload that
 * takes a path wraps this in an AtomicFile, so that the target is replaced only after the encoding
 * and the closing of the stream have succeeded.
 */
#include "io/png_writer.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "io/atomic_file.h"
#include "io/image_io_error.h"

namespace inktrap::host {

void WritePng(const PixelImage& image, const std::filesystem::path& target,
              std::span<const std::filesystem::path> inputs) {
  AtomicFile file(target, inputs);
  WritePng(image, target, file.Descriptor());
  // An exception before this line leaves the file uncommitted, and the AtomicFile's destructor
  // removes the temporary file.
  file.Commit();
}

void WritePng(const PixelImage& image, const std::filesystem::path& target, int descriptor) {
  if (image.samplesPerPixel != 1 && image.samplesPerPixel != 3)
    ThrowImageIoError(
        target, std::to_string(image.samplesPerPixel) + " samples per pixel; a PNG preview takes 1 or 3");
  const auto stride = ByteCount(image.width, 1, image.samplesPerPixel);
  // An empty ByteCount differs from every size, so a picture whose byte count overflows is refused
  // here too.
  if (image.width <= 0 || image.height <= 0 || !stride || *stride > std::numeric_limits<png_int_32>::max() ||
      image.pixels.size() != ByteCount(image.width, image.height, image.samplesPerPixel))
    ThrowImageIoError(target, "the picture's size and pixel count disagree");

  // The simplified libpng interface reports errors in `message` instead of by longjmp.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = image.samplesPerPixel == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  png.flags = PNG_IMAGE_FLAG_FAST;
  // fclose closes the descriptor it is given, so it gets a duplicate.
  const int duplicate = ::dup(descriptor);
  std::FILE* stream = duplicate < 0 ? nullptr : ::fdopen(duplicate, "wb");
  // A failed fdopen leaves the duplicate open, so it is closed by hand.
  if (stream == nullptr) {
    if (duplicate >= 0) ::close(duplicate);
    ThrowImageIoError(target, "cannot write the file");
  }
  const int written = png_image_write_to_stdio(&png, stream, 0, image.pixels.data(),
                                               static_cast<png_int_32>(*stride), nullptr);
  // Closed before either result is tested, so that both errors release the stream. fclose writes
  // out what is still buffered and can therefore fail after a successful encoding.
  const int closed = std::fclose(stream);
  if (written == 0) ThrowImageIoError(target, std::string("cannot write the PNG (") + png.message + ")");
  if (closed != 0) ThrowImageIoError(target, "cannot write the file");
}

}  // namespace inktrap::host
