// The pages of one input document, whatever it arrived as: a separated TIFF of one or many pages, a PDF
// or PostScript file that Ghostscript renders to separations, or a set of plates (one grey TIFF per ink
// and page). Pages are read one at a time, so that a long document is never held whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/separated_image.h"
#include "render/ghostscript_renderer.h"

namespace inktrap::cli {

// A page read a window of rows at a time, as often as its stages need, so that it is never held whole.
class PageStream {
 public:
  virtual ~PageStream() = default;

  // The page but its pixels: its planes are empty, one per channel.
  virtual const host::SeparatedImage& Header() const = 0;
  // Rows [top, bottom) of every channel into planes[c], width × (bottom − top) bytes each. Throws
  // ImageIoError naming the file (and page) for rows that cannot be read.
  virtual void ReadRows(int32_t top, int32_t bottom, std::span<uint8_t* const> planes) = 0;
};

class PageSource {
 public:
  virtual ~PageSource() = default;

  virtual int32_t PageCount() const = 0;
  // Throws ImageIoError naming the file (and page) for a page that cannot be read.
  virtual host::SeparatedImage ReadPage(int32_t index) = 0;
  // Page `index` to be read a window of rows at a time, without the byte limit that ReadPage applies: the
  // caller bounds its windows. Throws ImageIoError as ReadPage.
  virtual std::unique_ptr<PageStream> StreamPage(int32_t index) = 0;
  // The page's number in the document, as messages and reports give it.
  virtual int32_t PageNumber(int32_t index) const { return index + 1; }
  // The "PAGE" of the page's plates, "PAGE(INK).tif".
  virtual std::string PlatePageName(int32_t index) const = 0;
};

// What one job reads: a document, or the plates (plate files, or folders of them) of one document.
struct JobInput {
  std::vector<std::filesystem::path> files;
  bool plates = false;

  // How messages and reports name the input: the document, or the first plate path.
  const std::filesystem::path& Name() const { return files.front(); }
  // The name the job's outputs are named after in a folder: the document's stem, or the plates' folder.
  std::string Stem() const;
};

// Page `page` (from 1; 0 for a file of one page) of a separated TIFF or a PDF or PostScript document, which
// is rendered at `resolution` dpi. Throws ImageIoError for a file of several pages given without a page, and
// for a page it does not have.
host::SeparatedImage ReadOnePage(const std::filesystem::path& file, int32_t page, double resolution,
                                 uint64_t byteLimit);

// Opens `input`; a PDF or PostScript document is rendered here, with `render`. Throws ImageIoError.
std::unique_ptr<PageSource> OpenPages(const JobInput& input, const render::RenderSettings& render,
                                      uint64_t byteLimit);

}  // namespace inktrap::cli
