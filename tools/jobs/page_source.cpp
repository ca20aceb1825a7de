/*
 * Turns a job's input into a page source: plate sets when the input is marked as plates, a
 * rendered document when the file is renderable, and otherwise a separated TIFF. Callers then take
 * pages by a zero-based index, either whole through ReadPage or in row windows through StreamPage.
 * ReadOnePage takes the same route through OpenPages and adds the checks on the page asked for. A
 * TIFF stream borrows its source's reader, so the source must be kept alive while the stream is
 * used.
 */
#include "page_source.h"

#include <algorithm>

#include "io/image_io_error.h"
#include "io/tiff_reader.h"
#include "render/plate_set.h"

namespace inktrap::cli {

namespace {

class TiffPageStream final : public PageStream {
 public:
  // The header is read once, here, so a page whose header cannot be read already fails in
  // StreamPage, and Header() never goes back to the file.
  TiffPageStream(host::SeparatedTiffReader& reader, int32_t index)
      : reader_(reader), index_(index), header_(reader.ReadPageHeader(index)) {}

  const host::SeparatedImage& Header() const override { return header_; }
  void ReadRows(int32_t top, int32_t bottom, std::span<uint8_t* const> planes) override {
    reader_.ReadRows(index_, top, bottom, planes);
  }

 private:
  // Borrowed from the TiffPages that made the stream, and shared with its ReadPage and its other
  // streams; each read passes index_ to say which page it means.
  host::SeparatedTiffReader& reader_;
  int32_t index_;
  host::SeparatedImage header_;
};

// A page from a reader of its own, whose Header and ReadRows are the stream's.
template <typename Reader>
class ReaderStream final : public PageStream {
 public:
  explicit ReaderStream(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}

  const host::SeparatedImage& Header() const override { return reader_->Header(); }
  void ReadRows(int32_t top, int32_t bottom, std::span<uint8_t* const> planes) override {
    reader_->ReadRows(top, bottom, planes);
  }

 private:
  // Owned, unlike the TIFF stream's reader, so it is released with the stream.
  std::unique_ptr<Reader> reader_;
};

class TiffPages final : public PageSource {
 public:
  TiffPages(const std::filesystem::path& file, uint64_t byteLimit)
      : reader_(file, byteLimit), stem_(file.stem().string()) {}

  int32_t PageCount() const override { return reader_.PageCount(); }
  host::SeparatedImage ReadPage(int32_t index) override { return reader_.ReadPage(index); }
  std::unique_ptr<PageStream> StreamPage(int32_t index) override {
    return std::make_unique<TiffPageStream>(reader_, index);
  }
  std::string PlatePageName(int32_t index) const override { return stem_ + "-" + std::to_string(index + 1); }

 private:
  host::SeparatedTiffReader reader_;
  std::string stem_;
};

class RenderedPages final : public PageSource {
 public:
  RenderedPages(const std::filesystem::path& file, const render::RenderSettings& settings, uint64_t byteLimit)
      : document_(file, settings),
        firstPage_(settings.firstPage),
        byteLimit_(byteLimit),
        stem_(file.stem().string()) {}

  int32_t PageCount() const override { return static_cast<int32_t>(document_.Pages().size()); }
  host::SeparatedImage ReadPage(int32_t index) override {
    return document_.ReadPage(static_cast<size_t>(index), byteLimit_);
  }
  std::unique_ptr<PageStream> StreamPage(int32_t index) override {
    return std::make_unique<ReaderStream<render::RenderedPage>>(
        document_.StreamPage(static_cast<size_t>(index)));
  }
  // An index counts from the first page rendered, not from the document's first: with firstPage 5,
  // index 0 is page 5 and its plates are named after "stem-5".
  int32_t PageNumber(int32_t index) const override { return firstPage_ + index; }
  std::string PlatePageName(int32_t index) const override {
    return stem_ + "-" + std::to_string(PageNumber(index));
  }

 private:
  render::RenderedDocument document_;
  int32_t firstPage_;
  uint64_t byteLimit_;
  std::string stem_;
};

// Plates keep their page names, so that trapping tiffsep's folder gives a folder of the same names.
class PlatePages final : public PageSource {
 public:
  PlatePages(std::vector<render::PlateSet> sets, uint64_t byteLimit)
      : sets_(std::move(sets)), byteLimit_(byteLimit) {}

