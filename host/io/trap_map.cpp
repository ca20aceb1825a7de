#include "io/trap_map.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "io/image_io_error.h"
#include "io/parallel_work.h"

namespace inktrap::host {

namespace {

constexpr std::array<SrgbColour, 4> kProcessColours{
    {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {64, 64, 64}}};

// The light grey that a composite colour fades to: its luma on a third of the range below white.
uint8_t FadedGrey(const uint8_t* rgb) {
  const unsigned luma = (2126u * rgb[0] + 7152u * rgb[1] + 722u * rgb[2] + 5000u) / 10000u;
  return static_cast<uint8_t>(255 - (255 - luma) / 3);
}

// Loops of their own over locals, so that the compiler vectorises them: with the bounds and pointers in
// fields or captured by reference, it reloads them after every byte stored.
void OrDifferences(uint8_t* column, const uint8_t* was, const uint8_t* is, size_t count) {
  for (size_t x = 0; x < count; ++x)
    column[x] |= static_cast<uint8_t>(was[x] ^ is[x]);
}

void OrBytes(uint8_t* column, const uint8_t* in, size_t count) {
  for (size_t x = 0; x < count; ++x)
    column[x] |= in[x];
}

// Whether any of the `factor` columns of map pixel x (fewer at the right edge) is set.
bool AnyInSquare(const uint8_t* column, size_t x, size_t factor, size_t columns) {
  const size_t end = std::min(x * factor + factor, columns);
  uint8_t any = 0;
  for (size_t i = x * factor; i < end; ++i)
    any |= column[i];
  return any != 0;
}

// Per pixel of a row of the map, a bit for each channel that changed in its square, and whether any pixel
// of it is kept from trapping.
struct SquareMarks {
  std::vector<uint64_t> changes;
  std::vector<uint8_t> kept;

