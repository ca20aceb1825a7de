/*
 * Keeps the memory limits shared by the whole process and prepares a page for the trapping
 * library. A HostSession owns the page as read, a second copy of its planes to be trapped in
 * place, and the raster, mask and markers that its context gives the library access to. Mask,
 * markers, bounds and an original are added after construction and before trapping; Result then
 * puts the trapped planes back into a copy of the page. The limits are plain variables without a
 * lock, so they must not be changed while another thread reads them.
 */
#include "host_session.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "arguments.h"
#include "cli_error.h"
#include "io/grey_image_reader.h"
#include "io/image_io_error.h"

namespace inktrap::cli {

namespace {

// In bytes: shifting by 20 turns each MiB into 1,048,576 bytes.
uint64_t memoryLimit = kDefaultMemoryLimitMiB << 20;
// When set, StreamedPageBudget gives a page its full share of the limit.
bool memoryLimitChosen = false;
// A page, the raster's copy and the trapped result, and room for mask and marker planes (a byte per pixel
// each, at most half the pixel data of a page of four inks or more).
double bytesPerPixelByte = 3.5;
unsigned pagesAtOnce = 1;

std::string SizeText(int32_t width, int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The page's planes, for the library to trap in place.
std::vector<std::vector<uint8_t>> PlanesToTrap(const std::filesystem::path& file,
                                               const host::SeparatedImage& page) {
  // Checked before the planes are copied, so a page with too many channels costs no second copy.
  CheckChannelCount(file, page);
  return page.planes;
}

}  // namespace

void CheckChannelCount(const std::filesystem::path& file, const host::SeparatedImage& page) {
  if (page.planes.size() > kMaxChannels)
    host::ThrowImageIoError(file, std::to_string(page.planes.size()) + " channels; at most " +
                                      std::to_string(kMaxChannels) + " are supported");
}

void SetMemoryLimit(uint64_t bytes, bool chosen) {
  memoryLimit = bytes;
  memoryLimitChosen = chosen;
}

// Both values are divisors in ImageByteLimit. The page count is raised to at least 1 here; `bytes`
// is taken as given and must be above 0.
void SetPagePeak(double bytes, unsigned pages) {
  bytesPerPixelByte = bytes;
  pagesAtOnce = std::max(pages, 1u);
}

// The pixel data a page may have if its peak is to fit its share: with a limit of 7000 MiB, two
// pages at once and 3.5 bytes per byte of pixel data, that is 1000 MiB.
uint64_t ImageByteLimit() {
  return static_cast<uint64_t>(static_cast<double>(memoryLimit) / pagesAtOnce / bytesPerPixelByte);
}

uint64_t PageMemoryLimit() {
  return memoryLimit / pagesAtOnce;
}

// With 8 GiB for two pages and `streamedPageBytes` of 1 GiB, a page gets 1 GiB by default but 4
// GiB when the limit was chosen.
uint64_t StreamedPageBudget(uint64_t streamedPageBytes) {
  return memoryLimitChosen ? PageMemoryLimit() : std::min(PageMemoryLimit(), streamedPageBytes);
}

// Right and bottom lie just outside the rectangle, so 0,0,100,50 covers the whole of a 100 x 50
// image, while equal left and right edges leave it empty and are refused.
void CheckBounds(const Rect& bounds, int32_t width, int32_t height) {
  if (bounds.left < 0 || bounds.top < 0 || bounds.right > width || bounds.bottom > height ||
      bounds.left >= bounds.right || bounds.top >= bounds.bottom)
    ThrowUsageError("--bounds: " + std::to_string(bounds.left) + "," + std::to_string(bounds.top) + "," +
                    std::to_string(bounds.right) + "," + std::to_string(bounds.bottom) +
                    " is not a non-empty rectangle inside the " + SizeText(width, height) + " image");
}

PageColors::PageColors(const std::filesystem::path& file, std::span<const uint8_t> iccProfile, bool quiet,
                       const std::function<void()>& beforeWarning)
    : profileConverter_(LcmsColorConverter::FromProfile(iccProfile)) {
  // A page without a profile uses the ink model without a word; only a profile that is present but
  // cannot be used calls for the warning.
  if (iccProfile.empty() || profileConverter_ != nullptr || quiet) return;
  if (beforeWarning) beforeWarning();
  std::fprintf(
      stderr,
      "inktrap: %s: the embedded ICC profile is not a usable CMYK profile; using the plain ink model\n",
      file.c_str());
}

// The converter returned belongs to this object and must not outlive it. The cast gives both
// branches the common base type that the conditional needs.
HostColorConverter* PageColors::Converter() {
  return profileConverter_ != nullptr ? static_cast<HostColorConverter*>(profileConverter_.get())
                                      : &modelConverter_;
}

// The initialisers build on one another: `planes_` is copied from `image_`, and `raster_` points
// into `planes_`. Members are initialised in the order the class declares them, so that order has
// to match.
HostSession::HostSession(std::filesystem::path file, host::SeparatedImage page, bool quiet, bool noBar,
                         std::string progressLabel)
    : file_(std::move(file)),
      image_(std::move(page)),
      planes_(PlanesToTrap(file_, image_)),
      raster_(image_.width, image_.height, host::PlanePointers(planes_)),
      progress_(std::move(progressLabel), quiet || noBar),
      colors_(file_, image_.iccProfile, quiet) {
  raster_.SetBounds({0, 0, image_.width, image_.height});
  // The context holds addresses of this object's own members, so they must stay where they are for
  // as long as it is used.
  context_ = {&raster_, &memory_, &progress_, colors_.Converter()};
}

void HostSession::CheckSize(const std::filesystem::path& file, const char* what, int32_t width,
                            int32_t height) const {
  if (width != image_.width || height != image_.height)
    host::ThrowImageIoError(file, std::string("the ") + what + " is " + SizeText(width, height) +
                                      " pixels but " + file_.string() + " is " +
                                      SizeText(image_.width, image_.height));
}

void HostSession::LoadMask(const std::filesystem::path& file) {
  host::PixelImage mask = host::ReadGreyImage(file, ImageByteLimit());
  CheckSize(file, "mask", mask.width, mask.height);
  // The raster only borrows the pixels, so `mask_` has to keep them for as long as the raster is
  // used. The size is checked first, which leaves the earlier mask in place when the new one does
  // not fit.
  mask_ = std::move(mask.pixels);
  raster_.SetMask(mask_.data());
}

void HostSession::LoadMarkers(const std::filesystem::path& file) {
  host::PixelImage markers = host::ReadGreyImage(file, ImageByteLimit());
  CheckSize(file, "marker image", markers.width, markers.height);
  markers_ = std::move(markers.pixels);
  raster_.SetMarkers(markers_.data());
}

void HostSession::SetBounds(const Rect& bounds) {
  CheckBounds(bounds, image_.width, image_.height);
  raster_.SetBounds(bounds);
}

void HostSession::SetBreakPoint(std::string_view text, TrapParams& params) const {
  const std::vector<int32_t> point = ParseIntegers(text, 2, "--break-point");
  // The outermost positions do not count as inside at the top and left: in an image 100 pixels
  // wide, x may be 1 to 99.
  if (point[0] <= 0 || point[1] <= 0 || point[0] >= image_.width || point[1] >= image_.height)
    ThrowUsageError("--break-point: " + std::string(text) + " is not inside the " +
                    SizeText(image_.width, image_.height) + " image (frame excluded)");
  params.breakPointX = point[0];
  params.breakPointY = point[1];
}

// Puts the original's planes in front of the image's. With four channels, 0 to 3 become the
// original and 4 to 7 the image, and `imageChannel_` becomes 4 so that MapOriginalOntoImage and
// Result find the image again.
void HostSession::PlaceOriginalBeneath(const std::filesystem::path& original, host::SeparatedImage below) {
  CheckSize(original, "original", below.width, below.height);
  if (below.planes.size() != image_.planes.size())
    host::ThrowImageIoError(original, "the original has " + std::to_string(below.planes.size()) +
                                          " channels but " + file_.string() + " has " +
                                          std::to_string(image_.planes.size()));
  std::vector<std::vector<uint8_t>> stacked = std::move(below.planes);
  // Moving a plane hands over its buffer, so no pixels are copied.
  stacked.insert(stacked.end(), std::make_move_iterator(planes_.begin()),
                 std::make_move_iterator(planes_.end()));
  planes_ = std::move(stacked);
  // The context keeps pointing at raster_, which now lends the stacked planes.
  host::PlaneRaster raster(image_.width, image_.height, host::PlanePointers(planes_));
  // The new raster is built from the size and planes alone, so the mask, markers and bounds set
  // earlier have to be carried over before it replaces the old one.
  raster.SetMask(mask_.data());
  raster.SetMarkers(markers_.data());
  raster.SetBounds(raster_.Bounds());
  raster_ = std::move(raster);
  imageChannel_ = static_cast<int32_t>(image_.planes.size());
}

void HostSession::MapChannelsToThemselves(TrapParams& params) const {
  // Cleared first because emplace leaves an existing key as it is, and an old entry would survive.
  params.channelMap.clear();
  for (int32_t channel = 0; channel < static_cast<int32_t>(image_.planes.size()); ++channel)
    params.channelMap.emplace(channel, channel);
}

// After PlaceOriginalBeneath with four channels the map is 0 to 4, 1 to 5, 2 to 6 and 3 to 7.
void HostSession::MapOriginalOntoImage(TrapParams& params) const {
  params.channelMap.clear();
  for (int32_t channel = 0; channel < static_cast<int32_t>(image_.planes.size()); ++channel)
    params.channelMap.emplace(channel, imageChannel_ + channel);
}

host::SeparatedImage HostSession::Result() const {
  // The copy brings along the size, profile and ink data; each plane is then replaced by its
  // trapped one. An original placed beneath is left out, since reading starts at `imageChannel_`.
  host::SeparatedImage result = image_;
  for (int32_t channel = 0; channel < static_cast<int32_t>(image_.planes.size()); ++channel) {
    result.planes[static_cast<size_t>(channel)] = planes_[static_cast<size_t>(imageChannel_ + channel)];
  }
  return result;
}

}  // namespace inktrap::cli
