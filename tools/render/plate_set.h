// Plates: one grey TIFF per ink and page, named as Ghostscript's tiffsep device names them,
// "PAGE(INK).tif" (p1(Cyan).tif, p1(PANTONE 185 C).tif), and the separated pages they make up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/separated_image.h"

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

// Reads one page's plates into a separated image: Cyan, Magenta, Yellow and Black first (recognised in any
// case; a missing process plate is paper, as tiffsep leaves out no process plate but a user may), then the
// spot inks in the order of their names, so that the same plates always make the same channels. Process
// inks get their own CMYK equivalents, spots none; resolution and descriptive tags are the first plate's. The
// plates must agree in size and resolution. `byteLimit` applies to the whole page. Throws ImageIoError naming
// the plate at fault.
host::SeparatedImage ReadPlateSet(const PlateSet& set, uint64_t byteLimit);

}  // namespace inktrap::render