  void Clear(size_t width) {
    changes.assign(width, 0);
    kept.assign(width, 0);
  }
};

// One thread's rows of a map.
struct MapRows {
  SquareMarks marks;
  // Per page column, the OR of the square's rows.
  std::vector<uint8_t> column;
};

// Adds to `marks` what page rows [top, bottom) change and keep from trapping in each square.
void AddMarks(const RowWindow& before, const RowWindow& after, const uint8_t* noTrapAreas, int32_t top,
              int32_t bottom, size_t factor, std::vector<uint8_t>& column, SquareMarks& marks) {
  const auto pageWidth = static_cast<size_t>(before.width);
  const size_t width = marks.changes.size();
  column.resize(pageWidth);
  for (size_t channel = 0; channel < before.planes.size(); ++channel) {
    std::fill(column.begin(), column.end(), 0);
    for (int32_t row = top; row < bottom; ++row)
      OrDifferences(column.data(), before.Row(channel, row), after.Row(channel, row), pageWidth);
    for (size_t x = 0; x < width; ++x)
      if (AnyInSquare(column.data(), x, factor, pageWidth)) marks.changes[x] |= uint64_t{1} << channel;
  }
  if (noTrapAreas == nullptr) return;
  std::fill(column.begin(), column.end(), 0);
  for (int32_t row = top; row < bottom; ++row)
    OrBytes(column.data(), noTrapAreas + static_cast<size_t>(row - before.top) * pageWidth, pageWidth);
  for (size_t x = 0; x < width; ++x)
    marks.kept[x] |= static_cast<uint8_t>(AnyInSquare(column.data(), x, factor, pageWidth));
}

// Draws `marks` over row `y` of the preview.
void DrawMarks(const SquareMarks& marks, size_t y, const std::vector<SrgbColour>& inkColours, uint8_t* rgb) {
  for (size_t x = 0; x < marks.changes.size(); ++x, rgb += 3) {
    if (marks.changes[x] != 0) {
      SrgbColour mark{255, 255, 255};
      for (size_t channel = 0; channel < inkColours.size(); ++channel) {
        if ((marks.changes[x] >> channel & 1) == 0) continue;
        for (size_t k = 0; k < 3; ++k)
          mark[k] = static_cast<uint8_t>(mark[k] * inkColours[channel][k] / 255);
      }
      rgb[0] = mark[0];
      rgb[1] = mark[1];
      rgb[2] = mark[2];
      continue;
    }
    const uint8_t grey = FadedGrey(rgb);
    rgb[0] = rgb[1] = rgb[2] = grey;
    if (marks.kept[x] != 0 && (x + y) % kNoTrapStripePeriod < kNoTrapStripeWidth)
      for (size_t k = 0; k < 3; ++k)
        rgb[k] = static_cast<uint8_t>(grey * kTrapMapNoTrapColour[k] / 255);
  }
}

}  // namespace

SrgbColour TrapMapInkColour(const PreviewOptions& options, size_t channel) {
  return channel < kProcessColours.size() ? kProcessColours[channel] : SpotColour(options, channel - 4);
}

struct TrapMapRenderer::State {
  int32_t pageHeight = 0;
  int32_t factor = 1;
  std::vector<SrgbColour> inkColours;
  // Drawn smaller, the marks of the row of squares that the rows added so far end inside; clear at the edge
  // of a row of squares.
  SquareMarks carried;
  std::vector<MapRows> workers;
};

TrapMapRenderer::TrapMapRenderer(const SeparatedImage& header, const PreviewOptions& options, int32_t factor)
    : preview_(header, options, factor), state_(std::make_unique<State>()) {
  if (header.planes.size() > 64) ThrowImageIoError("trap map", "more than 64 channels");
  State& s = *state_;
  s.pageHeight = header.height;
  s.factor = factor;
  for (size_t channel = 0; channel < header.planes.size(); ++channel)
    s.inkColours.push_back(TrapMapInkColour(options, channel));
  s.carried.Clear(static_cast<size_t>(preview_.picture_.width));
}

TrapMapRenderer::~TrapMapRenderer() = default;
TrapMapRenderer::TrapMapRenderer(TrapMapRenderer&&) noexcept = default;
TrapMapRenderer& TrapMapRenderer::operator=(TrapMapRenderer&&) noexcept = default;

void TrapMapRenderer::AddRows(const RowWindow& before, const RowWindow& after, const uint8_t* noTrapAreas) {
  if (after.width != before.width || after.top != before.top || after.bottom != before.bottom ||
      after.planes.size() != before.planes.size())
    ThrowImageIoError("trap map", "the rows before and after trapping are not the same rows");
  // The map fades the preview of its rows, so the preview draws them first; it checks the rows too.
  preview_.AddRows(before);
  State& s = *state_;
  PixelImage& picture = preview_.picture_;
  const auto width = static_cast<size_t>(picture.width);
  const auto f = static_cast<size_t>(s.factor);
  const unsigned threads = WorkerCount();
  if (s.workers.size() < threads) s.workers.resize(threads);
  const auto pictureRow = [&](size_t y) { return picture.pixels.data() + y * width * 3; };
  const auto carry = [&](int32_t top, int32_t bottom) {
    AddMarks(before, after, noTrapAreas, top, bottom, f, s.workers[0].column, s.carried);
  };
  const auto drawCarried = [&](int32_t y) {
    DrawMarks(s.carried, static_cast<size_t>(y), s.inkColours, pictureRow(static_cast<size_t>(y)));
    s.carried.Clear(width);
  };
  const auto drawWhole = [&](int32_t begin, int32_t end) {
    const auto drawRows = [&](size_t first, size_t last, unsigned w) {
      MapRows& scratch = s.workers[w];
      for (size_t y = static_cast<size_t>(begin) + first; y < static_cast<size_t>(begin) + last; ++y) {
        const auto top = static_cast<int32_t>(y * f);
        const auto bottom = static_cast<int32_t>(std::min(int64_t{top} + s.factor, int64_t{s.pageHeight}));
        scratch.marks.Clear(width);
        AddMarks(before, after, noTrapAreas, top, bottom, f, scratch.column, scratch.marks);
        DrawMarks(scratch.marks, y, s.inkColours, pictureRow(y));
      }
    };
    const auto count = static_cast<size_t>(end - begin);
    ParallelBlocks(count, PreviewRenderer::RowsPerBlock(count, threads), threads, drawRows);
  };
  SplitIntoSquareRows(before.top, before.bottom, s.pageHeight, s.factor, carry, drawCarried, drawWhole);
}

PixelImage TrapMapRenderer::Finish() {
  return preview_.Finish();
}

PixelImage RenderTrapMap(const SeparatedImage& before, const SeparatedImage& after,
                         const PreviewOptions& options, std::span<const uint8_t> noTrapAreas,
                         int32_t factor) {
  if (before.width != after.width || before.height != after.height ||
      before.planes.size() != after.planes.size())
    ThrowImageIoError("trap map", "the images before and after trapping differ in size or channel count");
  for (const SeparatedImage* image : {&before, &after})
    if (const std::string problem = DescribeInconsistency(*image); !problem.empty())
      ThrowImageIoError("trap map", problem);
  if (!noTrapAreas.empty() && noTrapAreas.size() != static_cast<size_t>(before.width) * before.height)
    ThrowImageIoError("trap map", "the areas kept from trapping are not of the page's size");
  TrapMapRenderer renderer(before, options, factor);
  renderer.AddRows(WholePage(before), WholePage(after), noTrapAreas.empty() ? nullptr : noTrapAreas.data());
  return renderer.Finish();
}

}  // namespace inktrap::host
