// The pages of an open TIFF: its top-level directories that are not reduced-resolution copies of another
// (SubfileType bit 0, thumbnails).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/tiff_handle.h"

namespace inktrap::host {

class TiffPages {
 public:
  // Walks every directory of `tiff`, which must outlive this object. Fail for a directory that cannot be
  // read and for a file without a page.
  explicit TiffPages(TiffHandle& tiff);

  size_t Count() const { return pages_.size(); }
  // Makes page `index` (from 0) the current directory; from here on messages name the page when the file
  // has several. Fail when its directory cannot be read.
  void Select(size_t index);
  // Fail when libtiff found damage in the selected page's directory. Readers call it once they have
  // checked the layout, so that a file of the wrong kind is called that, and before any tag or pixel is
  // taken from it.
  void CheckUndamaged() const;

 private:
  struct Page {
    tdir_t directory = 0;
    // What TiffHandle::TakeDamage said while the directory was first read.
    std::string damage;
  };

  TiffHandle& tiff_;
  std::vector<Page> pages_;
  std::string selectedDamage_;
};

}  // namespace inktrap::host
