/*
 * Writes a document's files as its rows arrive, passing each window of rows to the TIFF, the
 * plates and the pictures. DocumentOutputs holds what lasts for the document: the open TIFF, the
 * count of pages begun and the list of files, which PageOutputs reads and extends directly as a
 * friend. For each page the order is BeginPage, Add for its windows from the top, then
 * PageOutputs::Finish; DocumentOutputs::Finish closes the TIFF after the last page. Nothing here
 * commits: the files are staged in the OutputSet, and its owner decides whether they are kept.
 */
#include "document_outputs.h"

#include "cli_error.h"
#include "interruption.h"
#include "io/image_io_error.h"
#include "io/parallel_work.h"
#include "io/png_writer.h"
#include "io/preview.h"
#include "io/trap_map.h"
#include "length.h"
#include "render/plate_set.h"
#include "trap_report.h"

namespace inktrap::cli {

namespace {

// The renderers name themselves rather than a file; the user needs to know which image it was.
template <typename Render>
void RenderFor(const std::filesystem::path& file, Render render) {
  // Only ImageIoError is given the file's name; other exceptions pass through unchanged.
  try {
    render();
  } catch (const host::ImageIoError& error) {
    throw CliError(kExitFileError, file.string() + ": " + error.what());
  }
}

// Channels 0 to 3 are the process inks, so spot colours are counted from channel 4 and entry 0
// belongs to that channel. A page of six planes gets two entries; if channel 5 has no equivalent,
// it takes colour 1 of the palette.
host::PreviewOptions PreviewOptionsFor(const host::SeparatedImage& image) {
  host::PreviewOptions options;
  for (size_t channel = 4; channel < image.planes.size(); ++channel) {
    // The list of equivalents may be shorter than the list of planes, so the index is checked
    // first. The conditional yields a temporary, which the const reference keeps alive to the end
    // of the loop's body.
    const auto& equivalent =
        channel < image.inkEquivalents.size() ? image.inkEquivalents[channel] : std::nullopt;
    options.spotColours.push_back(equivalent ? host::ProcessColour(image, *equivalent)
                                             : host::SpotColour({}, channel - 4));
  }
  return options;
}

// The names offered and the lookup by name both come from this table, so a new compression needs
// just one entry here.
constexpr std::pair<const char*, host::TiffCompression> kCompressions[] = {
    {"none", host::TiffCompression::kNone},
    {"packbits", host::TiffCompression::kPackBits},
    {"lzw", host::TiffCompression::kLzw},
    {"deflate", host::TiffCompression::kDeflate},
    {"zstd", host::TiffCompression::kZstd}};

}  // namespace

std::vector<std::string> TiffCompressionNames() {
  std::vector<std::string> names;
  for (const auto& [name, compression] : kCompressions)
    names.emplace_back(name);
  return names;
}

// A name that is not in the table gives LZW rather than an error, so names have to be checked
// before they get here.
host::TiffCompression TiffCompressionNamed(const std::string& name) {
  for (const auto& [known, compression] : kCompressions)
    if (name == known) return compression;
  return host::TiffCompression::kLzw;
}

// Only the last extension is split off: "map.v2.png" becomes "map.v2-3.png" for page 3 of 5. The
// number is not padded, and a document of one page keeps the name as given.
std::filesystem::path PageFile(const std::filesystem::path& file, int32_t number, int32_t pageCount) {
  if (pageCount <= 1) return file;
  std::filesystem::path paged = file;
  paged.replace_filename(file.stem().string() + "-" + std::to_string(number) + file.extension().string());
  return paged;
}

void ReserveOutputs(OutputSet& set, const OutputRequest& request) {
  // Under the names of a single page: a document of several pages may still find a clash only later.
  for (const std::filesystem::path* file : {&request.image, &request.preview, &request.trapMap})
    if (!file->empty()) set.Reserve(*file);
  // The legend is written beside the trap map without being asked for by name, so its file has to
  // be reserved too. Plates are not reserved here, as their names depend on the inks of the pages;
  // only their folder is checked, and it must already exist.
  if (!request.trapMap.empty()) set.Reserve(TrapMapLegendFile(request.trapMap));
  if (!request.platesFolder.empty() && !std::filesystem::is_directory(request.platesFolder))
    host::ThrowImageIoError(request.platesFolder, "not a folder, for the plates");
}

int32_t PreviewFactor(const host::SeparatedImage& page, const PreviewScale& scale,
                      const std::string& origin) {
  // A resolution above 0 takes precedence over the longer side. It can only be met when the page
  // states its own resolution, whereas the longer side needs just the page's size.
  if (scale.dpi <= 0) return host::PreviewFactorForSize(page.width, page.height, scale.longSide);
  const std::optional<double> ppi = PixelsPerInch(page);
  if (!ppi)
    throw CliError(kExitFileError,
                   origin + ": --preview-dpi: the page gives no resolution; use --preview-size instead");
  return host::PreviewFactorForResolution(*ppi, scale.dpi);
}

host::PixelImage RenderPagePreview(const host::SeparatedImage& image) {
  return host::RenderPreview(image, PreviewOptionsFor(image));
}

DocumentOutputs::DocumentOutputs(OutputSet& set, const OutputRequest& request, int32_t pageCount,
                                 uint64_t expectedBytes)
    : set_(set), request_(request), pageCount_(pageCount) {
  // Without an image file `tiff_` stays null, which the other methods test before they write to
  // it.
  if (request_.image.empty()) return;
  // The writer puts its bytes into the staged file through the descriptor, while it is given the
  // final path as its name.
  host::AtomicFile& file = set_.Stage(request_.image);
  tiff_ = std::make_unique<host::SeparatedTiffWriter>(request_.image, file.Descriptor(), request_.tiff,
                                                      expectedBytes);
  files_.push_back(request_.image.string());
}

DocumentOutputs::~DocumentOutputs() = default;

std::unique_ptr<PageOutputs> DocumentOutputs::BeginPage(int32_t number, const std::string& platePage,
                                                        const host::SeparatedImage& header,
                                                        const host::PreviewOptions* preview) {
  // The constructor is private and open only to this class as a friend, so std::make_unique could
  // not call it.
  return std::unique_ptr<PageOutputs>(new PageOutputs(
      *this, number, platePage, header, preview != nullptr ? *preview : PreviewOptionsFor(header)));
}

std::filesystem::path DocumentOutputs::AddPage(int32_t number, const std::string& platePage,
                                               const host::SeparatedImage& before,
                                               const host::SeparatedImage& after) {
  // `before` doubles as the header. The whole page goes through Add as a single window, without a
  // map of kept pixels.
  const std::unique_ptr<PageOutputs> page = BeginPage(number, platePage, before);
  page->Add(host::WholePage(before), host::WholePage(after), nullptr);
  return page->Finish();
}

PageOutputs::PageOutputs(DocumentOutputs& document, int32_t number, const std::string& platePage,
                         const host::SeparatedImage& header, const host::PreviewOptions& options)
    : document_(document), header_(header), options_(options) {
  const OutputRequest& request = document_.request_;
  const int32_t pageCount = document_.pageCount_;
  if (!request.preview.empty()) previewFile_ = PageFile(request.preview, number, pageCount);
  if (!request.trapMap.empty()) trapMapFile_ = PageFile(request.trapMap, number, pageCount);
  // A page's preview and trap map share their size.
  if (!previewFile_.empty() || !trapMapFile_.empty())
    factor_ = PreviewFactor(header, request.previewScale,
                            (previewFile_.empty() ? trapMapFile_ : previewFile_).string());
  // The TIFF counts pages from 0 in the order they are begun, whatever `number` says; `number`
  // only goes into file names.
  if (document_.tiff_) document_.tiff_->BeginPage(header, document_.pagesAdded_, pageCount);
  ++document_.pagesAdded_;
  if (!request.platesFolder.empty()) {
    // One plate per channel, in channel order, so that Add can use the same index for a plate and
    // its plane.
    for (size_t channel = 0; channel < header.planes.size(); ++channel) {
      const std::filesystem::path plate =
          request.platesFolder / render::PlateFileName(platePage, InkName(header, channel));
      plates_.push_back(std::make_unique<host::PlateTiffWriter>(
          header, channel, plate, document_.set_.Stage(plate).Descriptor(), request.tiff));
      document_.files_.push_back(plate.string());
    }
  }
  // Each renderer builds its colour transform, tens of milliseconds through a large profile: both at once.
  host::ForEachItem(2, 2, [&](size_t item) {
    // Each item sets only its own renderer, so the two threads share nothing they write. A picture
    // not asked for leaves its pointer null, and the later steps skip it.
    if (item == 0 && !previewFile_.empty())
      RenderFor(previewFile_,
                [&] { preview_ = std::make_unique<host::PreviewRenderer>(header, options_, factor_); });
    if (item == 1 && !trapMapFile_.empty())
      RenderFor(trapMapFile_,
                [&] { trapMap_ = std::make_unique<host::TrapMapRenderer>(header, options_, factor_); });
  });
}

PageOutputs::~PageOutputs() = default;

// The sides are rounded up, as a partial square at the edge still takes a pixel. A page of 10001 x
// 8000 at factor 4 gives 2501 x 2000, or 5,002,000 pixels: 15,006,000 bytes for a preview alone
// and 45,018,000 with a trap map as well. Without pictures the result is 0.
uint64_t PageOutputs::HeldBytes() const {
  const uint64_t pixels = uint64_t{static_cast<uint32_t>((header_.width + factor_ - 1) / factor_)} *
                          static_cast<uint32_t>((header_.height + factor_ - 1) / factor_);
  // Three bytes a pixel; a trap map draws its marks over a preview of its own.
  return pixels * 3 * ((preview_ ? 1 : 0) + (trapMap_ ? 2 : 0));
}

void PageOutputs::Add(const host::RowWindow& before, const host::RowWindow& after, const uint8_t* kept) {
  // The pictures are drawn while the files are written, which is mostly the kernel copying on one thread.
  host::ForEachItem(2, 2, [&](size_t item) {
    // Item 0 does all the writing and item 1 all the drawing; both only read the two windows.
    if (item == 0) {
      if (document_.tiff_) document_.tiff_->AddRows(after.planes, after.Rows());
      for (size_t channel = 0; channel < plates_.size(); ++channel)
        plates_[channel]->AddRows(after.planes[channel], after.Rows());
      return;
    }
    if (preview_) RenderFor(previewFile_, [&] { preview_->AddRows(after); });
    if (trapMap_) RenderFor(trapMapFile_, [&] { trapMap_->AddRows(before, after, kept); });
  });
  // Looked at once per window, so a stop takes effect between windows rather than at the end of
  // the page.
  ThrowIfInterrupted();
}

std::filesystem::path PageOutputs::Finish(const NoTrapLegend& noTrap) {
  OutputSet& set = document_.set_;
  std::vector<std::string>& files = document_.files_;
  if (document_.tiff_) document_.tiff_->EndPage();
  for (const std::unique_ptr<host::PlateTiffWriter>& plate : plates_)
    plate->Finish();
  // The pictures are compressed at once, each on a thread: libpng takes one.
  struct Picture {
    // Points at a path held by this PageOutputs, which outlives the list of pictures.
    const std::filesystem::path* file;
    host::PixelImage image;
    int descriptor;
  };
  std::vector<Picture> pictures;
  if (preview_) {
    // Staging happens here, one picture after the other, so that the threads below work only on
    // their own picture and never touch the shared OutputSet.
    pictures.push_back({&previewFile_, {}, set.Stage(previewFile_).Descriptor()});
    RenderFor(previewFile_, [&] { pictures.back().image = preview_->Finish(); });
  }
  if (trapMap_) {
    pictures.push_back({&trapMapFile_, {}, set.Stage(trapMapFile_).Descriptor()});
    RenderFor(trapMapFile_, [&] { pictures.back().image = trapMap_->Finish(); });
  }
  host::ForEachItem(pictures.size(), static_cast<unsigned>(pictures.size()), [&](size_t i) {
    host::WritePng(pictures[i].image, *pictures[i].file, pictures[i].descriptor);
  });
  // Listed only once all the pictures have been written.
  for (const Picture& picture : pictures)
    files.push_back(picture.file->string());
  if (!trapMap_) return {};
  const std::filesystem::path legend = TrapMapLegendFile(trapMapFile_);
  nlohmann::json legendJson = TrapMapLegend(header_, options_, trapMapFile_, noTrap);
  // At factor 4 a pixel of the map stands for 4 x 4 page pixels, and a reader of the legend needs
  // that number to find a place on the page again.
  legendJson["scale"] = {
      {"pagePixelsPerSide", factor_},
      {"meaning",
       "each pixel of the map stands for a square of that many page pixels a side; it shows as "
       "changed when any of them changed, in the colours of every ink that changed there, and "
       "striped when any of them is kept from trapping"}};
  const std::string text = legendJson.dump(2) + "\n";
  set.StageBytes(legend, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  files.push_back(legend.string());
  return legend;
}

// To be called after the last page's Finish, which has already completed that page's plates and
// pictures; only the TIFF spans pages.
void DocumentOutputs::Finish() {
  if (tiff_) tiff_->Finish();
}

}  // namespace inktrap::cli
