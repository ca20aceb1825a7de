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
#include "io/row_window.h"
#include "io/separated_image.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"
#include "io/trap_map.h"
#include "mask_morphology.h"
#include "output_set.h"
#include "row_trap.h"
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

class DocumentOutputs;

// The outputs of one page, written from its rows as they are trapped, from the top: the TIFF's page and
// the plates strip by strip, the pictures a row of squares at a time.
class PageOutputs final : public TrappedRows {
 public:
  ~PageOutputs() override;
  PageOutputs(const PageOutputs&) = delete;
  PageOutputs& operator=(const PageOutputs&) = delete;

  // `after` the trap of `before`, `kept` (null or a byte per pixel) where trapping was kept from them.
  // Throws ImageIoError or CliError naming the file.
  void Add(const host::RowWindow& before, const host::RowWindow& after, const uint8_t* kept) override;
  // Completes the page's files once every row is in; `noTrap` for the trap map's legend. The legend's
  // file, or nothing without a trap map.
  std::filesystem::path Finish(const NoTrapLegend& noTrap = {});
  // What the page's pictures hold until they are finished.
  uint64_t HeldBytes() const;

 private:
  friend class DocumentOutputs;
  PageOutputs(DocumentOutputs& document, int32_t number, const std::string& platePage,
              const host::SeparatedImage& header, const host::PreviewOptions& options);

  DocumentOutputs& document_;
  const host::SeparatedImage& header_;
  host::PreviewOptions options_;
  int32_t factor_ = 1;
  std::filesystem::path previewFile_;
  std::filesystem::path trapMapFile_;
  std::vector<std::unique_ptr<host::PlateTiffWriter>> plates_;
  std::unique_ptr<host::PreviewRenderer> preview_;
  std::unique_ptr<host::TrapMapRenderer> trapMap_;
};

class DocumentOutputs {
 public:
  // `expectedBytes`: the pixel data of the whole document, which decides between TIFF and BigTIFF.
  DocumentOutputs(OutputSet& set, const OutputRequest& request, int32_t pageCount, uint64_t expectedBytes);
  ~DocumentOutputs();
  DocumentOutputs(const DocumentOutputs&) = delete;
  DocumentOutputs& operator=(const DocumentOutputs&) = delete;

  // Starts the outputs of page `number` (in the document, from 1) of `header` (kept by the caller until
  // the page is finished; its planes may be empty), whose rows come as they are trapped; its plates are
  // "PLATEPAGE(INK).tif", and a trap map gets its legend beside it. Spot inks are shown as `preview` says,
  // or, when null, in their own colours where the page gives their CMYK equivalents. Pages are begun and
  // finished one after another. Throws ImageIoError or CliError naming the file.
  std::unique_ptr<PageOutputs> BeginPage(int32_t number, const std::string& platePage,
                                         const host::SeparatedImage& header,
                                         const host::PreviewOptions* preview = nullptr);
  // The outputs of page `number` at once, `after` being the trap of `before`, as BeginPage gives them.
  std::filesystem::path AddPage(int32_t number, const std::string& platePage,
                                const host::SeparatedImage& before, const host::SeparatedImage& after);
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
  friend class PageOutputs;
};

}  // namespace inktrap::cli
