// Hands arbitrary bytes to the TIFF and PNG readers as a file: each must give a consistent image (every
// page of a separated TIFF, a plate) or throw ImageIoError, never crash, leak or throw anything else. The
// XMP packets found are marked trapped, which must always give a packet.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "io/grey_image_reader.h"
#include "io/image_io_error.h"
#include "io/png_reader.h"
#include "io/tiff_reader.h"
#include "io/xmp_packet.h"

namespace {

const std::filesystem::path& InputFile() {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("inktrap-image-fuzz-" + std::to_string(getpid()));
  return file;
}

void CheckGrey(const inktrap::host::PixelImage& image) {
  const auto bytes = inktrap::host::ByteCount(image.width, image.height, image.samplesPerPixel);
  if (image.width < 0 || image.height < 0 || !bytes || image.pixels.size() != *bytes) __builtin_trap();
}

template <typename Read>
void ReadExpectingImageOrError(Read read) {
  try {
    read();
  } catch (const inktrap::host::ImageIoError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& file = InputFile();
  {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return 0;
    const size_t written = size > 0 ? std::fwrite(data, 1, size, out) : 0;
    std::fclose(out);
    if (written != size) return 0;
  }
  ReadExpectingImageOrError([&] {
    inktrap::host::SeparatedTiffReader reader(file);
    for (int32_t page = 0; page < reader.PageCount(); ++page) {
      ReadExpectingImageOrError([&] {
        const auto image = reader.ReadPage(page);
        if (!inktrap::host::DescribeInconsistency(image).empty() || image.planes.size() < 4) __builtin_trap();
        if (inktrap::host::MarkXmpTrapped(image.metadata.xmp).empty()) __builtin_trap();
      });
    }
  });
  ReadExpectingImageOrError([&] {
    const auto plate = inktrap::host::ReadPlateTiff(file);
    const auto bytes = inktrap::host::ByteCount(plate.width, plate.height, 1);
    if (plate.width <= 0 || plate.height <= 0 || !bytes || plate.plane.size() != *bytes) __builtin_trap();
  });
  ReadExpectingImageOrError([&] { CheckGrey(inktrap::host::ReadGreyImage(file)); });
  ReadExpectingImageOrError([&] { CheckGrey(inktrap::host::ReadGreyTiff(file)); });
  ReadExpectingImageOrError([&] { CheckGrey(inktrap::host::ReadGreyPng(file)); });
  std::filesystem::remove(file);
  return 0;
}
