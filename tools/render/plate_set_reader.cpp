/*
 * Turns the plate files of one page into an image held in memory, one plane of bytes per channel.
 * ReadPlateSet has ChannelPlates fix the channel order, then goes over the files twice:
 * ReadPlateSize looks up the dimensions of each, and pixels are loaded only once those agree and
 * the total has passed the limit check. Both passes measure the other plates against the first one
 * present in channel order. Problems are thrown, so a caller gets a complete page or none.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <string>

#include "io/image_io_error.h"
#include "io/tiff_handle.h"
#include "io/tiff_reader.h"
#include "render/ascii_case.h"
#include "render/plate_set.h"

namespace inktrap::render {

namespace {

constexpr std::array<std::string_view, 4> kProcessInks{"Cyan", "Magenta", "Yellow", "Black"};
// Indexed in step with kProcessInks: entry 1 is pure magenta, as name 1 is Magenta. Reordering one
// array means reordering both.
constexpr std::array<host::CmykEquivalent, 4> kProcessEquivalents{
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The plates in channel order: the process inks at 0 to 3 (null where the set has none), then the spots by
// name. Process inks are recognised in any case, so that "p1(cyan).tif" does not become a spot ink beside
// a blank cyan.
std::vector<const PlateFile*> ChannelPlates(const PlateSet& set) {
  // The four slots exist from the start, so spots begin at channel 4 even when process plates are
  // missing.
  std::vector<const PlateFile*> channels(kProcessInks.size(), nullptr);
  std::vector<const PlateFile*> spots;
  for (const PlateFile& plate : set.plates) {
    const auto process = std::find_if(kProcessInks.begin(), kProcessInks.end(), [&](std::string_view ink) {
      return EqualIgnoringCase(ink, plate.inkName);
    });
    if (process == kProcessInks.end()) {
      spots.push_back(&plate);
      continue;
    }
    // A reference to the slot, so that the assignment below fills the vector itself.
    // GroupPlateFiles compares ink names exactly and lets "Cyan" and "cyan" share a page; they
    // collide here.
    const PlateFile*& channel = channels[static_cast<size_t>(process - kProcessInks.begin())];
    if (channel != nullptr)
      host::ThrowImageIoError(
          plate.file, "is a second " + std::string(*process) + " plate, besides " + channel->file.string());
    channel = &plate;
  }
  std::sort(spots.begin(), spots.end(),
            [](const PlateFile* a, const PlateFile* b) { return a->inkName < b->inkName; });
  channels.insert(channels.end(), spots.begin(), spots.end());
  return channels;
}

struct PlateSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PlateSize&) const = default;
};

PlateSize ReadPlateSize(const std::filesystem::path& file) {
  host::TiffHandle tiff(file);
  PlateSize size;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &size.width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &size.height) != 1)
    tiff.Fail("has no image size");
  return size;
}

// Builds text for the mismatch message only; a unit other than centimetre or inch reads "pixels
// per unit".
std::string DescribeResolution(double x, double y, host::ResolutionUnit unit) {
  std::ostringstream text;
  text << x << " x " << y << " pixels per "
       << (unit == host::ResolutionUnit::kCentimeter ? "centimetre"
           : unit == host::ResolutionUnit::kInch     ? "inch"
                                                     : "unit");
  return text.str();
}

}  // namespace

host::SeparatedImage ReadPlateSet(const PlateSet& set, uint64_t byteLimit) {
  if (set.plates.empty()) host::ThrowImageIoError(set.pageName, "the page has no plate");
  const std::vector<const PlateFile*> channels = ChannelPlates(set);
  // With at least one plate in the set, ChannelPlates has filled a slot or added a spot, so the
  // search cannot come back empty. A page of only Black and Varnish gives Black, at channel 3.
  const PlateFile* first =
      *std::find_if(channels.begin(), channels.end(), [](auto* p) { return p != nullptr; });

  // Every header before any pixel, so that a page too large for the limit costs nothing.
  const PlateSize size = ReadPlateSize(first->file);
  for (const PlateFile* plate : channels) {
    if (plate == nullptr || plate == first) continue;
    const PlateSize other = ReadPlateSize(plate->file);
    if (other != size)
      host::ThrowImageIoError(plate->file, std::to_string(other.width) + " x " +
                                               std::to_string(other.height) + " pixels, but " +
                                               first->file.string() + " has " + std::to_string(size.width) +
                                               " x " + std::to_string(size.height));
  }
  // A label for errors that concern the page as a whole, such as "out/p1"; no file of that name
  // need exist.
  const std::filesystem::path page = first->file.parent_path() / set.pageName;
  // Missing process plates count too, since each gets a blank plane: a lone spot plate is charged
  // for five channels.
  const std::optional<size_t> pageBytes = host::ByteCount(size.width, size.height, channels.size());
  host::CheckByteLimit(page, pageBytes.value_or(UINT64_MAX), byteLimit);
  // A size without a count went into the limit check as UINT64_MAX; this stops it if the limit let
  // even that through, before the planes are allocated.
  if (!pageBytes) host::ThrowImageIoError(page, "the page is too large to hold in memory");

  host::SeparatedImage image;
  image.width = static_cast<int32_t>(size.width);
  image.height = static_cast<int32_t>(size.height);
  for (size_t channel = 0; channel < channels.size(); ++channel) {
    const PlateFile* plate = channels[channel];
    // Process channels take the standard spelling, whatever the file name used. Only they can have
    // a null plate, so the spot branch can dereference it.
    image.inkNames.push_back(channel < kProcessInks.size() ? std::string(kProcessInks[channel])
                                                           : plate->inkName);
    image.inkEquivalents.push_back(channel < kProcessInks.size()
                                       ? std::optional<host::CmykEquivalent>(kProcessEquivalents[channel])
                                       : std::nullopt);
    if (plate == nullptr) {
      // A missing process plate is paper.
      image.planes.emplace_back(*host::ByteCount(size.width, size.height, 1), uint8_t{255});
      continue;
    }
    host::PlateImage read = host::ReadPlateTiff(plate->file, byteLimit);
    // The file is opened again after the header pass and may have been replaced since; a plane of
    // another size would not match the image's dimensions.
    if (read.width != image.width || read.height != image.height)
      host::ThrowImageIoError(plate->file, "changed while the page was read");
    // Channels before this one are all blank, so the image's resolution is set before any other
    // plate is compared with it. The comparison is exact, with no tolerance.
    if (plate == first) {
      image.xResolution = read.xResolution;
      image.yResolution = read.yResolution;
      image.resolutionUnit = read.resolutionUnit;
      image.metadata = std::move(read.metadata);
    } else if (read.xResolution != image.xResolution || read.yResolution != image.yResolution ||
               read.resolutionUnit != image.resolutionUnit) {
      host::ThrowImageIoError(
          plate->file, "has a resolution of " +
                           DescribeResolution(read.xResolution, read.yResolution, read.resolutionUnit) +
                           ", but " + first->file.string() + " has " +
                           DescribeResolution(image.xResolution, image.yResolution, image.resolutionUnit));
    }
    image.planes.push_back(std::move(read.plane));
  }
  return image;
}

}  // namespace inktrap::render
