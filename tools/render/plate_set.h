// Plates: one grey TIFF per ink and page, named as Ghostscript's tiffsep device names them,
// "PAGE(INK).tif" (p1(Cyan).tif, p1(PANTONE 185 C).tif), and the separated pages they make up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/separated_image.h"

namespace inktrap::host {
class PlateTiffReader;
}  // namespace inktrap::host

namespace inktrap::render {

struct PlateFile {
  std::string inkName;
  std::filesystem::path file;
};

// The plates of one page.
struct PlateSet {
  // The part of the file names before "(INK).tif": "p1".
  std::string pageName;
  std::vector<PlateFile> plates;
};

// "PAGE(INK).tif", the ink percent-encoded the way tiffsep encodes it ("Spot/Varnish" becomes
// "Spot%2FVarnish"; also NUL, '\\', ':', '%', DEL and bytes past ASCII), so that no ink name can reach
// outside the folder or make a name the file system refuses. The page name is kept as it is but for '/',
// NUL and '(', encoded the same way, so that it never moves the split between page and ink.
std::string PlateFileName(std::string_view pageName, std::string_view inkName);

// Groups plate files by page, decoding the ink names (the page is everything before the first '('; .tif
// or .tiff in any case). Files whose names do not follow the convention (tiffsep's composite "p1.tif"
// among them) are skipped. Pages come in natural order of their names
// (p2 before p10). Throws ImageIoError for a page that holds the same ink twice.
std::vector<PlateSet> GroupPlateFiles(std::span<const std::filesystem::path> files);
// GroupPlateFiles over the regular files of `folder`; throws ImageIoError naming the folder when it
// holds no plate.
std::vector<PlateSet> FindPlateSets(const std::filesystem::path& folder);

// One page's plates read a window of rows at a time, every plate kept open (a page has at most 64): the
// channels are Cyan, Magenta, Yellow and Black first (recognised in any case; a missing process plate is
// paper, as tiffsep leaves out no process plate but a user may), then the spot inks in the order of their
// names, so that the same plates always make the same channels. Process inks get their own CMYK
// equivalents, spots none; resolution and descriptive tags are the first plate's. There is no byte limit:
// the caller bounds its windows.
class PlateSetReader {
 public:
  // Opens every plate and checks that they agree in size and resolution. Throws ImageIoError naming the
  // plate at fault.
  explicit PlateSetReader(const PlateSet& set);
  ~PlateSetReader();
  PlateSetReader(const PlateSetReader&) = delete;
  PlateSetReader& operator=(const PlateSetReader&) = delete;

  // The page but for its pixels: one empty plane per channel.
  const host::SeparatedImage& Header() const { return header_; }
  // Rows [top, bottom) of every channel into planes[c], width × (bottom - top) bytes each. Throws
  // ImageIoError naming the plate whose rows cannot be read, or the page for rows or planes it lacks.
  void ReadRows(int32_t top, int32_t bottom, std::span<uint8_t* const> planes);
  // Every row, refused before any pixel is read when the whole page exceeds `byteLimit`. Throws
  // ImageIoError as ReadRows, naming the page for the limit.
  host::SeparatedImage ReadPage(uint64_t byteLimit);

 private:
  // "FOLDER/PAGE", the first plate's folder: how messages name the page as a whole.
  std::filesystem::path page_;
  host::SeparatedImage header_;
  // One per channel; null for a missing process plate.
  std::vector<std::unique_ptr<host::PlateTiffReader>> plates_;
};

// The page read whole: PlateSetReader(set).ReadPage(byteLimit).
host::SeparatedImage ReadPlateSet(const PlateSet& set, uint64_t byteLimit);

}  // namespace inktrap::render
