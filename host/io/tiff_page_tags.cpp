/*
 * Moves resolution, descriptive texts and the XMP packet between libtiff's current directory and
 * plain structs. One table ties each text tag to its metadata field, so reading and writing cover
 * the same texts. Readers leave the default for a tag that is absent, and writers skip empty texts
 * and zero resolutions, so such a gap survives a copy. Writers stop at the first failure through
 * TiffHandle::Fail.
 */
#include "io/tiff_page_tags.h"

#include <array>
#include <string>

namespace inktrap::host {

namespace {

struct TextTag {
  ttag_t tag;
  // A pointer to member, so that one loop can reach this field in whichever PageMetadata it is
  // given.
  std::string PageMetadata::*field;
  const char* name;
};

constexpr std::array<TextTag, 6> kTextTags = {{
    {TIFFTAG_ARTIST, &PageMetadata::artist, "artist"},
    {TIFFTAG_COPYRIGHT, &PageMetadata::copyright, "copyright"},
    {TIFFTAG_DATETIME, &PageMetadata::dateTime, "date and time"},
    {TIFFTAG_DOCUMENTNAME, &PageMetadata::documentName, "document name"},
    {TIFFTAG_IMAGEDESCRIPTION, &PageMetadata::imageDescription, "image description"},
    {TIFFTAG_PAGENAME, &PageMetadata::pageName, "page name"},
}};

void SetText(TiffHandle& tiff, ttag_t tag, const std::string& text, const char* name) {
  // TIFF's ASCII values end at the first NUL; a text holding one would be cut short without a word.
  if (text.find('\0') != std::string::npos) tiff.Fail(std::string("the ") + name + " contains a NUL byte");
  if (TIFFSetField(tiff.get(), tag, text.c_str()) != 1)
    tiff.Fail(std::string("cannot set the ") + name + " tag");
}

}  // namespace

TiffResolution ReadResolution(TIFF* tif) {
  TiffResolution resolution;
  // TIFFGetField is variadic and stores a float through these pointers, so they cannot point at
  // the double members directly.
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) == 1) resolution.x = x;
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) == 1) resolution.y = y;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // The cast relies on ResolutionUnit having TIFF's numbers; inches, or an unknown unit such as 7,
  // leave the default kInch.
  if (unit == RESUNIT_NONE || unit == RESUNIT_CENTIMETER) resolution.unit = static_cast<ResolutionUnit>(unit);
  return resolution;
}

PageMetadata ReadPageMetadata(TIFF* tif) {
  PageMetadata metadata;
  for (const TextTag& text : kTextTags) {
    const char* value = nullptr;
    // The assignment copies the text, as libtiff owns what the pointer refers to.
    if (TIFFGetField(tif, text.tag, &value) == 1 && value != nullptr) metadata.*text.field = value;
  }
  uint32_t xmpBytes = 0;
  const uint8_t* xmp = nullptr;
  if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &xmpBytes, &xmp) == 1 && xmp != nullptr)
    metadata.xmp.assign(xmp, xmp + xmpBytes);
  return metadata;
}

void SetResolutionTags(TiffHandle& tiff, const TiffResolution& resolution) {
  TIFF* tif = tiff.get();
  // The unit is written even when both resolutions are 0. After a failure, ok skips the remaining
  // calls, leaving libtiff's first error for the message.
  bool ok = TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(resolution.unit)) == 1;
  if (ok && resolution.x > 0) ok = TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution.x) == 1;
  if (ok && resolution.y > 0) ok = TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution.y) == 1;
  if (!ok) tiff.Fail("cannot set the resolution tags");
}

void SetDescriptiveTags(TiffHandle& tiff, const PageMetadata& metadata, std::span<const uint8_t> xmp,
                        std::string_view software) {
  for (const TextTag& text : kTextTags)
    if (!(metadata.*text.field).empty()) SetText(tiff, text.tag, metadata.*text.field, text.name);
  // SetText passes a C string on, and a string_view need not end in a NUL, hence the copy.
  if (!software.empty()) SetText(tiff, TIFFTAG_SOFTWARE, std::string(software), "software name");
  if (!xmp.empty() &&
      TIFFSetField(tiff.get(), TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data()) != 1)
    tiff.Fail("cannot set the XMP tag");
}

}  // namespace inktrap::host
