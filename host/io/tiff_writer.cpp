/*
 * Turns CMYK-plus-spot pages, or one channel of a page, into 8-bit TIFFs through libtiff.
 * SeparatedTiffWriter works as a small state machine: BeginPage sets the tags and creates an
 * encoder, AddRows feeds it, EndPage writes the directory, and Finish flushes and drops the
 * handle. Two pointers hold that state: a null tiff_ means finished, a non-null page_ means a page
 * is open. PlateTiffWriter takes the same path for a single grey page, with tags and encoder set
 * up in its constructor. The free functions drive these writers for images held whole in memory.
 */
#include "io/tiff_writer.h"

#include <memory>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "io/image_io_error.h"
#include "io/tiff_handle.h"
#include "io/tiff_page_tags.h"
#include "io/tiff_plane_encoder.h"
#include "io/xmp_packet.h"

namespace inktrap::host {

namespace {

// Compared with uncompressed pixel bytes by a strict greater-than, so exactly 2147483648 bytes
// still gives a classic TIFF unless the options ask for BigTIFF.
constexpr uint64_t kBigTiffAbove = uint64_t{2} << 30;

// A tile size of 0, which means strips, passes because 0 % 16 is 0.
void CheckOptions(const std::filesystem::path& file, const TiffWriteOptions& options) {
  if (options.tileSize % 16 != 0) ThrowImageIoError(file, "the tile size must be a multiple of 16");
  CheckCompressionAvailable(file, options.compression);
}

// Each name is followed by its own NUL, the last one too: "Cyan" and "Gold" give 10 bytes. A NUL
// inside a name would read as the end of that name and shift all later ones, hence the refusal.
std::string JoinInkNames(TiffHandle& tiff, const SeparatedImage& image) {
  std::string joined;
  for (const std::string& name : image.inkNames) {
    if (name.find('\0') != std::string::npos) tiff.Fail("an ink name contains a NUL byte");
    joined += name;
    joined += '\0';
  }
  // The length is later cast to uint16_t for the tag, so a longer string would wrap to a wrong
  // count. The terminators count towards the 65535.
  if (joined.size() > UINT16_MAX) tiff.Fail("the ink names are too long for a TIFF");
  return joined;
}

// Needs 4 to 65535 planes, which BeginPage checks first: with fewer, channels - 4 would be
// negative and become a huge vector size.
void SetSeparatedTags(TiffHandle& tiff, const SeparatedImage& image) {
  TIFF* tif = tiff.get();
  const auto channels = static_cast<uint16_t>(image.planes.size());
  const std::vector<uint16_t> extraSamples(channels - 4, EXTRASAMPLE_UNSPECIFIED);
  // TIFFSetField is variadic, so the casts must match the types libtiff reads for each tag. The
  // chain stops at the first tag refused.
  bool ok =
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width)) &&
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height)) &&
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels) &&
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED) &&
      TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK) && TIFFSetField(tif, TIFFTAG_NUMBEROFINKS, channels) &&
      TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Six channels give two extra samples; plain CMYK gives none and leaves the tag out.
  if (ok && !extraSamples.empty())
    ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extraSamples.size()),
                      extraSamples.data());
  if (ok && !image.inkNames.empty()) {
    const std::string names = JoinInkNames(tiff, image);
    ok = TIFFSetField(tif, TIFFTAG_INKNAMES, static_cast<uint16_t>(names.size()), names.data());
  }
  if (ok && !image.iccProfile.empty())
    ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.iccProfile.size()),
                      image.iccProfile.data());
  if (!ok) tiff.Fail("cannot set the TIFF tags");
}

// Shared by pages and plates. With markTrapped, even a page without XMP gets a packet, since
// MarkXmpTrapped falls back to a fresh one.
void SetPageTags(TiffHandle& tiff, double xResolution, double yResolution, ResolutionUnit unit,
                 const PageMetadata& metadata, const TiffWriteOptions& options) {
  SetResolutionTags(tiff, {.x = xResolution, .y = yResolution, .unit = unit});
  if (options.markTrapped)
    SetDescriptiveTags(tiff, metadata, MarkXmpTrapped(metadata.xmp), options.software);
  else
    SetDescriptiveTags(tiff, metadata, metadata.xmp, options.software);
}

}  // namespace

