/*
 * Stages the files of one document as its pages arrive. ReserveOutputs claims the names known in
 * advance; then DocumentOutputs opens the TIFF, AddPage adds a page to it and stages that page's
 * plates, preview, trap map and legend, and Finish closes the TIFF. Every path staged is also
 * noted in files_ for the report. The remaining functions choose names, compressions, spot colours
 * and the scale of the pictures.
 */
#include "document_outputs.h"

#include "cli_error.h"
#include "interruption.h"
#include "io/image_io_error.h"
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
host::PixelImage RenderFor(const std::filesystem::path& file, Render render) {
  try {
    return render();
  } catch (const host::ImageIoError& error) {
    throw CliError(kExitFileError, file.string() + ": " + error.what());
  }
}

// Channels 0 to 3 are taken as the process inks and the rest as spots. With six planes and an
// equivalent for channel 4 only, channel 4 gets its own colour and channel 5 falls back to palette
// entry 1. The list of equivalents may be shorter than the planes.
host::PreviewOptions PreviewOptionsFor(const host::SeparatedImage& image) {
  host::PreviewOptions options;
  for (size_t channel = 4; channel < image.planes.size(); ++channel) {
    const auto& equivalent =
        channel < image.inkEquivalents.size() ? image.inkEquivalents[channel] : std::nullopt;
    options.spotColours.push_back(equivalent ? host::ProcessColour(image, *equivalent)
                                             : host::SpotColour({}, channel - 4));
  }
  return options;
}

// Both the offered names and the lookup read this table, so a compression added here is listed and
// recognised at once.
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

host::TiffCompression TiffCompressionNamed(const std::string& name) {
  for (const auto& [known, compression] : kCompressions)
    if (name == known) return compression;
  // An unknown name gives LZW rather than an error, so names have to be checked against
  // TiffCompressionNames() beforehand.
  return host::TiffCompression::kLzw;
}

// Page 3 of 5 turns "out/map.png" into "out/map-3.png". Only the last extension is split off, so
// "a.b.png" becomes "a.b-3.png".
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
  // The legend is written beside the map without being asked for, so its name is claimed too.
  if (!request.trapMap.empty()) set.Reserve(TrapMapLegendFile(request.trapMap));
  // The folder has to exist already. Plate names depend on the inks of each page and cannot be
  // reserved yet.
  if (!request.platesFolder.empty() && !std::filesystem::is_directory(request.platesFolder))
    host::ThrowImageIoError(request.platesFolder, "not a folder, for the plates");
}

int32_t PreviewFactor(const host::SeparatedImage& page, const PreviewScale& scale,
                      const std::string& origin) {
  // A dpi of 0 or less selects scaling by the longer side, which needs no resolution from the
  // page.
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
  // Without an image path tiff_ stays null, which AddPage and Finish take as no TIFF wanted.
  if (request_.image.empty()) return;
  host::AtomicFile& file = set_.Stage(request_.image);
  // The writer works on the staged file's descriptor, so `set` must outlive this object.
  tiff_ = std::make_unique<host::SeparatedTiffWriter>(request_.image, file.Descriptor(), request_.tiff,
                                                      expectedBytes);
  files_.push_back(request_.image.string());
}

DocumentOutputs::~DocumentOutputs() = default;

std::filesystem::path DocumentOutputs::AddPage(int32_t number, const std::string& platePage,
                                               const host::SeparatedImage& before,
                                               const host::SeparatedImage& after, const PageLook* look) {
  // The preview, the trap map and its legend all use these options, so that an ink has one colour
  // in all three.
  const host::PreviewOptions options = look != nullptr ? look->preview : PreviewOptionsFor(before);
  // A page's preview and trap map share their size.
  int32_t factor = 1;
  // Settled before anything of this page is staged, so that a missing resolution fails first.
  // Without pictures the page needs no resolution at all.
  if (!request_.preview.empty() || !request_.trapMap.empty()) {
    const std::filesystem::path& picture = request_.preview.empty() ? request_.trapMap : request_.preview;
    factor = PreviewFactor(after, request_.previewScale, PageFile(picture, number, pageCount_).string());
  }
  // The TIFF counts pages from 0 in the order of the calls, while file names use the page's number
  // in the document.
  if (tiff_) tiff_->AddPage(after, pagesAdded_, pageCount_);
  ++pagesAdded_;
  if (!request_.platesFolder.empty()) {
    for (size_t channel = 0; channel < after.planes.size(); ++channel) {
      const std::filesystem::path plate =
          request_.platesFolder / render::PlateFileName(platePage, InkName(after, channel));
      host::WritePlateTiff(after, channel, plate, set_.Stage(plate).Descriptor(), request_.tiff);
      files_.push_back(plate.string());
    }
  }
  if (!request_.preview.empty()) {
    const std::filesystem::path file = PageFile(request_.preview, number, pageCount_);
    const host::PixelImage preview =
        RenderFor(file, [&] { return host::RenderPreview(after, options, factor); });
    // Rendering can take a while, so a stop is looked for before the picture is staged.
    ThrowIfInterrupted();
    host::WritePng(preview, file, set_.Stage(file).Descriptor());
    files_.push_back(file.string());
  }
  // The empty path tells the caller that there is no legend.
  if (request_.trapMap.empty()) return {};
  const std::filesystem::path file = PageFile(request_.trapMap, number, pageCount_);
  const std::span<const uint8_t> noTrap =
      look != nullptr ? std::span<const uint8_t>(look->noTrapAreas) : std::span<const uint8_t>();
  const host::PixelImage map =
      RenderFor(file, [&] { return host::RenderTrapMap(before, after, options, noTrap, factor); });
  ThrowIfInterrupted();
  host::WritePng(map, file, set_.Stage(file).Descriptor());
  files_.push_back(file.string());
  const std::filesystem::path legend = TrapMapLegendFile(file);
  nlohmann::json legendJson =
      TrapMapLegend(before, options, file, look != nullptr ? look->noTrap : NoTrapLegend{});
  // At a factor of 4, one map pixel speaks for 4 x 4 = 16 page pixels, so changed pixels counted
  // in the map are not the page's count.
  legendJson["scale"] = {
      {"pagePixelsPerSide", factor},
      {"meaning",
       "each pixel of the map stands for a square of that many page pixels a side; it shows as "
       "changed when any of them changed, in the colours of every ink that changed there, and "
       "striped when any of them is kept from trapping"}};
  const std::string text = legendJson.dump(2) + "\n";
  set_.StageBytes(legend, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  files_.push_back(legend.string());
  return legend;
}

// Call it after the last AddPage and before the set is committed; the plates and pictures need no
// such step.
void DocumentOutputs::Finish() {
  if (tiff_) tiff_->Finish();
}

}  // namespace inktrap::cli
