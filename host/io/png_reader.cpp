/*
 * Decodes a grey PNG row by row with libpng and turns libpng's errors into exceptions. ReadGreyPng
 * checks the signature, creates the libpng structs, and leaves the header and the rows to
 * ReadHeader and ReadRow, in that order. Each of these sets its own jump point; on an error
 * KeepError stores the text in the shared PngReadState and jumps there, the step returns false,
 * and ReadGreyPng throws with that text.
 */
#include "io/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "io/image_io_error.h"

namespace inktrap::host {

namespace {

struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // libpng's error text; it reports an error by longjmp back into the calling step.
  char error[256] = {};
};

void KeepError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(state->error, sizeof state->error, "%s", message);
  // libpng does not allow an error handler to return, so this jump must stay the last step.
  png_longjmp(png, 1);
}

void DropWarning(png_structp, png_const_charp) {}

// The steps below are the only frames that libpng's longjmp leaves, so they hold nothing that has a
// destructor.

bool ReadHeader(PngReadState& state, std::FILE* file, png_uint_32& width, png_uint_32& height, int& bitDepth,
                int& colourType, int& interlace) {
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_init_io(state.png, file);
  png_read_info(state.png, state.info);
  png_get_IHDR(state.png, state.info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  // Stretches low depths over the whole byte range: a 2-bit 1 becomes 85 and a 2-bit 3 becomes
  // 255. `bitDepth` was fetched before and still holds the file's own depth.
  png_set_expand_gray_1_2_4_to_8(state.png);
  png_read_update_info(state.png, state.info);
  return true;
}

bool ReadRow(PngReadState& state, png_bytep row) {
  // Set again for each row, since a jump buffer is no longer valid once the function that called
  // setjmp has returned.
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_read_row(state.png, row, nullptr);
  return true;
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

PixelImage ReadGreyPng(const std::filesystem::path& file, uint64_t byteLimit) {
  std::unique_ptr<std::FILE, FileClose> stream(std::fopen(file.c_str(), "rb"));
  if (!stream) ThrowImageIoError(file, "cannot open the file");
  png_byte signature[8] = {};
  if (std::fread(signature, 1, sizeof signature, stream.get()) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0)
    ThrowImageIoError(file, "not a PNG file");
  // libpng reads the signature itself, so it must start at the first byte again.
  std::rewind(stream.get());

  PngReadState state;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, KeepError, DropWarning);
  if (state.png != nullptr) state.info = png_create_info_struct(state.png);
  const auto destroy = [](PngReadState* s) { png_destroy_read_struct(&s->png, &s->info, nullptr); };
  // Declared after `stream`, so that the libpng structs go before the file is closed; it also
  // covers the case where only `png` was created.
  std::unique_ptr<PngReadState, decltype(destroy)> release(&state, destroy);
  if (state.info == nullptr) ThrowImageIoError(file, "out of memory");

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  if (!ReadHeader(state, stream.get(), width, height, bitDepth, colourType, interlace))
    ThrowImageIoError(file, std::string("damaged PNG file (") + state.error + ")");
  // The row buffer has one byte per pixel, so this check and the depth check also keep libpng from
  // writing past its end.
  if (colourType != PNG_COLOR_TYPE_GRAY) {
    const char* kind = colourType == PNG_COLOR_TYPE_PALETTE      ? "palette"
                       : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? "grey with alpha"
                                                                 : "colour";
    ThrowImageIoError(file, std::string(kind) + " PNG is not a grey mask");
  }
  if (bitDepth > 8) ThrowImageIoError(file, "16-bit PNG is not supported, only grey up to 8 bits");
  // Interlaced rows come in several passes, while the loop below asks for each row once.
  if (interlace != PNG_INTERLACE_NONE) ThrowImageIoError(file, "interlaced PNG is not supported");
  constexpr png_uint_32 kLargestSide = std::numeric_limits<int32_t>::max();
  if (width > kLargestSide || height > kLargestSide || !ByteCount(width, height, 1))
    ThrowImageIoError(file,
                      "image of " + std::to_string(width) + " x " + std::to_string(height) + " is too large");
  CheckByteLimit(file, uint64_t{width} * height, byteLimit);

  PixelImage image;
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(height);
  image.samplesPerPixel = 1;
  try {
    // Grown row by row, so that a file that claims more rows than it holds fails before the memory for
    // its claim is taken.
    for (png_uint_32 y = 0; y < height; ++y) {
      // `y + 1` cannot wrap, as the height is at most 2^31 - 1. The row's address is taken after
      // the resize, which may move the pixels.
      image.pixels.resize(static_cast<size_t>(y + 1) * width);
      if (!ReadRow(state, image.pixels.data() + static_cast<size_t>(y) * width))
        ThrowImageIoError(file, "cannot read row " + std::to_string(y) + " (" + state.error + ")");
    }
  } catch (const std::bad_alloc&) {
    ThrowImageIoError(
        file, "not enough memory for an image of " + std::to_string(width) + " x " + std::to_string(height));
  }
  return image;
}

}  // namespace inktrap::host
