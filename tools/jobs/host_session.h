// A separated page lent to the library as a production host lends it, for the commands that trap in place:
// the page's planes in a PlaneRaster, memory from the heap, a terminal progress bar and a colour converter;
// and what `inktrap auto`, whose bands lend the page themselves, shares with them: the memory limit and
// the page's colours.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "heap_memory.h"
#include "ink_color_converter.h"
#include "inktrap/inktrap.h"
#include "io/separated_image.h"
#include "lcms_color_converter.h"
#include "plane_raster.h"
#include "terminal_progress.h"

namespace inktrap::cli {

// The parameter block's ink list and channel indices stop below this.
inline constexpr int32_t kMaxChannels = 64;

// What the tool may hold at once, unless --memory-limit says otherwise: the pages it traps (as read and as
// trapped, and for the commands that trap in place a copy in the raster), their masks, previews and trap
// maps. The library's own working buffers, fixed by its tile size (about 250 MB at most for each call
// running at once), come on top, but for a page `inktrap auto` streams, whose budget counts them.
inline constexpr uint64_t kDefaultMemoryLimitMiB = 8192;
// Set once from the command line, before any session is opened; `chosen` when the user gave the limit.
void SetMemoryLimit(uint64_t bytes, bool chosen = true);
// How the command spends the limit: at its peak it holds `bytesPerPixelByte` bytes per byte of a page's pixel
// data, for `pagesAtOnce` pages at a time. Set by the command before it reads a page.
void SetPagePeak(double bytesPerPixelByte, unsigned pagesAtOnce);
// The largest pixel data (width × height × channels bytes) of a page under the limit, so that readers refuse
// a larger one from its header, before decoding it.
uint64_t ImageByteLimit();
// The limit's share of each page held at a time.
uint64_t PageMemoryLimit();
// What a page streamed through memory may hold at once: the limit's share of the page when the user chose
// the limit, else that share but no more than `streamedPageBytes`.
uint64_t StreamedPageBudget(uint64_t streamedPageBytes);

// Throws ImageIoError naming `file` unless the page's channels are a count the parameter block can address.
void CheckChannelCount(const std::filesystem::path& file, const host::SeparatedImage& page);

// Throws CliError unless `bounds` is a non-empty rectangle inside a width × height page.
void CheckBounds(const Rect& bounds, int32_t width, int32_t height);

// The colour converter a page's calls are lent: lcms2 through the page's embedded CMYK profile when it
// has a usable one, else the reference host's plain ink model (a warning says so, unless `quiet`, when a
// profile was there but unusable; `beforeWarning` runs first).
class PageColors {
 public:
  PageColors(const std::filesystem::path& file, std::span<const uint8_t> iccProfile, bool quiet,
             const std::function<void()>& beforeWarning = {});
  HostColorConverter* Converter();

 private:
  std::unique_ptr<LcmsColorConverter> profileConverter_;
  host::InkColorConverter modelConverter_;
};

class HostSession final {
 public:
  // Copies the planes of `page`, read from `file`, into the raster, to be trapped in place; the bounds are
  // the whole raster. Colours as PageColors chooses them. The progress bar shows `progressLabel` unless
  // `quiet` or `noBar`. Throws ImageIoError for an image the library cannot take.
  HostSession(std::filesystem::path file, host::SeparatedImage page, bool quiet, bool noBar,
              std::string progressLabel);

  const std::filesystem::path& File() const { return file_; }
  const host::SeparatedImage& Image() const { return image_; }

  // The mask and marker planes from grey PNG or TIFF files of the image's size; throws ImageIoError
  // naming the file otherwise.
  void LoadMask(const std::filesystem::path& file);
  void LoadMarkers(const std::filesystem::path& file);
  // Throws ImageIoError naming `file` unless the page's channels are a count the parameter block can address.
  void CheckChannelCount(const std::filesystem::path& file, const host::SeparatedImage& page);

  // Throws CliError unless `bounds` is a non-empty rectangle inside the raster.
  void SetBounds(const Rect& bounds);
  // The break point "X,Y" of the --break-point option into `params`; throws a usage CliError unless it
  // lies inside the image's frame, since the library silently ignores a point outside.
  void SetBreakPoint(std::string_view text, TrapParams& params) const;

  // Puts the planes of `below`, read from `original`, an image of the same size and channel count, in
  // channels 0 to N-1 of the raster and moves the image to channels N to 2N-1, so that the library can
  // read what the image looked like before it was trapped; mask, markers and bounds stay. Throws
  // ImageIoError naming the file.
  void PlaceOriginalBeneath(const std::filesystem::path& original, host::SeparatedImage below);

  const HostContext& Context() const { return context_; }
  const host::HeapMemory& Memory() const { return memory_; }
  // Every channel written back into itself, so that trapped results land in place.
  void MapChannelsToThemselves(TrapParams& params) const;
  // Channel i of the original written into the image's channel i (N + i), after PlaceOriginalBeneath.
  void MapOriginalOntoImage(TrapParams& params) const;

  // The image as the library left the raster, with the file's ink names, resolution and profile.
  host::SeparatedImage Result() const;

 private:
  void CheckSize(const std::filesystem::path& file, const char* what, int32_t width, int32_t height) const;

  std::filesystem::path file_;
  host::SeparatedImage image_;
  // The planes the library traps: a copy of the image's, with the original's beneath them for untrapping.
  std::vector<std::vector<uint8_t>> planes_;
  // Empty until a file is loaded; the raster reads an absent plane as 0.
  std::vector<uint8_t> mask_;
  std::vector<uint8_t> markers_;
  host::PlaneRaster raster_;
  // The raster channel holding the image's channel 0: N once an original lies beneath it.
  int32_t imageChannel_ = 0;
  host::HeapMemory memory_;
  TerminalProgress progress_;
  PageColors colors_;
  HostContext context_{};
};

}  // namespace inktrap::cli
