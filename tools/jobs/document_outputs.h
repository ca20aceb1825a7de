// The files a trapping job writes for one document, page by page: the trapped TIFF (one page per page),
// a plate per ink and page, and, when asked for, an sRGB preview and a map of the changed pixels per page.
// Everything is staged in the job's OutputSet, which puts it in place once the whole document is done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/pixel_image.h"
#include "io/preview.h"
#include "io/separated_image.h"
#include "io/tiff_writer.h"
#include "mask_morphology.h"
#include "output_set.h"
#include "trap_map_legend.h"

namespace inktrap::cli {

// How large previews and trap maps are drawn.
struct PreviewScale {
  // The longer side at most this many pixels; 0 draws them at the page's size.
  int32_t longSide = 4000;
  // Above 0, instead: at most this resolution, in dpi.
  double dpi = 0;
};

struct OutputRequest {
  // Each empty when not asked for.
  std::filesystem::path image;
  std::filesystem::path platesFolder;
  // In a document of several pages, "NAME-N.png" for page N.
  std::filesystem::path preview;
  std::filesystem::path trapMap;
  PreviewScale previewScale;
  // For the TIFF and the plates.
  host::TiffWriteOptions tiff;
};

// The factor `page` is drawn smaller by in its preview and trap map (see host::RenderPreview). Throws a
// file CliError that starts with `origin` when a resolution is asked for and the page gives none.
int32_t PreviewFactor(const host::SeparatedImage& page, const PreviewScale& scale, const std::string& origin);

// The compressions --compression offers: none, packbits, lzw, deflate, zstd.
std::vector<std::string> TiffCompressionNames();
// The compression of a name from TiffCompressionNames().
host::TiffCompression TiffCompressionNamed(const std::string& name);

// `file` for page `number` of a document of `pageCount` pages: "NAME-N.EXT" when there are several.
std::filesystem::path PageFile(const std::filesystem::path& file, int32_t number, int32_t pageCount);

// Reserves the files of `request` that are known before the document is read.
void ReserveOutputs(OutputSet& set, const OutputRequest& request);

// A preview picture of `image` with its spot inks in their own colours where the image gives their CMYK
// equivalents, in the fixed palette otherwise.
host::PixelImage RenderPagePreview(const host::SeparatedImage& image);

// How the pictures of a page show it, when the job knows more than the page's own equivalents.
struct PageLook {
  host::PreviewOptions preview;
  // One byte per pixel, set where trapping was kept from the page; empty for none.
  PageMask noTrapAreas;
  NoTrapLegend noTrap;
};

class DocumentOutputs {
 public:
  // `expectedBytes`: the pixel data of the whole document, which decides between TIFF and BigTIFF.
  DocumentOutputs(OutputSet& set, const OutputRequest& request, int32_t pageCount, uint64_t expectedBytes);
  ~DocumentOutputs();
  DocumentOutputs(const DocumentOutputs&) = delete;
  DocumentOutputs& operator=(const DocumentOutputs&) = delete;

  // Stages the outputs of page `number` (in the document, from 1), `after` being the trap of `before`;
  // its plates are "PLATEPAGE(INK).tif", and a trap map gets its legend beside it. The legend's file, or
  // nothing without a trap map. Throws ImageIoError or CliError naming the file.
  std::filesystem::path AddPage(int32_t number, const std::string& platePage,
                                const host::SeparatedImage& before, const host::SeparatedImage& after,
                                const PageLook* look = nullptr);
  // Completes the TIFF. Throws ImageIoError.
  void Finish();

  // Every file staged so far.
  const std::vector<std::string>& Files() const { return files_; }

 private:
  OutputSet& set_;
  OutputRequest request_;
  int32_t pageCount_;
  int32_t pagesAdded_ = 0;
  std::unique_ptr<host::SeparatedTiffWriter> tiff_;
  std::vector<std::string> files_;
};

}  // namespace inktrap::cli
