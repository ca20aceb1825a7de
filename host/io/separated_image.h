// A separated image held whole in memory, in the library's ink convention.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace inktrap::host {

// Values as in TIFF's ResolutionUnit.
enum class ResolutionUnit : uint16_t { kNone = 1, kInch = 2, kCentimeter = 3 };

// The descriptive tags of a page that a trapped copy keeps; empty strings are tags the file lacks.
struct PageMetadata {
  std::string artist;
  std::string copyright;
  std::string dateTime;
  std::string documentName;
  std::string imageDescription;
  std::string pageName;
  // The XMP packet (tag 700) as stored; empty when there is none.
  std::vector<uint8_t> xmp;
};

// How an ink looks at full coverage, as amounts of the process inks from 0 (none) to 1 (full), in the
// order cyan, magenta, yellow, black.
using CmykEquivalent = std::array<double, 4>;

struct SeparatedImage {
  int32_t width = 0;
  int32_t height = 0;
  // One plane per channel, width × height bytes, rows packed; 0 is full ink and 255 no ink. Channels 0 to
  // 3 are cyan, magenta, yellow and black, higher ones spot inks.
  std::vector<std::vector<uint8_t>> planes;
  // Empty, or one name per channel.
  std::vector<std::string> inkNames;
  // Pixels per unit; 0 when the file gave none.
  double xResolution = 0;
  double yResolution = 0;
  ResolutionUnit resolutionUnit = ResolutionUnit::kInch;
  // The embedded ICC profile as stored; empty when there is none.
  std::vector<uint8_t> iccProfile;
  // Empty, or one entry per channel: the ink's CMYK equivalent where the source gave one (a renderer's
  // report of a spot ink, say).
  std::vector<std::optional<CmykEquivalent>> inkEquivalents;
  PageMetadata metadata;
};

// Bare paper: every channel at 255. Throws std::length_error when the planes cannot be addressed.
SeparatedImage BlankSeparatedImage(int32_t width, int32_t height, size_t channels);

// Why the image's fields disagree with each other (plane sizes, counts of names and equivalents, an
// equivalent outside 0 to 1), or empty when they agree.
std::string DescribeInconsistency(const SeparatedImage& image);
// The same but for the planes, which may be left empty: for the header of a page whose rows come later.
std::string DescribeHeaderInconsistency(const SeparatedImage& header);

}  // namespace inktrap::host
