#include "io/preview.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "io/image_io_error.h"
#include "io/parallel_work.h"

namespace inktrap::host {

namespace {

constexpr std::array<PaletteColour, 6> kSpotPalette{{
    {{255, 102, 0}, "orange"},
    {{0, 153, 68}, "green"},
    {{102, 45, 145}, "violet"},
    {{0, 114, 188}, "blue"},
    {{237, 28, 36}, "red"},
    {{140, 98, 57}, "brown"},
}};

// Exact rounding of a × b / 255 for bytes.
uint8_t MultiplyBytes(unsigned a, unsigned b) {
  const unsigned product = a * b + 128;
  return static_cast<uint8_t>((product + (product >> 8)) >> 8);
}

[[noreturn]] void Refuse(const std::string& reason) {
  ThrowImageIoError("preview", reason);
}

struct ProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDelete {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

using Transform = std::unique_ptr<void, TransformDelete>;

// Null, for the plain ink model, when the page has no profile or one that is not a usable CMYK profile: the
// tool has warned about such a profile when it read the page, and a picture in the ink model beats none.
Transform ProfileTransform(const std::vector<uint8_t>& iccProfile) {
  if (iccProfile.empty()) return {};
  std::unique_ptr<void, ProfileClose> cmyk(
      cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size())));
  if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData) return {};
  std::unique_ptr<void, ProfileClose> srgb(cmsCreate_sRGBProfile());
  // _REV: lcms2's reversed CMYK bytes, 0 full ink, as in our planes.
  // Without lcms2's one-pixel cache, the transform keeps no state from call to call, so that every thread
  // drawing rows can share it.
  return Transform(cmsCreateTransform(cmyk.get(), TYPE_CMYK_8_REV, srgb.get(), TYPE_RGB_8,
                                      INTENT_RELATIVE_COLORIMETRIC,
                                      cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE));
}

// A thread's buffers for the rows it converts through a profile.
struct ProfileRow {
  // The first pixel of each run of one CMYK colour, four bytes each, and where each run ends.
  std::vector<uint8_t> cmyk;
  std::vector<size_t> runEnds;
  std::vector<uint8_t> rgb;
};

// `planes` holds a row of each channel, `width` pixels.
void RenderProcessRow(const uint8_t* const* planes, size_t width, void* transform, ProfileRow& row,
                      uint8_t* rgb) {
  const uint8_t* c = planes[0];
  const uint8_t* m = planes[1];
  const uint8_t* y = planes[2];
  const uint8_t* k = planes[3];
  if (transform == nullptr) {
    for (size_t x = 0; x < width; ++x) {
      rgb[3 * x] = MultiplyBytes(c[x], k[x]);
      rgb[3 * x + 1] = MultiplyBytes(m[x], k[x]);
      rgb[3 * x + 2] = MultiplyBytes(y[x], k[x]);
    }
    return;
  }
  // Flat art repeats a colour along the row: each run goes through the transform once, as lcms2's own
  // one-pixel cache would have it.
  row.cmyk.resize(width * 4);
  row.runEnds.resize(width);
  size_t runs = 0;
  for (size_t x = 0; x < width; ++x) {
    if (runs > 0 && c[x] == c[x - 1] && m[x] == m[x - 1] && y[x] == y[x - 1] && k[x] == k[x - 1]) {
      row.runEnds[runs - 1] = x + 1;
      continue;
    }
    uint8_t* head = row.cmyk.data() + 4 * runs;
    head[0] = c[x];
    head[1] = m[x];
    head[2] = y[x];
    head[3] = k[x];
    row.runEnds[runs++] = x + 1;
  }
  row.rgb.resize(runs * 3);
  cmsDoTransform(transform, row.cmyk.data(), row.rgb.data(), static_cast<cmsUInt32Number>(runs));
  size_t x = 0;
  for (size_t run = 0; run < runs; ++run)
    for (; x < row.runEnds[run]; ++x) {
      rgb[3 * x] = row.rgb[3 * run];
      rgb[3 * x + 1] = row.rgb[3 * run + 1];
      rgb[3 * x + 2] = row.rgb[3 * run + 2];
    }
}