SeparatedTiffWriter::SeparatedTiffWriter(const std::filesystem::path& file, int descriptor,
                                         const TiffWriteOptions& options, uint64_t expectedBytes)
    : file_(file), options_(options) {
  CheckOptions(file, options);
  tiff_ = std::make_unique<TiffHandle>(file, descriptor, options.bigTiff || expectedBytes > kBigTiffAbove);
}

// Defined here because the header only forward-declares the types the unique_ptrs delete. Members
// go in reverse order, so an open encoder is destroyed before the handle it was built on.
SeparatedTiffWriter::~SeparatedTiffWriter() = default;

void SeparatedTiffWriter::AddPage(const SeparatedImage& page, int32_t index, int32_t pageCount) {
  BeginPage(page, index, pageCount);
  // A page whose planes are all empty passes for a header.
  if (const std::string problem = DescribeInconsistency(page); !problem.empty()) tiff_->Fail(problem);
  std::vector<const uint8_t*> planes;
  for (const std::vector<uint8_t>& plane : page.planes)
    planes.push_back(plane.data());
  AddRows(planes, page.height);
  EndPage();
}

void SeparatedTiffWriter::BeginPage(const SeparatedImage& header, int32_t index, int32_t pageCount) {
  if (tiff_ == nullptr) ThrowImageIoError(file_, "the file is already finished");
  TiffHandle& tiff = *tiff_;
  if (page_ != nullptr) tiff.Fail("the page begun is not ended");
  // Set before the checks below so that their failures can name the page. Index 0 of 3 gives "page
  // 1"; the sum is 64-bit because index is not yet range-checked.
  tiff.SetContext(pageCount > 1 ? "page " + std::to_string(int64_t{index} + 1) : std::string());
  if (const std::string problem = DescribeHeaderInconsistency(header); !problem.empty()) tiff.Fail(problem);
  if (header.planes.size() < 4 || header.planes.size() > UINT16_MAX)
    tiff.Fail(std::to_string(header.planes.size()) +
              " channels; a separated CMYK TIFF holds from 4 to 65535");
  // Also rejects a page count of 0 or less, as no index is then below it. Both numbers must fit
  // the 16-bit page number tag.
  if (index < 0 || index >= pageCount || pageCount > UINT16_MAX)
    tiff.Fail("no page index " + std::to_string(index) + " in a document of " + std::to_string(pageCount) +
              " pages");
  SetSeparatedTags(tiff, header);
  SetPageTags(tiff, header.xResolution, header.yResolution, header.resolutionUnit, header.metadata, options_);
  if (pageCount > 1 && (TIFFSetField(tiff.get(), TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) != 1 ||
                        TIFFSetField(tiff.get(), TIFFTAG_PAGENUMBER, static_cast<uint16_t>(index),
                                     static_cast<uint16_t>(pageCount)) != 1))
    tiff.Fail("cannot set the page number");
  // Created last: if a step above throws, page_ stays null and no page counts as begun.
  page_ = std::make_unique<TiffPlaneEncoder>(tiff, header.width, header.height, header.planes.size(), true,
                                             options_);
}

void SeparatedTiffWriter::AddRows(std::span<const uint8_t* const> planes, int32_t rows) {
  if (page_ == nullptr) ThrowImageIoError(file_, "no page is begun");
  page_->AddRows(planes, rows);
}

void SeparatedTiffWriter::EndPage() {
  if (page_ == nullptr) ThrowImageIoError(file_, "no page is begun");
  // If this throws, page_ stays set and the page is not counted, so a later Finish refuses the
  // file.
  page_->Finish();
  page_.reset();
  TiffHandle& tiff = *tiff_;
  tiff.ForgetErrors();
  // The directory records where the strips or tiles lie, so it follows the encoder's Finish.
  // libtiff then starts an empty directory for the next page's tags.
  if (TIFFWriteDirectory(tiff.get()) != 1) tiff.Fail("cannot write the page");
  ++pagesWritten_;
}

