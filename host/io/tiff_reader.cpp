/*
 * Checks that a TIFF page is of the kind asked for, fills in its description and leaves the pixels
 * to a TiffRowDecoder. In SeparatedTiffReader the reading methods go through Inspect, which
 * selects the page on the one shared handle; since that moves the handle off the page ReadRows was
 * streaming, Inspect drops the kept decoder first. PlateTiffReader stays on the first page, so it
 * checks once in its constructor and keeps its decoder for life. The free functions wrap a
 * short-lived reader and return images that own their data.
 */
#include "io/tiff_reader.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/image_io_error.h"
#include "io/tiff_handle.h"
#include "io/tiff_page_tags.h"
#include "io/tiff_pages.h"
#include "io/tiff_plane_decoder.h"

namespace inktrap::host {

namespace {

std::string PhotometricName(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
      return "min-is-white grey";
    case PHOTOMETRIC_MINISBLACK:
      return "min-is-black grey";
    case PHOTOMETRIC_RGB:
      return "RGB";
    case PHOTOMETRIC_PALETTE:
      return "palette colour";
    case PHOTOMETRIC_MASK:
      return "transparency mask";
    case PHOTOMETRIC_SEPARATED:
      return "separated";
    case PHOTOMETRIC_YCBCR:
      return "YCbCr";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      return "Lab";
    default:
      return "photometric interpretation " + std::to_string(photometric);
  }
}

void CheckExtraSamples(TiffHandle& tiff) {
  uint16_t count = 0;
  uint16_t* types = nullptr;
  // Without the tag there is nothing to refuse. Extra samples of unspecified meaning pass and are
  // kept as further ink channels.
  if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &count, &types) != 1) return;
  for (uint16_t i = 0; i < count; ++i) {
    if (types[i] != EXTRASAMPLE_UNSPECIFIED)
      tiff.Fail("extra sample " + std::to_string(i) + " is an alpha channel, not an ink");
  }
}

// InkNames lists one NUL-terminated name per ink, NumberOfInks of them; libtiff checks the two agree.
std::vector<std::string> ReadInkNames(TIFF* tif, size_t channels) {
  const char* names = nullptr;
  uint16_t inkCount = 0;
  // An empty result stands for "no names", which Inspect refuses for a multi-ink image and accepts
  // for a CMYK one.
  if (TIFFGetField(tif, TIFFTAG_INKNAMES, &names) != 1 || names == nullptr ||
      TIFFGetField(tif, TIFFTAG_NUMBEROFINKS, &inkCount) != 1)
    return {};
  std::vector<std::string> result;
  for (uint16_t i = 0; i < inkCount && result.size() < channels; ++i) {
    // Copies up to the NUL, and the next line steps over it: "Cyan" has size 4, so the following
    // name starts 5 bytes on. Names beyond the channel count are not read.
    result.emplace_back(names);
    names += result.back().size() + 1;
  }
  // Channels beyond the named inks keep empty names so that names stay one per channel.
  result.resize(channels);
  return result;
}

}  // namespace

// The members are built in the order they are declared, so the handle exists before TiffPages is
// made from it, and they are destroyed in reverse, decoder and pages before the handle.
SeparatedTiffReader::SeparatedTiffReader(const std::filesystem::path& file, uint64_t byteLimit)
    : tiff_(std::make_unique<TiffHandle>(file)),
      byteLimit_(byteLimit),
      pages_(std::make_unique<TiffPages>(*tiff_)) {}

// Defined here because the header only forward-declares the types the unique_ptrs delete;
// PlateTiffReader's destructor is here for the same reason.
SeparatedTiffReader::~SeparatedTiffReader() = default;

int32_t SeparatedTiffReader::PageCount() const {
  return static_cast<int32_t>(pages_->Count());
}

