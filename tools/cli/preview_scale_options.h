// The flags that size previews and trap maps, shared by the commands that write them.
#pragma once

#include <CLI/CLI.hpp>

#include "document_outputs.h"

namespace inktrap::cli {

// --preview-size N (the longer side, in pixels; 0 for the page's size) and --preview-dpi D, which
// exclude each other.
void AddPreviewScaleOptions(CLI::App& command, PreviewScale& scale);

}  // namespace inktrap::cli
