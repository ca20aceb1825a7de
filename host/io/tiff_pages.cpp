#include "io/tiff_pages.h"

#include <string>
#include <utility>

namespace inktrap::host {

TiffPages::TiffPages(TiffHandle& tiff) : tiff_(tiff) {
  TIFF* tif = tiff.get();
  // Opening the file read the first directory.
  for (tdir_t directory = 0;; ++directory) {
    std::string damage = tiff.TakeDamage();
    uint32_t subfileType = 0;
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfileType);
    if ((subfileType & FILETYPE_REDUCEDIMAGE) == 0) pages_.push_back({directory, std::move(damage)});
    if (TIFFLastDirectory(tif)) break;
    tiff.ForgetErrors();
    // A page past one that cannot be read would be lost without a word.
    if (TIFFReadDirectory(tif) != 1)
      tiff.Fail("directory " + std::to_string(directory + 2) + " cannot be read");
  }
  if (pages_.empty()) tiff.Fail("no page, only reduced-resolution images");
}

void TiffPages::Select(size_t index) {
  tiff_.SetContext(pages_.size() > 1 ? "page " + std::to_string(index + 1) : std::string());
  tiff_.ForgetErrors();
  if (TIFFSetDirectory(tiff_.get(), pages_[index].directory) != 1) tiff_.Fail("cannot read the directory");
  // Reading the directory again may or may not warn again, depending on libtiff's caching.
  selectedDamage_ = tiff_.TakeDamage();
  if (selectedDamage_.empty()) selectedDamage_ = pages_[index].damage;
}

void TiffPages::CheckUndamaged() const {
  if (!selectedDamage_.empty()) tiff_.Fail("the file is damaged (" + selectedDamage_ + ")");
}

}  // namespace inktrap::host
