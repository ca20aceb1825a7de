/*
 * Binds the two preview size flags to a PreviewScale that the calling command owns.
 */
#include "preview_scale_options.h"

#include <string>

namespace inktrap::cli {

// CLI11 writes into `scale` during parsing, so it must outlive the command. Its current longSide
// is shown in the help as the default.
void AddPreviewScaleOptions(CLI::App& command, PreviewScale& scale) {
  CLI::Option* size =
      command
          .add_option("--preview-size", scale.longSide,
                      "Longer side of the preview and trap map in pixels, at most; 0 draws them at the "
                      "page's size. A pixel of a smaller trap map shows every change in the square of page "
                      "pixels it stands for")
          ->check(CLI::NonNegativeNumber)
          ->capture_default_str();
  // The exclusion needs the option object of --preview-size, which is therefore added first.
  command
      .add_option("--preview-dpi", scale.dpi,
                  "Instead of --preview-size: the resolution of the preview and trap map, at most, in dpi")
      ->check(CLI::PositiveNumber)
      ->excludes(size);
}

}  // namespace inktrap::cli
