// PDF, PostScript and EPS pages rendered to separations by Ghostscript (Debian's ghostscript package),
// run as a child process with -dSAFER and an argument vector, never through a shell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/separated_image.h"
#include "plate_set.h"
#include "temporary_folder.h"

namespace inktrap::render {

enum class OverprintMode { kEnable, kDisable, kSimulate };

struct RenderSettings {
  // Pixels per inch.
  double resolution = 600;
  // 1-based and inclusive; 0 for the last page means to the end of the document.
  int32_t firstPage = 1;
  int32_t lastPage = 0;
  // Ghostscript's -dOverprint; its own default is kEnable, which keeps overprinted objects on their
  // plates.
  OverprintMode overprint = OverprintMode::kEnable;
};

// True for the names of files this renderer takes: .pdf, .ps, .eps (ignoring case), or a file that starts
// with "%PDF-", "%!PS" or the binary header of a DOS EPS file.
bool IsRenderable(const std::filesystem::path& file);

class RenderedDocument;

// One page of a rendered document read a window of rows at a time, as RenderedDocument::ReadPage describes
// it; its document must outlive it.
class RenderedPage {
 public:
  // The page but for its pixels: one empty plane per channel.
  const host::SeparatedImage& Header() const { return header_; }
  // As PlateSetReader::ReadRows; throws ImageIoError as RenderedDocument::ReadPage.
  void ReadRows(int32_t top, int32_t bottom, std::span<uint8_t* const> planes);
  // Every row, refused before any pixel is read when the whole page exceeds `byteLimit`.
  host::SeparatedImage ReadPage(uint64_t byteLimit);

 private:
  friend class RenderedDocument;
  RenderedPage(const RenderedDocument& document, size_t index);

  // Runs `read`, an ImageIoError from it said of the page in the document.
  template <typename Read>
  auto InThePage(Read&& read) const;

  const RenderedDocument& document_;
  // "page 3".
  std::string pageName_;
  PlateSetReader plates_;
  host::SeparatedImage header_;
};

// A document rendered into plates in a private temporary folder, removed again with this object.
class RenderedDocument {
 public:
  // Renders `document` with the tiffsep device, anti-aliasing off (trapping wants hard edges). Throws
  // ImageIoError naming the document when Ghostscript is not installed ("install Debian's ghostscript
  // package"), fails (its own message attached), renders no page, or finds a page with more spot inks than
  // the 60 that fit in the library's 64 channels.
  RenderedDocument(const std::filesystem::path& document, const RenderSettings& settings);
  ~RenderedDocument();
  RenderedDocument(const RenderedDocument&) = delete;
  RenderedDocument& operator=(const RenderedDocument&) = delete;

  const std::vector<PlateSet>& Pages() const { return pages_; }
  // Page `index` (from 0) as ReadPlateSet reads it, with the render resolution, the spot inks' CMYK
  // equivalents that Ghostscript reported (-dPrintSpotCMYK) and the page's number in the document
  // ("page 3") as its PageName. Throws ImageIoError as "DOCUMENT: page 3: REASON", and std::out_of_range
  // for an index past Pages().
  host::SeparatedImage ReadPage(size_t index, uint64_t byteLimit) const;
  // Page `index` to be read a window of rows at a time, without a byte limit. Throws as ReadPage.
  std::unique_ptr<RenderedPage> StreamPage(size_t index) const;

 private:
  friend class RenderedPage;

  std::filesystem::path document_;
  TemporaryFolder folder_;
  RenderSettings settings_;
  std::vector<PlateSet> pages_;
  // What -dPrintSpotCMYK reported for each spot ink; its reports are not grouped by page.
  std::map<std::string, host::CmykEquivalent> spotEquivalents_;
};

}  // namespace inktrap::render
