// The image I/O floor of `inktrap auto`: reads every page of a separated TIFF and writes it back through
// the tool's own reader and writer, with no trapping in between, and prints the seconds each took. With
// --pictures it also draws and writes each page's preview and trap map (of the page against itself) as
// the tool does, at --preview-size.
//
//   io_floor INPUT OUTPUT [--compression none|packbits|lzw|deflate|zstd] [--pictures PREFIX]
//       [--preview-size N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "document_outputs.h"
#include "io/atomic_file.h"
#include "io/png_writer.h"
#include "io/preview.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"
#include "io/trap_map.h"

namespace {

namespace host = inktrap::host;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: io_floor INPUT OUTPUT [--compression none|packbits|lzw|deflate|zstd] "
               "[--pictures PREFIX] [--preview-size N]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Usage();
  std::string compression = "none";
  std::string pictures;
  inktrap::cli::PreviewScale scale;
  for (int i = 3; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) Usage();
    if (flag == "--compression")
      compression = argv[i + 1];
    else if (flag == "--pictures")
      pictures = argv[i + 1];
    else if (flag == "--preview-size")
      scale.longSide = std::atoi(argv[i + 1]);
    else
      Usage();
  }
  try {
    const Clock::time_point start = Clock::now();
    host::TiffWriteOptions options;
    options.compression = inktrap::cli::TiffCompressionNamed(compression);
    host::SeparatedTiffReader reader(argv[1]);
    const int32_t pages = reader.PageCount();
    host::AtomicFile file(argv[2]);
    std::unique_ptr<host::SeparatedTiffWriter> writer;
    double reading = 0;
    double writing = 0;
    double drawing = 0;
    double encoding = 0;
    for (int32_t index = 0; index < pages; ++index) {
      Clock::time_point stage = Clock::now();
      const host::SeparatedImage page = reader.ReadPage(index);
      reading += SecondsSince(stage);
      stage = Clock::now();
      if (!writer) {
        const uint64_t bytes = uint64_t{static_cast<uint32_t>(page.width)} *
                               static_cast<uint32_t>(page.height) * page.planes.size() * pages;
        writer = std::make_unique<host::SeparatedTiffWriter>(argv[2], file.Descriptor(), options, bytes);
      }
      writer->AddPage(page, index, pages);
      writing += SecondsSince(stage);
      if (pictures.empty()) continue;
      stage = Clock::now();
      const int32_t factor = inktrap::cli::PreviewFactor(page, scale, argv[1]);
      const std::string name = pictures + "-" + std::to_string(index + 1);
      const host::PixelImage preview = host::RenderPreview(page, {}, factor);
      const host::PixelImage map = host::RenderTrapMap(page, page, {}, {}, factor);
      drawing += SecondsSince(stage);
      stage = Clock::now();
      host::WritePng(preview, name + ".png");
      host::WritePng(map, name + "-trap-map.png");
      encoding += SecondsSince(stage);
    }
    const Clock::time_point stage = Clock::now();
    writer->Finish();
    file.Commit();
    writing += SecondsSince(stage);
    std::printf("read %.3f s, write %.3f s", reading, writing);
    if (!pictures.empty())
      std::printf(", preview and trap map drawn %.3f s, written as PNGs %.3f s", drawing, encoding);
    std::printf(", total %.3f s\n", SecondsSince(start));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "io_floor: %s\n", error.what());
    return 1;
  }
}