std::unique_ptr<TiffRowDecoder> SeparatedTiffReader::Inspect(int32_t index, uint64_t byteLimit,
                                                             SeparatedImage& image) {
  TiffHandle& tiff = *tiff_;
  // The page ReadRows had is no longer selected.
  rows_.reset();
  // Cleared before anything can throw, so after a failed call ReadRows inspects its page again
  // rather than using a stale decoder.
  rowsPage_ = -1;
  // The message counts pages from 1, and the sum is widened because the largest int32_t plus 1
  // would overflow.
  if (index < 0 || static_cast<size_t>(index) >= pages_->Count())
    ThrowImageIoError(tiff.File(), "there is no page " + std::to_string(int64_t{index} + 1));
  // Makes the page current on the handle; the tag reads below all depend on it.
  pages_->Select(static_cast<size_t>(index));
  TIFF* tif = tiff.get();
  const TiffLayout layout = ReadTiffLayout(tiff, byteLimit);
  if (layout.photometric != PHOTOMETRIC_SEPARATED)
    tiff.Fail(PhotometricName(layout.photometric) + " image is not a separated CMYK image");
  if (layout.samples < 4)
    tiff.Fail(std::to_string(layout.samples) + " samples per pixel, a CMYK image needs at least 4");
  uint16_t inkSet = 0;
  // The defaulted read yields CMYK for a file without the tag, so such a file is accepted.
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
  if (inkSet != INKSET_CMYK && inkSet != INKSET_MULTIINK)
    tiff.Fail("ink set " + std::to_string(inkSet) + " is neither CMYK nor multi-ink");
  // Comes after the checks of the image's kind, so a damaged file of the wrong kind is reported as
  // the wrong kind.
  pages_->CheckUndamaged();
  image.inkNames = ReadInkNames(tif, layout.samples);
  // A multi-ink file has no fixed ink order, so its names are all that tells the inks apart; its first
  // four channels are taken as cyan, magenta, yellow and black, as in a CMYK file.
  if (inkSet == INKSET_MULTIINK && image.inkNames.empty()) tiff.Fail("a multi-ink image without ink names");
  CheckExtraSamples(tiff);

  image.width = static_cast<int32_t>(layout.width);
  image.height = static_cast<int32_t>(layout.height);
  const TiffResolution resolution = ReadResolution(tif);
  image.xResolution = resolution.x;
  image.yResolution = resolution.y;
  image.resolutionUnit = resolution.unit;
  // The profile's memory belongs to libtiff and goes with the current directory, so the bytes are
  // copied into the image.
  uint32_t profileBytes = 0;
  const uint8_t* profile = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileBytes, &profile) == 1 && profile != nullptr)
    image.iccProfile.assign(profile, profile + profileBytes);
  image.metadata = ReadPageMetadata(tif);
  image.planes.resize(layout.samples);
  // TIFF's separated samples count ink (0 none, 255 full), the complement of our planes (0 full ink).
  return std::make_unique<TiffRowDecoder>(tiff, layout, true);
}

SeparatedImage SeparatedTiffReader::ReadPage(int32_t index) {
  SeparatedImage image;
  // Inspect fills the description and sizes `planes` with empty vectors, which the decoded ones
  // then replace.
  image.planes = Inspect(index, byteLimit_, image)->DecodePage();
  return image;
}

SeparatedImage SeparatedTiffReader::ReadPageHeader(int32_t index) {
  SeparatedImage image;
  // The returned decoder is dropped unused; the call is made for its checks and for the fields it
  // fills.
  Inspect(index, kNoByteLimit, image);
  return image;
}

void SeparatedTiffReader::ReadRows(int32_t index, int32_t top, int32_t bottom,
                                   std::span<uint8_t* const> planes) {
  // ReadPage or ReadPageHeader between two calls resets rows_, even for the same page, so the next
  // window is inspected anew and loses the strip or row of tiles kept for it. Alternating between
  // two pages costs the same on each call.
  if (rows_ == nullptr || rowsPage_ != index) {
    SeparatedImage header;
    rows_ = Inspect(index, kNoByteLimit, header);
    // Set only once Inspect has succeeded, so rowsPage_ names a page that rows_ can decode.
    rowsPage_ = index;
  }
  const TiffLayout& layout = rows_->Layout();
  // The first two tests rule out a negative `bottom` before it is cast to unsigned. An empty
  // window, top equal to bottom, passes.
  if (top < 0 || top > bottom || static_cast<uint32_t>(bottom) > layout.height)
    tiff_->Fail("no rows " + std::to_string(top) + " to " + std::to_string(bottom) + " in a page of " +
                std::to_string(layout.height));
  if (planes.size() != layout.samples)
    tiff_->Fail(std::to_string(planes.size()) + " planes for a page of " + std::to_string(layout.samples) +
                " channels");
  rows_->DecodeRows(static_cast<uint32_t>(top), static_cast<uint32_t>(bottom), planes);
}