void SeparatedTiffWriter::Finish() {
  if (tiff_ == nullptr) ThrowImageIoError(file_, "the file is already finished");
  if (page_ != nullptr) tiff_->Fail("the page begun is not ended");
  if (pagesWritten_ == 0) ThrowImageIoError(file_, "no page to write");
  // Clears the last page's context, as the flush concerns the whole file.
  tiff_->SetContext({});
  tiff_->Flush();
  tiff_.reset();
}

void WriteSeparatedTiff(const SeparatedImage& image, const std::filesystem::path& target,
                        const TiffWriteOptions& options) {
  // Widened before multiplying: 30000 x 30000 x 4 channels is 3600000000, beyond a signed 32-bit
  // int and enough to select BigTIFF.
  const uint64_t dataBytes = uint64_t{static_cast<uint32_t>(image.width)} *
                             static_cast<uint32_t>(image.height) * image.planes.size();
  AtomicFile file(target, options.inputs);
  SeparatedTiffWriter writer(target, file.Descriptor(), options, dataBytes);
  writer.AddPage(image, 0, 1);
  writer.Finish();
  // Reached only when nothing above threw.
  file.Commit();
}

void WritePlateTiff(const SeparatedImage& page, size_t channel, const std::filesystem::path& file,
                    int descriptor, const TiffWriteOptions& options) {
  // The writer checks only the header, which may have empty planes; here the plane's bytes are
  // read, so the full check is needed.
  if (const std::string problem = DescribeInconsistency(page); !problem.empty())
    ThrowImageIoError(file, problem);
  PlateTiffWriter writer(page, channel, file, descriptor, options);
  // The constructor has already rejected a channel out of range, so this index is valid.
  writer.AddRows(page.planes[channel].data(), page.height);
  writer.Finish();
}

PlateTiffWriter::PlateTiffWriter(const SeparatedImage& header, size_t channel,
                                 const std::filesystem::path& file, int descriptor,
                                 const TiffWriteOptions& options) {
  CheckOptions(file, options);
  if (const std::string problem = DescribeHeaderInconsistency(header); !problem.empty())
    ThrowImageIoError(file, problem);
  if (channel >= header.planes.size())
    ThrowImageIoError(file, "no channel " + std::to_string(channel) + " in a page of " +
                                std::to_string(header.planes.size()));
  // One byte per pixel, as a plate holds one channel: 30000 x 30000 is 900000000 and stays
  // classic.
  const uint64_t dataBytes =
      uint64_t{static_cast<uint32_t>(header.width)} * static_cast<uint32_t>(header.height);
  tiff_ = std::make_unique<TiffHandle>(file, descriptor, options.bigTiff || dataBytes > kBigTiffAbove);
  TiffHandle& tiff = *tiff_;
  TIFF* tif = tiff.get();
  if (TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(header.width)) != 1 ||
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(header.height)) != 1 ||
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) != 1 ||
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) != 1 ||
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) != 1 ||
      TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != 1)
    tiff.Fail("cannot set the TIFF tags");
  SetPageTags(tiff, header.xResolution, header.yResolution, header.resolutionUnit, header.metadata, options);
  // Min-is-black grey levels are the plane's bytes as they are: 0 full ink reads as black.
  encoder_ = std::make_unique<TiffPlaneEncoder>(tiff, header.width, header.height, 1, false, options);
}

PlateTiffWriter::~PlateTiffWriter() = default;

void PlateTiffWriter::AddRows(const uint8_t* plane, int32_t rows) {
  // Wraps the single pointer as a one-channel span, valid for this call.
  encoder_->AddRows({&plane, 1}, rows);
}

void PlateTiffWriter::Finish() {
  encoder_->Finish();
  tiff_->Flush();
}

}  // namespace inktrap::host