void LaySpotRow(const uint8_t* spot, SrgbColour colour, size_t width, uint8_t* rgb) {
  for (size_t x = 0; x < width; ++x) {
    const unsigned paper = spot[x];
    for (size_t i = 0; i < 3; ++i) {
      const auto filter = static_cast<uint8_t>(paper + MultiplyBytes(255 - paper, colour[i]));
      rgb[3 * x + i] = MultiplyBytes(rgb[3 * x + i], filter);
    }
  }
}

// How the preview shows a row of each channel's inks.
struct InkLook {
  Transform transform;
  // From channel 4 on.
  std::vector<SrgbColour> spotColours;
};

void DrawRow(const InkLook& look, const uint8_t* const* planes, size_t width, ProfileRow& row, uint8_t* rgb) {
  RenderProcessRow(planes, width, look.transform.get(), row, rgb);
  for (size_t spot = 0; spot < look.spotColours.size(); ++spot)
    LaySpotRow(planes[4 + spot], look.spotColours[spot], width, rgb);
}

// One thread's rows of a preview.
struct PreviewRows {
  ProfileRow profile;
  // Each channel's row of square means, the sums over the squares they come from, and the sums down the
  // page's columns that those come from.
  std::vector<std::vector<uint8_t>> means;
  std::vector<uint32_t> squares;
  std::vector<uint32_t> columns;
  std::vector<const uint8_t*> rows;
};

// A loop of its own over locals, so that the compiler vectorises it.
void AddBytes(uint32_t* sums, const uint8_t* in, size_t count) {
  for (size_t x = 0; x < count; ++x)
    sums[x] += in[x];
}

// Adds to each of the `previewWidth` squares' sums in `squares` the bytes of `channel` in its part of page
// rows [top, bottom): down the columns first, then along the row.
void AddSquareSums(const RowWindow& page, size_t channel, int32_t top, int32_t bottom, size_t factor,
                   size_t previewWidth, std::vector<uint32_t>& columns, uint32_t* squares) {
  const auto width = static_cast<size_t>(page.width);
  columns.assign(width, 0);
  for (int32_t row = top; row < bottom; ++row)
    AddBytes(columns.data(), page.Row(channel, row), width);
  for (size_t x = 0; x < previewWidth; ++x) {
    const size_t end = std::min(x * factor + factor, width);
    uint32_t sum = 0;
    for (size_t i = x * factor; i < end; ++i)
      sum += columns[i];
    squares[x] += sum;
  }
}

// The rounded means of squares `squareRows` page rows tall from their sums.
void TakeMeans(const uint32_t* squares, size_t squareRows, size_t factor, size_t pageWidth,
               size_t previewWidth, std::vector<uint8_t>& means) {
  means.resize(previewWidth);
  for (size_t x = 0; x < previewWidth; ++x) {
    const size_t count = (std::min(x * factor + factor, pageWidth) - x * factor) * squareRows;
    means[x] = static_cast<uint8_t>((squares[x] + count / 2) / count);
  }
}

// Fills `rows.rows` with row `y` of the preview of each channel, from a window holding all its page rows:
// the page's own row at full size, else the means over the squares of the row.
void TakeRows(const RowWindow& page, int32_t pageHeight, int32_t factor, size_t y, size_t previewWidth,
              PreviewRows& rows) {
  const size_t channels = page.planes.size();
  rows.rows.resize(channels);
  const auto f = static_cast<size_t>(factor);
  const auto top = static_cast<int32_t>(y * f);
  if (factor == 1) {
    for (size_t c = 0; c < channels; ++c)
      rows.rows[c] = page.Row(c, top);
    return;
  }
  const auto bottom = static_cast<int32_t>(std::min(int64_t{top} + factor, int64_t{pageHeight}));
  rows.means.resize(channels);
  rows.squares.resize(previewWidth);
  for (size_t c = 0; c < channels; ++c) {
    std::fill(rows.squares.begin(), rows.squares.end(), 0);
    AddSquareSums(page, c, top, bottom, f, previewWidth, rows.columns, rows.squares.data());
    TakeMeans(rows.squares.data(), static_cast<size_t>(bottom - top), f, static_cast<size_t>(page.width),
              previewWidth, rows.means[c]);
    rows.rows[c] = rows.means[c].data();
  }
}

