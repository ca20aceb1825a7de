// What the image I/O suites share: a private folder per test, byte-level file access, refusal checks and
// TIFFs made with libtiff directly, so that the readers are tested on files our writer did not make.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/separated_image.h"

namespace inktrap::host {

class ImageIoTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path File(const std::string& name) const { return dir_ / name; }
  std::vector<std::filesystem::path> Listing() const;

  std::filesystem::path dir_;
};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);

// Runs `read`, which must throw ImageIoError mentioning the file and `reason` without printing anything.
void ExpectRefused(const std::function<void()>& read, const std::filesystem::path& file,
                   const std::string& reason);

// What a TIFF stores at (x, y) in sample s: ink amounts for separated files, grey levels for grey ones.
uint8_t Stored(uint32_t x, uint32_t y, uint32_t s);

struct RawTiff {
  uint32_t width = 19;
  uint32_t height = 11;
  uint16_t samples = 5;
  uint16_t bitsPerSample = 8;
  uint16_t photometric = PHOTOMETRIC_SEPARATED;
  uint16_t compression = COMPRESSION_NONE;
  bool planar = false;
  // 0 for strips of rowsPerStrip rows.
  uint32_t tile = 0;
  uint32_t rowsPerStrip = 4;
  bool alpha = false;
  // Sample s holds Stored(x, y, s + firstPattern), so that pages can differ.
  uint32_t firstPattern = 0;
  // Left out when 0.
  uint32_t subfileType = 0;
  uint16_t inkSet = 0;
  // NUL-separated; by default "Cyan", "Magenta", "Yellow", "Black", "Spot 1" for a separated image of
  // five samples, none otherwise.
  std::optional<std::string> inkNames{};
  // Sets further tags before the pixels are written.
  std::function<void(TIFF*)> moreTags{};
};

// One directory per layout, in order.
void WriteRawTiffPages(const std::filesystem::path& file, std::span<const RawTiff> directories);
void WriteRawTiff(const std::filesystem::path& file, const RawTiff& layout);

// Where the 12-byte entry for `tag` lies in directory `directory` (from 0) of a little-endian classic
// TIFF held in `bytes`.
size_t FindEntry(const std::vector<uint8_t>& bytes, uint16_t tag, uint32_t directory = 0);
// Sets an entry of a little-endian classic TIFF's first directory to a LONG value.
void PatchTag(const std::filesystem::path& file, uint16_t tag, uint32_t value);

// Six channels of distinct bytes with ink names, resolution and a profile.
SeparatedImage PatternImage(int32_t width, int32_t height);

}  // namespace inktrap::host
