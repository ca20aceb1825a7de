// The image I/O floor of `inktrap auto`: reads every page of a separated TIFF and writes it back through
// the tool's own reader and writer, with no trapping in between, and prints the seconds each took.
//
//   io_floor INPUT OUTPUT [none|packbits|lzw|deflate|zstd]
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "document_outputs.h"
#include "io/atomic_file.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: io_floor INPUT OUTPUT [none|packbits|lzw|deflate|zstd]\n");
    return 2;
  }
  try {
    const Clock::time_point start = Clock::now();
    inktrap::host::TiffWriteOptions options;
    options.compression = inktrap::cli::TiffCompressionNamed(argc == 4 ? argv[3] : "none");
    inktrap::host::SeparatedTiffReader reader(argv[1]);
    const int32_t pages = reader.PageCount();
    inktrap::host::AtomicFile file(argv[2]);
    std::unique_ptr<inktrap::host::SeparatedTiffWriter> writer;
    double reading = 0;
    double writing = 0;
    for (int32_t index = 0; index < pages; ++index) {
      Clock::time_point stage = Clock::now();
      const inktrap::host::SeparatedImage page = reader.ReadPage(index);
      reading += SecondsSince(stage);
      stage = Clock::now();
      if (!writer) {
        const uint64_t bytes = uint64_t{static_cast<uint32_t>(page.width)} *
                               static_cast<uint32_t>(page.height) * page.planes.size() * pages;
        writer =
            std::make_unique<inktrap::host::SeparatedTiffWriter>(argv[2], file.Descriptor(), options, bytes);
      }
      writer->AddPage(page, index, pages);
      writing += SecondsSince(stage);
    }
    const Clock::time_point stage = Clock::now();
    writer->Finish();
    file.Commit();
    writing += SecondsSince(stage);
    std::printf("read %.3f s, write %.3f s, total %.3f s\n", reading, writing, SecondsSince(start));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "io_floor: %s\n", error.what());
    return 1;
  }
}
