/*
 * Checks image input and output by writing a file, reading it through the code under test and
 * comparing samples with the formula that made them. Readers get files made directly with libtiff
 * or libpng, while the writers' results are read back by our reader or by those libraries.
 * Refusals go through ExpectRefused, which ties the message to the file and the reason. Planes
 * hold 255 for no ink and 0 for full ink, the complement of what a separated TIFF stores, and many
 * expected values rest on that. The later tests cover output that must not leave partial files,
 * and then colour rendering on images a few pixels wide.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cmyk_test_profile.h"
#include "image_io_fixture.h"
#include "io/atomic_file.h"
#include "io/grey_image_reader.h"
#include "io/image_io_error.h"
#include "io/png_writer.h"
#include "io/preview.h"
#include "io/tiff_reader.h"
#include "io/tiff_writer.h"
#include "io/trap_map.h"

namespace inktrap::host {
namespace {

namespace fs = std::filesystem;

struct RawLayoutCase {
  const char* name;
  RawTiff layout;
};

TEST_F(ImageIoTest, ReadsSeparatedTiffsOfEveryLayoutAsComplementedPlanes) {
  // The tiled sizes are no multiples of 16, so edge tiles are only partly used: 33 by 17 needs
  // three columns and two rows of tiles, the last of each holding a single column or row of the
  // image.
  const RawLayoutCase cases[] = {
      {"contiguous strips", {}},
      {"planar strips", {.planar = true}},
      {"contiguous tiles LZW", {.width = 40, .height = 20, .compression = COMPRESSION_LZW, .tile = 16}},
      {"planar tiles Deflate",
       {.width = 33, .height = 17, .compression = COMPRESSION_ADOBE_DEFLATE, .planar = true, .tile = 16}},
      {"one strip PackBits", {.compression = COMPRESSION_PACKBITS, .rowsPerStrip = 11}},
      // Strips of a row, many more than the threads that decode them and in several bands.
      {"planar strips of a row LZW",
       {.width = 23, .height = 97, .compression = COMPRESSION_LZW, .planar = true, .rowsPerStrip = 1}},
      {"contiguous strips of a row zstd",
       {.width = 7, .height = 131, .compression = COMPRESSION_ZSTD, .rowsPerStrip = 1}},
  };
  for (const RawLayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is reused, so each case replaces the file of the one before.
    const fs::path file = File("raw.tif");
    WriteRawTiff(file, c.layout);
    const SeparatedImage image = ReadSeparatedTiff(file);
    ASSERT_EQ(image.width, static_cast<int32_t>(c.layout.width));
    ASSERT_EQ(image.height, static_cast<int32_t>(c.layout.height));
    ASSERT_EQ(image.planes.size(), 5u);
    // Every layout must give the same planes. Stored(3, 2, 1) is 162, so plane 1 holds 93 at (3,
    // 2).
    for (uint32_t s = 0; s < 5; ++s)
      for (uint32_t y = 0; y < c.layout.height; ++y)
        for (uint32_t x = 0; x < c.layout.width; ++x)
          ASSERT_EQ(image.planes[s][y * c.layout.width + x], 255 - Stored(x, y, s))
              << x << "," << y << "," << s;
    EXPECT_EQ(image.inkNames, (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Spot 1"}));
    EXPECT_EQ(image.xResolution, 2400.0);
    EXPECT_EQ(image.yResolution, 1200.0);
    EXPECT_EQ(image.resolutionUnit, ResolutionUnit::kCentimeter);
  }
}

struct RefusalCase {
  const char* name;
  RawTiff layout;
  // A part of the expected message, not all of it.
  const char* reason;
};

TEST_F(ImageIoTest, RefusesTiffsThatAreNotEightBitSeparatedInks) {
  // Each case departs from the fixture's default, an 8-bit separated image of five samples, only
  // as far as its reason needs. "alpha" keeps five samples and changes just the type of the fifth.
  const RefusalCase cases[] = {
      {"16-bit", {.bitsPerSample = 16}, "16-bit samples are not supported"},
      {"RGB", {.samples = 3, .photometric = PHOTOMETRIC_RGB}, "RGB image is not a separated CMYK image"},
      {"palette",
       {.samples = 1, .photometric = PHOTOMETRIC_PALETTE},
       "palette colour image is not a separated"},
      {"grey", {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK}, "grey image is not a separated"},
      {"three inks", {.samples = 3}, "a CMYK image needs at least 4"},
      {"alpha", {.alpha = true}, "extra sample 0 is an alpha channel"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name becomes the file name, which the message has to contain, spaces included.
    const fs::path file = File(std::string(c.name) + ".tif");
    WriteRawTiff(file, c.layout);
    ExpectRefused([&] { ReadSeparatedTiff(file); }, file, c.reason);
  }
}

struct DamageCase {
  const char* name;
  std::function<void(const fs::path&)> damage;
  const char* reason;
};

TEST_F(ImageIoTest, RefusesDamagedAndOverclaimingTiffs) {
  const auto truncateTo = [](size_t bytes) {
    // The size is captured by value because this lambda outlives the call that made it.
    return [bytes](const fs::path& file) { fs::resize_file(file, bytes); };
  };
  // The fixture writes pixels before the directory, so cutting the file in half loses the
  // directory and the file cannot even be opened. A cut to 8 bytes keeps the header, whose
  // directory offset then points past the end. The patched cases stay well formed and lie only
  // about the size.
  const DamageCase cases[] = {
      {"header only", truncateTo(8), "not a readable TIFF"},
      {"cut in half", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); },
       "not a readable TIFF"},
      {"no TIFF at all",
       [](const fs::path& file) {
         WriteBytes(file, {'h', 'e', 'l', 'l', 'o'});
       },
       "not a readable TIFF"},
      {"claims more rows than stored",
       [](const fs::path& file) { PatchTag(file, TIFFTAG_IMAGELENGTH, 60000); }, "the file is damaged"},
      {"taller than a raster can be",
       [](const fs::path& file) { PatchTag(file, TIFFTAG_IMAGELENGTH, 3000000000u); }, "too large"},
      {"overflowing size",
       [](const fs::path& file) {
         PatchTag(file, TIFFTAG_IMAGEWIDTH, 0x7fffffffu);
         PatchTag(file, TIFFTAG_IMAGELENGTH, 0x7fffffffu);
       },
       "not a readable TIFF"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = File("damaged.tif");
    // One strip holds the whole image whatever its height, so a patched length needs no further
    // strips in the directory. With 60000 rows claimed, the strip still holds 64. The file is
    // written anew because the damage is done in place.
    WriteRawTiff(file, {.width = 64, .height = 64, .rowsPerStrip = 0xffffffffu});
    c.damage(file);
    ExpectRefused([&] { ReadSeparatedTiff(file); }, file, c.reason);
  }
}

// ---- Round trips through our writer ----------------------------------------------------------------------

struct WriteCase {
  const char* name;
  int32_t width;
  int32_t height;
  TiffWriteOptions options;
};

TEST_F(ImageIoTest, RoundTripKeepsChannelsInkNamesResolutionAndProfile) {
  // The cases combine contiguous or planar data with strips or tiles, and small images with ones
  // large enough for several strips. At 37 by 23 the tiles of 16 leave partly filled edges.
  const WriteCase cases[] = {
      {"contiguous strips", 37, 23, {.compression = TiffCompression::kNone}},
      {"contiguous strips LZW, several strips", 1500, 200, {}},
      {"planar strips Deflate, several strips",
       3000,
       400,
       {.compression = TiffCompression::kDeflate, .planar = true}},
      {"contiguous tiles Deflate", 37, 23, {.compression = TiffCompression::kDeflate, .tileSize = 16}},
      {"planar tiles PackBits",
       70,
       33,
       {.compression = TiffCompression::kPackBits, .planar = true, .tileSize = 32}},
      {"planar tiles BigTIFF", 37, 23, {.planar = true, .tileSize = 16, .bigTiff = true}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SeparatedImage image = PatternImage(c.width, c.height);
    const fs::path file = File("plate.tif");
    WriteSeparatedTiff(image, file, c.options);
    const SeparatedImage back = ReadSeparatedTiff(file);
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_TRUE(back.planes == image.planes);
    EXPECT_EQ(back.inkNames, image.inkNames);
    EXPECT_EQ(back.xResolution, image.xResolution);
    EXPECT_EQ(back.yResolution, image.yResolution);
    EXPECT_EQ(back.resolutionUnit, image.resolutionUnit);
    EXPECT_EQ(back.iccProfile, image.iccProfile);

    // On disk: separated CMYK with the spots as extra samples, in TIFF's ink amounts.
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    // Reading back with our own reader would miss an error made the same way in both directions,
    // so the stored form is checked with libtiff too.
    ASSERT_NE(tif, nullptr);
    uint16_t photometric = 0, inkSet = 0, extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // The defaulted getter also answers when the tag is absent, and then gives CMYK.
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    EXPECT_EQ(photometric, PHOTOMETRIC_SEPARATED);
    EXPECT_EQ(inkSet, INKSET_CMYK);
    // Six channels less the four of CMYK.
    EXPECT_EQ(extraCount, 2);
    EXPECT_EQ(TIFFIsBigTIFF(tif) != 0, c.options.bigTiff);
    // Sized for one whole decoded tile or strip, since the -1 below asks for all of it.
    std::vector<uint8_t> first(
        static_cast<size_t>(TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif)));
    ASSERT_GT(TIFFIsTiled(tif) ? TIFFReadEncodedTile(tif, 0, first.data(), -1)
                               : TIFFReadEncodedStrip(tif, 0, first.data(), -1),
              0);
    // The first byte is sample 0 at (0, 0) in contiguous and planar files alike, so one check
    // serves every layout. The pattern is 0 there, so the file must hold 255.
    EXPECT_EQ(first[0], 255 - image.planes[0][0]);
    TIFFClose(tif);
  }
}

// ---- Grey masks
// ---------------------------------------------------------------------------------------------

TEST_F(ImageIoTest, ReadsGreyTiffsAsWhiteHigh) {
  // The same bytes are written under both meanings. At (1, 0) the file stores 29, which reads as
  // 29 where 0 is black and as 226 where 0 is white.
  for (const uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
    SCOPED_TRACE(photometric);
    const fs::path file = File("mask.tif");
    WriteRawTiff(file,
                 {.samples = 1, .photometric = photometric, .compression = COMPRESSION_LZW, .tile = 16});
    const PixelImage mask = ReadGreyImage(file);
    ASSERT_EQ(mask.width, 19);
    ASSERT_EQ(mask.height, 11);
    ASSERT_EQ(mask.samplesPerPixel, 1);
    for (uint32_t y = 0; y < 11; ++y) {
      for (uint32_t x = 0; x < 19; ++x) {
        const uint8_t stored = Stored(x, y, 0);
        ASSERT_EQ(mask.pixels[y * 19 + x], photometric == PHOTOMETRIC_MINISWHITE ? 255 - stored : stored);
      }
    }
  }
  const fs::path rgb = File("rgb.tif");
  WriteRawTiff(rgb, {.samples = 3, .photometric = PHOTOMETRIC_RGB});
  // The grey reader words its refusal differently from the separated reader, which says that RGB
  // is not a separated CMYK image.
  ExpectRefused([&] { ReadGreyImage(rgb); }, rgb, "RGB image is not a grey image");
}

struct RawPng {
  uint32_t width = 23;
  uint32_t height = 9;
  int bitDepth = 8;
  int colourType = PNG_COLOR_TYPE_GRAY;
  int interlace = PNG_INTERLACE_NONE;
};

// The grey level PNG fixtures hold at (x, y), at their bit depth.
uint32_t Level(uint32_t x, uint32_t y, int bitDepth) {
  // Wraps at the largest level of the depth: 5 * 3 + 3 * 1 = 18 at (3, 1) becomes 2 at 4 bits and
  // 0 at 1 bit.
  return (x * 5 + y * 3) % (1u << bitDepth);
}

bool WritePngRows(png_structp png, png_infop info, std::FILE* file, const RawPng& layout, png_bytepp rows) {
  // libpng reports an error by jumping back here, so this comes before the other calls. The jump
  // must not skip C++ destructors, which is why the vectors live in the caller and this function
  // holds only plain data.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colourType, layout.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
  if (layout.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 2);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

void WriteRawPng(const fs::path& file, const RawPng& layout) {
  const int channels = layout.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  // Rows are rounded up to whole bytes: 23 pixels take 3 bytes at 1 bit and 12 bytes at 4 bits.
  const size_t rowBytes = (size_t{layout.width} * channels * layout.bitDepth + 7) / 8;
  std::vector<std::vector<uint8_t>> rows(layout.height, std::vector<uint8_t>(rowBytes, 0));
  std::vector<png_bytep> rowPointers;
  for (uint32_t y = 0; y < layout.height; ++y) {
    for (uint32_t x = 0; x < layout.width; ++x) {
      // A palette image stores indices, and only 0 and 1 have an entry.
      const uint32_t level =
          layout.colourType == PNG_COLOR_TYPE_PALETTE ? x % 2 : Level(x, y, layout.bitDepth);
      for (int c = 0; c < channels; ++c) {
        const size_t bit = (size_t{x} * channels + c) * layout.bitDepth;
        if (layout.bitDepth == 16) {
          // PNG stores 16-bit samples with the high byte first.
          rows[y][bit / 8] = static_cast<uint8_t>(level >> 8);
          rows[y][bit / 8 + 1] = static_cast<uint8_t>(level);
        } else {
          // The leftmost pixel goes into the highest bits. At 4 bits, x = 0 is shifted by 4 and x
          // = 1 by 0; at 8 bits the shift is always 0. The OR relies on the rows starting as
          // zeros.
          rows[y][bit / 8] |= static_cast<uint8_t>(level << (8 - layout.bitDepth - bit % 8));
        }
      }
    }
    // The pointers stay valid because no row is resized after this.
    rowPointers.push_back(rows[y].data());
  }
  std::FILE* stream = std::fopen(file.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Not an ASSERT, so the libpng structures and the stream are released after a failure too.
  EXPECT_TRUE(WritePngRows(png, info, stream, layout, rowPointers.data()));
  png_destroy_write_struct(&png, &info);
  std::fclose(stream);
}

TEST_F(ImageIoTest, ReadsGreyPngMasksScaledToEightBits) {
  for (const int bitDepth : {8, 4, 1}) {
    SCOPED_TRACE(bitDepth);
    const fs::path file = File("mask.png");
    WriteRawPng(file, {.bitDepth = bitDepth});
    const PixelImage mask = ReadGreyImage(file);
    ASSERT_EQ(mask.width, 23);
    ASSERT_EQ(mask.height, 9);
    // The highest level at this depth must become 255. At 4 bits it is 15, so level 2 becomes 34;
    // at 1 bit a 1 becomes 255. The division is exact at all three depths.
    const uint32_t top = (1u << bitDepth) - 1;
    for (uint32_t y = 0; y < 9; ++y)
      for (uint32_t x = 0; x < 23; ++x)
        ASSERT_EQ(mask.pixels[y * 23 + x], Level(x, y, bitDepth) * 255 / top);
  }
}

struct PngRefusalCase {
  const char* name;
  RawPng layout;
  const char* reason;
};

TEST_F(ImageIoTest, RefusesPngsThatAreNotPlainGrey) {
  // Each case changes one property of a PNG that would otherwise be read as a mask.
  const PngRefusalCase cases[] = {
      {"RGB", {.colourType = PNG_COLOR_TYPE_RGB}, "colour PNG is not a grey mask"},
      {"palette", {.colourType = PNG_COLOR_TYPE_PALETTE}, "palette PNG is not a grey mask"},
      {"16-bit", {.bitDepth = 16}, "16-bit PNG is not supported"},
      {"interlaced", {.interlace = PNG_INTERLACE_ADAM7}, "interlaced PNG is not supported"},
  };
  for (const PngRefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = File(std::string(c.name) + ".png");
    WriteRawPng(file, c.layout);
    ExpectRefused([&] { ReadGreyImage(file); }, file, c.reason);
  }
  const fs::path cut = File("cut.png");
  WriteRawPng(cut, {.width = 300, .height = 300});
  // The header survives the cut, so the size and type are accepted and the failure comes only when
  // the row data run out.
  fs::resize_file(cut, fs::file_size(cut) / 2);
  ExpectRefused([&] { ReadGreyImage(cut); }, cut, "cannot read row");
}

// The limit is on what the file declares, so an image that claims more than it stores is refused by its
// claim before any row is decoded; one that fits exactly is read.
TEST_F(ImageIoTest, ByteLimitRefusesDeclaredSizesBeforeDecoding) {
  const fs::path tiff = File("page.tif");
  WriteRawTiff(tiff, {.width = 64, .height = 64, .rowsPerStrip = 0xffffffffu});
  // Width times height times samples, 20480 bytes. The limit is inclusive: this value passes and
  // 20479, about 0.0195 MiB, is refused.
  const uint64_t tiffBytes = 64 * 64 * 5;
  EXPECT_EQ(ReadSeparatedTiff(tiff, tiffBytes).planes.size(), 5u);
  ExpectRefused([&] { ReadSeparatedTiff(tiff, tiffBytes - 1); }, tiff, "more than the limit of 0.02 MiB");
  // The claim is now 64 * 60000 * 5 = 19200000 bytes, about 18.3 MiB, which the message gives as
  // 19. A file patched like this is called damaged when read without a limit, so the limit's own
  // message shows which check came first.
  PatchTag(tiff, TIFFTAG_IMAGELENGTH, 60000);
  ExpectRefused([&] { ReadSeparatedTiff(tiff, uint64_t{10} << 20); }, tiff,
                "pixel data take 19 MiB, more than the limit of 10 MiB");

  const fs::path greyTiff = File("mask.tif");
  WriteRawTiff(greyTiff, {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK});
  // One byte per pixel here, so the limit is simply the pixel count, 209 for this TIFF and 207 for
  // the PNG below.
  EXPECT_EQ(ReadGreyImage(greyTiff, 19 * 11).pixels.size(), 19u * 11);
  ExpectRefused([&] { ReadGreyImage(greyTiff, 19 * 11 - 1); }, greyTiff, "more than the limit");
  const fs::path png = File("mask.png");
  WriteRawPng(png, {});
  EXPECT_EQ(ReadGreyImage(png, 23 * 9).pixels.size(), 23u * 9);
  ExpectRefused([&] { ReadGreyImage(png, 23 * 9 - 1); }, png, "more than the limit");
}

// ---- Atomic output
// --------------------------------------------------------------------------------------------

TEST_F(ImageIoTest, UncommittedOutputLeavesTheFolderAsItWas) {
  const fs::path target = File("out.tif");
  {
    // The file goes out of scope without being committed, which has to remove whatever it wrote.
    AtomicFile file(target);
    ASSERT_EQ(::write(file.Descriptor(), "half", 4), 4);
  }
  EXPECT_TRUE(Listing().empty());

  // The same again with a file already at the target, whose old content must survive.
  WriteBytes(target, {'o', 'l', 'd'});
  {
    AtomicFile file(target);
    ASSERT_EQ(::write(file.Descriptor(), "half", 4), 4);
  }
  EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // The exact listing also shows that no temporary file stays beside the target.
  EXPECT_EQ(Listing(), std::vector<fs::path>{"out.tif"});
}

// Holds the process to a small file size, so that writes past it fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // writer can report, so this has to come before the limit is lowered.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit changes, because an unprivileged process could not raise a lowered hard
    // limit again.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back first, while the signal is still ignored, so no write can meet the small
    // limit with the old handler in place.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(ImageIoTest, WriterThatFailsHalfwayLeavesNoFile) {
  const SeparatedImage plate = PatternImage(200, 100);
  PixelImage picture{.width = 300, .height = 300, .samplesPerPixel = 3};
  // Noise hardly compresses, so the PNG stays near its 270000 bytes of samples and must run into
  // the limit. The fixed seed makes each run the same. The TIFF is written uncompressed for the
  // same reason, with 200 * 100 * 6 = 120000 bytes.
  std::mt19937 noise(7);
  for (size_t i = 0; i < 300 * 300 * 3; ++i)
    picture.pixels.push_back(static_cast<uint8_t>(noise()));
  const std::pair<const char*, std::function<void(const fs::path&)>> writers[] = {
      {"TIFF",
       [&](const fs::path& target) {
         WriteSeparatedTiff(plate, target, {.compression = TiffCompression::kNone});
       }},
      {"PNG", [&](const fs::path& target) { WritePng(picture, target); }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    const fs::path target = File("out");
    {
      // Lives only for the write, so the checks after the block and the test's own output are not
      // held to the limit.
      const FileSizeLimit limit(16384);
      EXPECT_THROW(write(target), ImageIoError);
    }
    EXPECT_TRUE(Listing().empty());
  }
  // Here the folder itself does not exist, so the writer fails before it has anything to write to.
  const fs::path nowhere = File("missing/out.tif");
  ExpectRefused([&] { WriteSeparatedTiff(plate, nowhere); }, nowhere, "cannot create a temporary file");
}

TEST_F(ImageIoTest, RefusesToOverwriteTheInputUnderAnyName) {
  const fs::path input = File("plate.tif");
  SeparatedImage plate = PatternImage(8, 8);
  WriteSeparatedTiff(plate, input);
  // The plate now differs from the file on disk, so an overwrite would show in the byte comparison
  // at the end. It also keeps the pattern's made-up profile bytes away from RenderPreview.
  plate.iccProfile.clear();
  const std::vector<uint8_t> before = ReadBytes(input);
  fs::create_hard_link(input, File("hard.tif"));
  fs::create_symlink(input, File("soft.tif"));
  // Four names for one file: the same path, another spelling of it, a hard link and a symbolic
  // link. Comparing path strings would catch only the first.
  for (const fs::path& target : {input, dir_ / "." / "plate.tif", File("hard.tif"), File("soft.tif")}) {
    SCOPED_TRACE(target);
    ExpectRefused([&] { WriteSeparatedTiff(plate, target, {.inputs = {input}}); }, target,
                  "refusing to overwrite the input file");
    const fs::path inputs[] = {input};
    ExpectRefused([&] { WritePng(RenderPreview(plate), target, inputs); }, target,
                  "refusing to overwrite the input file");
  }
  EXPECT_EQ(ReadBytes(input), before);
  // The input and its two links, with no temporary file left by the eight refused writes.
  EXPECT_EQ(Listing().size(), 3u);
}

TEST_F(ImageIoTest, PngWriterKeepsEverySample) {
  for (const int32_t samples : {1, 3}) {
    SCOPED_TRACE(samples);
    PixelImage picture{.width = 17, .height = 5, .samplesPerPixel = samples};
    for (int i = 0; i < 17 * 5 * samples; ++i)
      picture.pixels.push_back(static_cast<uint8_t>(i * 37));
    const fs::path file = File("picture.png");
    WritePng(picture, file);
    png_image png{};
    // libpng's simplified interface needs the version set and the other fields zero before the
    // first call.
    png.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&png, file.c_str()), 0);
    // Checked before the pixels are read, while the format is still the file's own. Leaving it
    // unchanged means that the samples below come back unconverted.
    EXPECT_EQ(png.format, samples == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY);
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(png));
    // A stride of 0 packs the rows without gaps, as picture.pixels has them.
    ASSERT_NE(png_image_finish_read(&png, nullptr, back.data(), 0, nullptr), 0);
    EXPECT_EQ(back, picture.pixels);
  }
}

// ---- Previews
// -------------------------------------------------------------------------------------------------

std::array<uint8_t, 3> PixelAt(const PixelImage& picture, int32_t x, int32_t y) {
  // Assumes three samples per pixel, so (3, 0) starts at byte 9.
  const uint8_t* p = picture.pixels.data() + (static_cast<size_t>(y) * picture.width + x) * 3;
  return {p[0], p[1], p[2]};
}

TEST_F(ImageIoTest, PreviewShowsPaperWhiteAndInksAsFilters) {
  // Starts as bare paper in four process inks and one spot. Each pixel changed below tests one ink
  // or one overlap.
  SeparatedImage image = BlankSeparatedImage(6, 4, 5);
  image.planes[3][1] = 0;                       // full black at (1, 0)
  image.planes[0][2] = 0;                       // full cyan at (2, 0)
  image.planes[4][3] = 0;                       // full spot at (3, 0)
  image.planes[0][4] = image.planes[4][4] = 0;  // cyan under the spot at (4, 0)
  const PixelImage picture = RenderPreview(image, {.spotColours = {{255, 128, 0}}});
  EXPECT_EQ(picture.width, 6);
  EXPECT_EQ(picture.height, 4);
  EXPECT_EQ(picture.samplesPerPixel, 3);
  EXPECT_EQ(picture.pixels.size(), 6u * 4 * 3);
  EXPECT_EQ(PixelAt(picture, 0, 0), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(PixelAt(picture, 5, 3), (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(PixelAt(picture, 1, 0), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(PixelAt(picture, 2, 0), (std::array<uint8_t, 3>{0, 255, 255}));
  EXPECT_EQ(PixelAt(picture, 3, 0), (std::array<uint8_t, 3>{255, 128, 0}));
  // Inks multiply channel by channel: cyan (0, 255, 255) over the spot (255, 128, 0) keeps no red,
  // 128 of green and no blue.
  EXPECT_EQ(PixelAt(picture, 4, 0), (std::array<uint8_t, 3>{0, 128, 0}));
}

// A CMYK output profile that prints cyan ink as magenta, so that a preview through it cannot be mistaken
// for the fallback's; black ink is black and paper white.
std::vector<uint8_t> CyanAsMagentaProfile() {
  return test_support::TwoPointCmykProfile({50, 80, -20});
}

TEST_F(ImageIoTest, PreviewUsesTheEmbeddedCmykProfile) {
  SeparatedImage image = BlankSeparatedImage(3, 1, 4);
  image.planes[0][1] = 0;
  image.planes[3][2] = 0;
  image.iccProfile = CyanAsMagentaProfile();
  ASSERT_FALSE(image.iccProfile.empty());
  const PixelImage picture = RenderPreview(image);
  const auto paper = PixelAt(picture, 0, 0);
  // Bounds rather than exact values, because colour management may round. White would sum to 765.
  EXPECT_GT(paper[0] + paper[1] + paper[2], 3 * 250);
  const auto cyan = PixelAt(picture, 1, 0);
  // Without the profile this pixel would be (0, 255, 255), with red far below green, so the check
  // fails if the profile is ignored.
  EXPECT_GT(cyan[0], cyan[1] + 100);
  const auto black = PixelAt(picture, 2, 0);
  EXPECT_LT(black[0] + black[1] + black[2], 30);

  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number bytes = 0;
  // With no buffer the first call only reports the size, and the second fills the buffer made to
  // fit.
  cmsSaveProfileToMem(srgb, nullptr, &bytes);
  image.iccProfile.assign(bytes, 0);
  cmsSaveProfileToMem(srgb, image.iccProfile.data(), &bytes);
  cmsCloseProfile(srgb);
  // A profile that cannot take CMYK gives the ink model's picture, not none.
  SeparatedImage modelled = image;
  modelled.iccProfile.clear();
  EXPECT_EQ(RenderPreview(image).pixels, RenderPreview(modelled).pixels);
}

TEST_F(ImageIoTest, TrapMapColoursChangedPixelsByTheirInks) {
  SeparatedImage before = BlankSeparatedImage(4, 1, 5);
  // Black lies under pixels 0 and 1 in both images, so it is no change in itself.
  before.planes[3][0] = before.planes[3][1] = 0;
  SeparatedImage after = before;
  after.planes[0][1] = 100;  // cyan spread under black
  after.planes[1][2] = 100;  // magenta and the spot spread onto paper
  after.planes[4][2] = 100;
  const PixelImage map = RenderTrapMap(before, after, {.spotColours = {{255, 255, 0}}});
  EXPECT_EQ(map.width, 4);
  // 170 is two thirds of the way from black to white.
  EXPECT_EQ(PixelAt(map, 0, 0), (std::array<uint8_t, 3>{170, 170, 170}));  // black, faded
  EXPECT_EQ(PixelAt(map, 3, 0), (std::array<uint8_t, 3>{255, 255, 255}));  // paper stays white
  // The new cyan shows at full strength, though its amount is only 155 of 255 and black lies over
  // it.
  EXPECT_EQ(PixelAt(map, 1, 0), (std::array<uint8_t, 3>{0, 255, 255}));
  // Two inks changed here, and their colours multiply: magenta (255, 0, 255) with the spot's (255,
  // 255, 0) leaves red.
  EXPECT_EQ(PixelAt(map, 2, 0), (std::array<uint8_t, 3>{255, 0, 0}));
  // The images differ in height, so there is no pixel to compare each one with.
  EXPECT_THROW(RenderTrapMap(before, BlankSeparatedImage(4, 2, 5)), ImageIoError);
}

TEST_F(ImageIoTest, TrapMapStripesTheAreasKeptFromTrapping) {
  const SeparatedImage before = BlankSeparatedImage(8, 1, 4);
  SeparatedImage after = before;
  after.planes[1][7] = 0;
  // One entry for each of the 8 pixels, all of them marked as kept.
  const std::vector<uint8_t> kept{1, 1, 1, 1, 1, 1, 1, 1};
  const PixelImage map = RenderTrapMap(before, after, {}, kept);
  // Paper in the areas shows the stripe colour where the diagonal falls in the stripe, white between.
  const SrgbColour paper{255, 255, 255};
  for (int32_t x = 0; x < 7; ++x) {
    // In row 0 the diagonal depends on x alone.
    const bool striped = x % kNoTrapStripePeriod < kNoTrapStripeWidth;
    EXPECT_EQ(PixelAt(map, x, 0), striped ? kTrapMapNoTrapColour : paper) << x;
  }
  EXPECT_EQ(PixelAt(map, 7, 0), (std::array<uint8_t, 3>{255, 0, 255}));  // a change shows whatever the area
  // Seven entries for eight pixels must be refused, not read past the end.
  EXPECT_THROW(RenderTrapMap(before, after, {}, std::vector<uint8_t>(7, 1)), ImageIoError);
}

TEST_F(ImageIoTest, LabColoursAndPaletteNames) {
  EXPECT_EQ(LabColour(100, 0, 0), (SrgbColour{255, 255, 255}));
  const SrgbColour red = LabColour(48, 72, 49);
  // Loose bounds, enough to tell a strong red without fixing the rounding of the conversion.
  EXPECT_GT(red[0], 180);
  EXPECT_LT(red[1], 60);
  EXPECT_STREQ(SpotPaletteColour(0).name, "orange");
  // The palette starts over, so index 6 has the colour of index 0.
  EXPECT_EQ(SpotPaletteColour(6).colour, SpotPaletteColour(0).colour);
  // With no colours given, a spot takes the palette entry of its own index.
  EXPECT_EQ(SpotColour({}, 1), SpotPaletteColour(1).colour);
}

}  // namespace
}  // namespace inktrap::host
