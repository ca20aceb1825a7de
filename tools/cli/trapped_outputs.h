// The image files a trapping run writes: the trapped TIFF and, when asked for, an sRGB preview and a map
// of the changed pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "io/separated_image.h"
#include "output_plan.h"

namespace inktrap::cli {

struct TrappedOutputs {
  std::string image;
  // Empty when not asked for.
  std::string preview;
  std::string trapMap;
};

// Reserves every file of `outputs` in `plan`.
void ReserveTrappedOutputs(OutputPlan& plan, const TrappedOutputs& outputs);

// Renders and writes the files of `outputs` for `after`, the trap of `before`, which was read from
// `input`. Nothing is written once Ctrl-C was pressed.
void WriteTrappedOutputs(OutputPlan& plan, const TrappedOutputs& outputs, const std::filesystem::path& input,
                         const host::SeparatedImage& before, const host::SeparatedImage& after);

// Pixels of which at least one channel differs.
int64_t ChangedPixels(const host::SeparatedImage& before, const host::SeparatedImage& after);

}  // namespace inktrap::cli
