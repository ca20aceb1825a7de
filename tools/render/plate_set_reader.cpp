/*
 * Reads the separate plate files of one page as a single image with a channel per ink. The
 * constructor settles the channel order, opens the plates and builds a header without pixels,
 * refusing plates that disagree with the first one. After that, each call for rows goes through
 * the channels in the same order, asking the open plate or filling in paper where a process plate
 * is missing. Reading the whole page uses that same path band by band, once the size has passed
 * the byte limit.
 */
#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include "io/image_io_error.h"
#include "io/tiff_reader.h"
#include "render/ascii_case.h"
#include "render/plate_set.h"

namespace inktrap::render {

namespace {

// The position here is the channel number, and kProcessEquivalents is indexed by it too, so both
// tables must keep the same order.
constexpr std::array<std::string_view, 4> kProcessInks{"Cyan", "Magenta", "Yellow", "Black"};
constexpr std::array<host::CmykEquivalent, 4> kProcessEquivalents{
    {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The plates in channel order: the process inks at 0 to 3 (null where the set has none), then the spots by
// name. Process inks are recognised in any case, so that "p1(cyan).tif" does not become a spot ink beside
// a blank cyan.
std::vector<const PlateFile*> ChannelPlates(const PlateSet& set) {
  // The four process slots exist from the start, so spots begin at channel 4 even when process
  // plates are missing. A set of "black" and "Varnish" gives null, null, null, black, Varnish.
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
    const PlateFile*& channel = channels[static_cast<size_t>(process - kProcessInks.begin())];
    // GroupPlateFiles compares ink names exactly, so "Cyan" and "cyan" can both arrive in one set;
    // they meet here because they claim the same slot.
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

// Used for error messages only. The stream prints 600.0 as "600", where std::to_string would give
// "600.000000".
std::string DescribeResolution(double x, double y, host::ResolutionUnit unit) {
  std::ostringstream text;
  text << x << " x " << y << " pixels per "
       << (unit == host::ResolutionUnit::kCentimeter ? "centimetre"
           : unit == host::ResolutionUnit::kInch     ? "inch"
                                                     : "unit");
  return text.str();
}

}  // namespace

PlateSetReader::PlateSetReader(const PlateSet& set) {
  // page_ is not set yet, so this message can only use the page name.
  if (set.plates.empty()) host::ThrowImageIoError(set.pageName, "the page has no plate");
  const std::vector<const PlateFile*> channels = ChannelPlates(set);
  // The search always finds a plate, since the set is not empty and ChannelPlates keeps every
  // plate it does not refuse. With spots alone the result is 4.
  const size_t firstChannel = static_cast<size_t>(
      std::find_if(channels.begin(), channels.end(), [](auto* p) { return p != nullptr; }) -
      channels.begin());
  const PlateFile* first = channels[firstChannel];
  page_ = first->file.parent_path() / set.pageName;

  plates_.resize(channels.size());
  plates_[firstChannel] = std::make_unique<host::PlateTiffReader>(first->file);
  const host::PlateImage& page = plates_[firstChannel]->Header();
  header_.width = page.width;
  header_.height = page.height;
  header_.xResolution = page.xResolution;
  header_.yResolution = page.yResolution;
  header_.resolutionUnit = page.resolutionUnit;
  header_.metadata = page.metadata;
  header_.planes.resize(channels.size());
  for (size_t channel = 0; channel < channels.size(); ++channel) {
    const PlateFile* plate = channels[channel];
    // A missing process plate has a null pointer here, so its name comes from the table, which
    // also turns "cyan" into "Cyan". Spot channels are never null.
    header_.inkNames.push_back(channel < kProcessInks.size() ? std::string(kProcessInks[channel])
                                                             : plate->inkName);
    header_.inkEquivalents.push_back(channel < kProcessInks.size()
                                         ? std::optional<host::CmykEquivalent>(kProcessEquivalents[channel])
                                         : std::nullopt);
    if (plate == nullptr || channel == firstChannel) continue;
    const host::PlateImage& other =
        (plates_[channel] = std::make_unique<host::PlateTiffReader>(plate->file))->Header();
    if (other.width != page.width || other.height != page.height)
      host::ThrowImageIoError(plate->file, std::to_string(other.width) + " x " +
                                               std::to_string(other.height) + " pixels, but " +
                                               first->file.string() + " has " + std::to_string(page.width) +
                                               " x " + std::to_string(page.height));
    // Values and unit must match exactly, with no conversion: 300 per inch and 118.11 per
    // centimetre are refused, although nearly equal.
    if (other.xResolution != page.xResolution || other.yResolution != page.yResolution ||
        other.resolutionUnit != page.resolutionUnit)
      host::ThrowImageIoError(
          plate->file, "has a resolution of " +
                           DescribeResolution(other.xResolution, other.yResolution, other.resolutionUnit) +
                           ", but " + first->file.string() + " has " +
                           DescribeResolution(page.xResolution, page.yResolution, page.resolutionUnit));
  }
}

// Defined here because the header only forward-declares PlateTiffReader, and destroying the
// unique_ptrs needs the complete type.
PlateSetReader::~PlateSetReader() = default;

void PlateSetReader::ReadRows(int32_t top, int32_t bottom, std::span<uint8_t* const> planes) {
  // An empty window (top equal to bottom) is accepted. With a height of 100, rows 90 to 100 pass
  // and 90 to 101 do not.
  if (top < 0 || top > bottom || bottom > header_.height)
    host::ThrowImageIoError(page_, "no rows " + std::to_string(top) + " to " + std::to_string(bottom) +
                                       " in a page of " + std::to_string(header_.height));
  // The loop below indexes `planes` by channel, so a shorter span would be read past its end.
  if (planes.size() != plates_.size())
    host::ThrowImageIoError(page_, std::to_string(planes.size()) + " planes for a page of " +
                                       std::to_string(plates_.size()) + " channels");
  const size_t bytes = static_cast<size_t>(header_.width) * static_cast<size_t>(bottom - top);
  for (size_t channel = 0; channel < plates_.size(); ++channel) {
    if (plates_[channel] == nullptr)
      std::fill_n(planes[channel], bytes, uint8_t{255});  // a missing process plate is paper
    else
      plates_[channel]->ReadRows(top, bottom, planes[channel]);
  }
}

host::SeparatedImage PlateSetReader::ReadPage(uint64_t byteLimit) {
  const std::optional<size_t> pageBytes = host::ByteCount(header_.width, header_.height, plates_.size());
  host::CheckByteLimit(page_, pageBytes.value_or(UINT64_MAX), byteLimit);
  // Reached with no byte count only if the limit itself let UINT64_MAX through.
  if (!pageBytes) host::ThrowImageIoError(page_, "the page is too large to hold in memory");
  // The copy receives the pixels while header_ keeps its empty planes, so the reader can be used
  // again.
  host::SeparatedImage image = header_;
  const auto width = static_cast<size_t>(header_.width);
  try {
    // Address space only, used as the bands are read: a plate that claims more rows than it holds fails
    // before the memory for its claim is taken.
    for (std::vector<uint8_t>& plane : image.planes)
      plane.reserve(width * static_cast<size_t>(header_.height));
    // Rounds up to give at most 16 bands: 1000 rows make bands of 63, the last one 55.
    const int32_t bandRows = std::max(1, (header_.height + 15) / 16);
    std::vector<uint8_t*> targets(image.planes.size());
    for (int32_t top = 0; top < header_.height; top += bandRows) {
      const int32_t bottom = std::min(header_.height, top + bandRows);
      for (size_t channel = 0; channel < image.planes.size(); ++channel) {
        // Growing stays within the reserved capacity, so earlier bands are not moved. The target
        // is taken after the resize, when the band's rows exist.
        image.planes[channel].resize(static_cast<size_t>(bottom) * width);
        targets[channel] = image.planes[channel].data() + static_cast<size_t>(top) * width;
      }
      ReadRows(top, bottom, targets);
    }
  } catch (const std::bad_alloc&) {
    host::ThrowImageIoError(page_, "not enough memory for a page of " + std::to_string(header_.width) +
                                       " x " + std::to_string(header_.height) + " x " +
                                       std::to_string(plates_.size()) + " channels");
  }
  return image;
}

host::SeparatedImage ReadPlateSet(const PlateSet& set, uint64_t byteLimit) {
  return PlateSetReader(set).ReadPage(byteLimit);
}

}  // namespace inktrap::render
