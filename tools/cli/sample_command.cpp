// inktrap sample OUT.tif: writes the bundled artwork.
#include <cstdio>
#include <memory>
#include <string>

#include "arguments.h"
#include "cli_error.h"
#include "commands.h"
#include "interruption.h"
#include "io/tiff_writer.h"
#include "sample_artwork.h"

namespace inktrap::cli {

namespace {

// Filled by CLI11 while it parses and read by RunSample afterwards. The size stays text until
// then, so the help can show 1200x900 as the default and ParseSize handles defaults and given
// values alike.
struct SampleOptions {
  std::string output;
  std::string size = std::to_string(kSampleWidth) + "x" + std::to_string(kSampleHeight);
  double resolution = kSampleResolution;
  bool quiet = false;
};

int RunSample(const SampleOptions& options) {
  const ImageSize size = ParseSize(options.size, "--size");
  // Both sides are checked before anything is drawn, so an unusable size never reaches the drawing
  // code.
  if (size.width < kSampleMinSide || size.height < kSampleMinSide || size.width > kSampleMaxSide ||
      size.height > kSampleMaxSide)
    ThrowUsageError("--size: each side must be from " + std::to_string(kSampleMinSide) + " to " +
                    std::to_string(kSampleMaxSide) + " pixels");
  // The negated comparison also refuses NaN, which `resolution <= 0` would let through.
  if (!(options.resolution > 0)) ThrowUsageError("--dpi: the resolution must be positive");
  const host::SeparatedImage image = MakeSampleArtwork(size.width, size.height, options.resolution);
  // Placed between drawing and writing, so that an interrupt noticed here ends the run before the
  // output is written.
  ThrowIfInterrupted();
  host::WriteSeparatedTiff(image, options.output);
  if (!options.quiet)
    std::printf("%s: sample artwork, %d x %d pixels at %g dpi, %zu channels\n", options.output.c_str(),
                image.width, image.height, options.resolution, image.planes.size());
  return kExitSuccess;
}

}  // namespace

void AddSampleCommand(CLI::App& app, CommandRun& run) {
  // Shared because parsing fills the fields after this function has returned; the callback and the
  // stored run each keep a copy of the pointer.
  auto options = std::make_shared<SampleOptions>();
  CLI::App* command = app.add_subcommand(
      "sample",
      "Write the bundled test artwork: an 8-bit CMYK TIFF with the spot inks \"PANTONE 185 C\" and "
      "\"Spot Varnish\"; the same bytes every time.");
  command->add_option("OUT.tif", options->output, "The TIFF file to write")->required();
  command->add_option("--size", options->size, "Image size WIDTHxHEIGHT in pixels; the layout scales with it")
      ->capture_default_str();
  command->add_option("--dpi", options->resolution, "Resolution stored in the file")->capture_default_str();
  command->add_flag("-q,--quiet", options->quiet, "Print nothing on success");
  // Parsing only stores the work in `run`. It is captured by reference, so it must outlive the
  // parse.
  command->callback([options, &run] { run = [options] { return RunSample(*options); }; });
}

}  // namespace inktrap::cli
