/*
 * Reserves, renders and writes the files of a trapping run through an OutputPlan, and counts the
 * pixels that trapping changed. Both pictures are rendered in memory before the first plan.Write,
 * so a renderer's failure ends the run with no file begun. Reserving and writing test the same
 * paths for being empty, which keeps the two sets of files equal.
 */
#include "trapped_outputs.h"

#include "cli_error.h"
#include "interruption.h"
#include "io/image_io_error.h"
#include "io/png_writer.h"
#include "io/preview.h"
#include "io/tiff_writer.h"
#include "io/trap_map.h"

namespace inktrap::cli {

namespace {

// The renderers name themselves rather than a file; the user needs to know which image it was.
template <typename Render>
host::PixelImage RenderFor(const std::filesystem::path& file, Render render) {
  // Only ImageIoError is reworded with the file's name; other exceptions pass through unchanged.
  try {
    return render();
  } catch (const host::ImageIoError& error) {
    throw CliError(kExitFileError, file.string() + ": " + error.what());
  }
}

}  // namespace

void ReserveTrappedOutputs(OutputPlan& plan, const TrappedOutputs& outputs) {
  plan.Reserve(outputs.image);
  if (!outputs.preview.empty()) plan.Reserve(outputs.preview);
  if (!outputs.trapMap.empty()) plan.Reserve(outputs.trapMap);
}

void WriteTrappedOutputs(OutputPlan& plan, const TrappedOutputs& outputs, const std::filesystem::path& input,
                         const host::SeparatedImage& before, const host::SeparatedImage& after) {
  host::PixelImage preview;
  host::PixelImage trapMap;
  if (!outputs.preview.empty()) preview = RenderFor(input, [&] { return host::RenderPreview(after); });
  if (!outputs.trapMap.empty())
    trapMap = RenderFor(input, [&] { return host::RenderTrapMap(before, after); });
  ThrowIfInterrupted();

  host::TiffWriteOptions tiffOptions;
  tiffOptions.inputs = plan.Inputs();
  plan.Write(outputs.image, [&] { host::WriteSeparatedTiff(after, outputs.image, tiffOptions); });
  if (!outputs.preview.empty())
    plan.Write(outputs.preview, [&] { host::WritePng(preview, outputs.preview, plan.Inputs()); });
  if (!outputs.trapMap.empty())
    plan.Write(outputs.trapMap, [&] { host::WritePng(trapMap, outputs.trapMap, plan.Inputs()); });
}

int64_t ChangedPixels(const host::SeparatedImage& before, const host::SeparatedImage& after) {
  int64_t changed = 0;
  const size_t pixels = static_cast<size_t>(before.width) * static_cast<size_t>(before.height);
  // `after` must have at least the planes and pixels of `before`, as its size is not checked here.
  for (size_t i = 0; i < pixels; ++i)
    for (size_t channel = 0; channel < before.planes.size(); ++channel)
      if (before.planes[channel][i] != after.planes[channel][i]) {
        // The break leaves the channel loop only, so a pixel that differs in three inks counts
        // once.
        ++changed;
        break;
      }
  return changed;
}

}  // namespace inktrap::cli