SeparatedImage ReadSeparatedTiff(const std::filesystem::path& file, uint64_t byteLimit) {
  return SeparatedTiffReader(file, byteLimit).ReadPage(0);
}

// Windows are never held as a whole page, so no limit applies; ReadPlateTiff, a friend, uses the
// private constructor to pass one.
PlateTiffReader::PlateTiffReader(const std::filesystem::path& file) : PlateTiffReader(file, kNoByteLimit) {}

PlateTiffReader::PlateTiffReader(const std::filesystem::path& file, uint64_t byteLimit)
    : tiff_(std::make_unique<TiffHandle>(file)), pages_(std::make_unique<TiffPages>(*tiff_)) {
  TiffHandle& tiff = *tiff_;
  pages_->Select(0);
  const TiffLayout layout = ReadTiffLayout(tiff, byteLimit);
  if (layout.photometric != PHOTOMETRIC_MINISBLACK && layout.photometric != PHOTOMETRIC_MINISWHITE)
    tiff.Fail(PhotometricName(layout.photometric) + " image is not a grey image");
  // Also turns away grey with an alpha channel, which has 2 samples, so no separate check of extra
  // samples is needed.
  if (layout.samples != 1)
    tiff.Fail(std::to_string(layout.samples) + " samples per pixel, a grey image needs 1");
  pages_->CheckUndamaged();
  header_.width = static_cast<int32_t>(layout.width);
  header_.height = static_cast<int32_t>(layout.height);
  const TiffResolution resolution = ReadResolution(tiff.get());
  header_.xResolution = resolution.x;
  header_.yResolution = resolution.y;
  header_.resolutionUnit = resolution.unit;
  header_.metadata = ReadPageMetadata(tiff.get());
  // Min-is-white stores white as 0, so its samples are complemented: a stored 0 becomes 255,
  // paper.
  rows_ = std::make_unique<TiffRowDecoder>(tiff, layout, layout.photometric == PHOTOMETRIC_MINISWHITE);
}

PlateTiffReader::~PlateTiffReader() = default;

void PlateTiffReader::ReadRows(int32_t top, int32_t bottom, uint8_t* plane) {
  if (top < 0 || top > bottom || bottom > header_.height)
    tiff_->Fail("no rows " + std::to_string(top) + " to " + std::to_string(bottom) + " in a plate of " +
                std::to_string(header_.height));
  // The one plane is passed as a span of length 1, matching the single sample checked in the
  // constructor.
  rows_->DecodeRows(static_cast<uint32_t>(top), static_cast<uint32_t>(bottom), {&plane, 1});
}

PlateImage ReadPlateTiff(const std::filesystem::path& file, uint64_t byteLimit) {
  PlateTiffReader reader(file, byteLimit);
  // header_ has an empty plane, so the copy is cheap; the pixels are then moved in. front() is
  // valid because the page has exactly one sample.
  PlateImage plate = reader.header_;
  plate.plane = std::move(reader.rows_->DecodePage().front());
  return plate;
}

PixelImage ReadGreyTiff(const std::filesystem::path& file, uint64_t byteLimit) {
  PlateImage plate = ReadPlateTiff(file, byteLimit);
  // Resolution and metadata are left behind; the pixels are moved, not copied.
  return {
      .width = plate.width, .height = plate.height, .samplesPerPixel = 1, .pixels = std::move(plate.plane)};
}

}  // namespace inktrap::host
