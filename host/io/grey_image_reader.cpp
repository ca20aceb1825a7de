/*
 * Chooses the decoder for a grey picture by the file's first bytes, not by its name, and passes
 * the path and the byte limit on to it.
 */
#include "io/grey_image_reader.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "io/image_io_error.h"
#include "io/png_reader.h"
#include "io/tiff_reader.h"

namespace inktrap::host {

PixelImage ReadGreyImage(const std::filesystem::path& file, uint64_t byteLimit) {
  std::array<char, 4> head{};
  std::ifstream stream(file, std::ios::binary);
  if (!stream) ThrowImageIoError(file, "cannot open the file");
  // A file shorter than four bytes leaves the rest of `head` zero.
  stream.read(head.data(), head.size());
  constexpr std::array<char, 4> kPng{'\x89', 'P', 'N', 'G'};
  if (head == kPng) return ReadGreyPng(file, byteLimit);
  const bool tiff = (head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M');
  if (tiff) return ReadGreyTiff(file, byteLimit);
  ThrowImageIoError(file, "neither a TIFF nor a PNG file");
}

}  // namespace inktrap::host