uint8_t InkByte(double amount) {
  return static_cast<uint8_t>(255 - std::lround(std::clamp(amount, 0.0, 1.0) * 255));
}

}  // namespace

SrgbColour ProcessColour(const SeparatedImage& image, const CmykEquivalent& equivalent) {
  const std::array<uint8_t, 4> cmyk{InkByte(equivalent[0]), InkByte(equivalent[1]), InkByte(equivalent[2]),
                                    InkByte(equivalent[3])};
  SrgbColour rgb{};
  if (const Transform transform = ProfileTransform(image.iccProfile)) {
    cmsDoTransform(transform.get(), cmyk.data(), rgb.data(), 1);
  } else {
    for (size_t i = 0; i < 3; ++i)
      rgb[i] = MultiplyBytes(cmyk[i], cmyk[3]);
  }
  return rgb;
}

SrgbColour SpotColour(const PreviewOptions& options, size_t spot) {
  if (spot < options.spotColours.size()) return options.spotColours[spot];
  return SpotPaletteColour(spot - options.spotColours.size()).colour;
}

PaletteColour SpotPaletteColour(size_t spot) {
  return kSpotPalette[spot % kSpotPalette.size()];
}

SrgbColour LabColour(double lightness, double a, double b) {
  std::unique_ptr<void, ProfileClose> lab(cmsCreateLab4Profile(nullptr));
  std::unique_ptr<void, ProfileClose> srgb(cmsCreate_sRGBProfile());
  const Transform transform(
      cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0));
  const cmsCIELab colour{lightness, a, b};
  SrgbColour rgb{};
  cmsDoTransform(transform.get(), &colour, rgb.data(), 1);
  return rgb;
}

int32_t PreviewFactorForSize(int32_t width, int32_t height, int32_t longSide) {
  const int64_t side = std::max(width, height);
  if (longSide <= 0 || side <= longSide) return 1;
  return static_cast<int32_t>((side + longSide - 1) / longSide);
}

int32_t PreviewFactorForResolution(double resolution, double previewResolution) {
  if (!(previewResolution > 0) || !(resolution > previewResolution)) return 1;
  // A hair of slack, so that 1200 over 300 is 4 and not 5 for a rounding in the resolution's fraction.
  return static_cast<int32_t>(std::min(std::ceil(resolution / previewResolution - 1e-9), double{INT32_MAX}));
}

struct PreviewRenderer::State {
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
  size_t channels = 0;
  int32_t factor = 1;
  InkLook look;
  int32_t rowsAdded = 0;
  // Drawn smaller, each channel's sums over the squares of the picture row that the rows added so far end
  // inside, a picture row's width of them channel after channel; zero at the edge of a row of squares.
  std::vector<uint32_t> carried;
  std::vector<PreviewRows> workers;
};

PreviewRenderer::PreviewRenderer(const SeparatedImage& header, const PreviewOptions& options, int32_t factor)
    : state_(std::make_unique<State>()) {
  if (const std::string problem = DescribeHeaderInconsistency(header); !problem.empty()) Refuse(problem);
  if (header.planes.size() < 4) Refuse("a preview needs the four process channels");
  if (factor < 1) Refuse("a preview cannot be larger than its page");
  State& s = *state_;
  s.pageWidth = header.width;
  s.pageHeight = header.height;
  s.channels = header.planes.size();
  s.factor = factor;
  picture_.width = static_cast<int32_t>((int64_t{header.width} + factor - 1) / factor);
  picture_.height = static_cast<int32_t>((int64_t{header.height} + factor - 1) / factor);
  picture_.samplesPerPixel = 3;
  const auto width = static_cast<size_t>(picture_.width);
  picture_.pixels.resize(width * static_cast<size_t>(picture_.height) * 3);
  for (size_t channel = 4; channel < header.planes.size(); ++channel)
    s.look.spotColours.push_back(SpotColour(options, channel - 4));
  s.look.transform = ProfileTransform(header.iccProfile);
  if (factor > 1) s.carried.assign(header.planes.size() * width, 0);
}