  int32_t PageCount() const override { return static_cast<int32_t>(sets_.size()); }
  host::SeparatedImage ReadPage(int32_t index) override {
    return render::ReadPlateSet(sets_[static_cast<size_t>(index)], byteLimit_);
  }
  std::unique_ptr<PageStream> StreamPage(int32_t index) override {
    return std::make_unique<ReaderStream<render::PlateSetReader>>(
        std::make_unique<render::PlateSetReader>(sets_[static_cast<size_t>(index)]));
  }
  // The name comes from the plate set, while PageNumber keeps the default, the set's position plus
  // one.
  std::string PlatePageName(int32_t index) const override {
    return sets_[static_cast<size_t>(index)].pageName;
  }

 private:
  std::vector<render::PlateSet> sets_;
  uint64_t byteLimit_;
};

// Each folder is searched on its own, but loose files are held back and grouped in one call, since
// one page's plates may be spread over several paths. Folder sets therefore come first: for a
// plate file, a folder and a second plate file, the folder's pages precede those of the two files.
std::vector<render::PlateSet> GatherPlates(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> files;
  std::vector<render::PlateSet> sets;
  for (const std::filesystem::path& path : paths) {
    if (std::filesystem::is_directory(path)) {
      for (render::PlateSet& set : render::FindPlateSets(path))
        sets.push_back(std::move(set));
    } else {
      files.push_back(path);
    }
  }
  if (!files.empty())
    for (render::PlateSet& set : render::GroupPlateFiles(files))
      sets.push_back(std::move(set));
  return sets;
}

}  // namespace

std::string JobInput::Stem() const {
  const std::filesystem::path& name = Name();
  if (plates && std::filesystem::is_directory(name)) {
    // A path ending in a separator has an empty filename: "out/plates/" steps up to "out/plates",
    // which gives "plates". The folder's whole filename is used, so a dot in it cuts nothing off.
    const std::filesystem::path folder = name.filename().empty() ? name.parent_path() : name;
    return folder.filename().string();
  }
  return name.stem().string();
}

host::SeparatedImage ReadOnePage(const std::filesystem::path& file, int32_t page, double resolution,
                                 uint64_t byteLimit) {
  render::RenderSettings render;
  render.resolution = resolution;
  // Only the chosen page is rendered.
  if (page > 0) render.firstPage = render.lastPage = page;
  const std::unique_ptr<PageSource> pages = OpenPages({{file}, false}, render, byteLimit);
  // Page 0 is accepted only when there is no choice to make; this has to come before the index is
  // worked out, which would turn 0 into the first page.
  if (pages->PageCount() > 1 && page == 0)
    host::ThrowImageIoError(
        file, "the file has " + std::to_string(pages->PageCount()) + " pages; choose one with --page N");
  // The render range was narrowed to the chosen page above, so that page is at index 0 whatever
  // its number: page 7 is read as index 0 here, but as index 6 from a TIFF, which is opened with
  // all its pages.
  if (render::IsRenderable(file)) return pages->ReadPage(0);
  const int32_t index = std::max(page, 1) - 1;
  if (index >= pages->PageCount())
    host::ThrowImageIoError(file, "there is no page " + std::to_string(index + 1) + " (the file has " +
                                      std::to_string(pages->PageCount()) + ")");
  return pages->ReadPage(index);
}

// `input.files` must not be empty, since Name() takes its front. Without `plates`, that first path
// is the only one opened.
std::unique_ptr<PageSource> OpenPages(const JobInput& input, const render::RenderSettings& render,
                                      uint64_t byteLimit) {
  if (input.plates) {
    std::vector<render::PlateSet> sets = GatherPlates(input.files);
    // Stopping here means that a plate source has at least one page.
    if (sets.empty()) host::ThrowImageIoError(input.Name(), "no plate files (NAME(INK).tif) found");
    return std::make_unique<PlatePages>(std::move(sets), byteLimit);
  }
  if (render::IsRenderable(input.Name()))
    return std::make_unique<RenderedPages>(input.Name(), render, byteLimit);
  return std::make_unique<TiffPages>(input.Name(), byteLimit);
}

}  // namespace inktrap::cli