PreviewRenderer::~PreviewRenderer() = default;
PreviewRenderer::PreviewRenderer(PreviewRenderer&&) noexcept = default;
PreviewRenderer& PreviewRenderer::operator=(PreviewRenderer&&) noexcept = default;

void PreviewRenderer::AddRows(const RowWindow& rows) {
  State& s = *state_;
  const size_t channels = s.channels;
  if (rows.width != s.pageWidth || rows.planes.size() != channels)
    Refuse("rows " + std::to_string(rows.width) + " pixels wide in " + std::to_string(rows.planes.size()) +
           " channels for a page " + std::to_string(s.pageWidth) + " pixels wide in " +
           std::to_string(channels));
  if (rows.top != s.rowsAdded || rows.bottom < rows.top || rows.bottom > s.pageHeight)
    Refuse("rows " + std::to_string(rows.top) + " to " + std::to_string(rows.bottom) + " of a page of " +
           std::to_string(s.pageHeight) + " do not follow the " + std::to_string(s.rowsAdded) +
           " rows taken");
  const auto width = static_cast<size_t>(picture_.width);
  const auto f = static_cast<size_t>(s.factor);
  const unsigned threads = WorkerCount();
  if (s.workers.size() < threads) s.workers.resize(threads);
  const auto pictureRow = [&](size_t y) { return picture_.pixels.data() + y * width * 3; };
  const auto carry = [&](int32_t top, int32_t bottom) {
    for (size_t c = 0; c < channels; ++c)
      AddSquareSums(rows, c, top, bottom, f, width, s.workers[0].columns, s.carried.data() + c * width);
  };
  const auto drawCarried = [&](int32_t y) {
    PreviewRows& scratch = s.workers[0];
    const int64_t top = int64_t{y} * s.factor;
    const auto squareRows = static_cast<size_t>(std::min(top + s.factor, int64_t{s.pageHeight}) - top);
    scratch.rows.resize(channels);
    scratch.means.resize(channels);
    for (size_t c = 0; c < channels; ++c) {
      TakeMeans(s.carried.data() + c * width, squareRows, f, static_cast<size_t>(s.pageWidth), width,
                scratch.means[c]);
      scratch.rows[c] = scratch.means[c].data();
    }
    DrawRow(s.look, scratch.rows.data(), width, scratch.profile, pictureRow(static_cast<size_t>(y)));
    std::fill(s.carried.begin(), s.carried.end(), 0);
  };
  const auto drawWhole = [&](int32_t begin, int32_t end) {
    const auto drawRows = [&](size_t first, size_t last, unsigned w) {
      PreviewRows& scratch = s.workers[w];
      for (size_t y = static_cast<size_t>(begin) + first; y < static_cast<size_t>(begin) + last; ++y) {
        TakeRows(rows, s.pageHeight, s.factor, y, width, scratch);
        DrawRow(s.look, scratch.rows.data(), width, scratch.profile, pictureRow(y));
      }
    };
    const auto count = static_cast<size_t>(end - begin);
    ParallelBlocks(count, RowsPerBlock(count, threads), threads, drawRows);
  };
  SplitIntoSquareRows(rows.top, rows.bottom, s.pageHeight, s.factor, carry, drawCarried, drawWhole);
  s.rowsAdded = rows.bottom;
}

size_t PreviewRenderer::RowsPerBlock(size_t rows, unsigned threads) {
  return std::clamp<size_t>(rows / threads, 4, 16);
}

PixelImage PreviewRenderer::Finish() {
  if (state_->rowsAdded != state_->pageHeight)
    Refuse("only " + std::to_string(state_->rowsAdded) + " of the page's " +
           std::to_string(state_->pageHeight) + " rows came");
  return std::move(picture_);
}

PixelImage RenderPreview(const SeparatedImage& image, const PreviewOptions& options, int32_t factor) {
  if (const std::string problem = DescribeInconsistency(image); !problem.empty()) Refuse(problem);
  PreviewRenderer renderer(image, options, factor);
  renderer.AddRows(WholePage(image));
  return renderer.Finish();
}

}  // namespace inktrap::host
