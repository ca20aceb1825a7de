// The rows of a page that its stages still need, in memory: a window that moves down the page as a page
// streamed from its file is worked through, or, for a page held whole, every row of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "io/row_window.h"
#include "io/separated_image.h"

namespace inktrap::cli {

class RowStore {
 public:
  // Puts rows [top, bottom) of every channel into planes[c], width × (bottom − top) bytes each.
  using Reader = std::function<void(int32_t top, int32_t bottom, std::span<uint8_t* const> planes)>;

  // Rows read by `read` as the window reaches them, from row 0.
  RowStore(int32_t width, int32_t height, size_t channels, Reader read);
  // Every row of `planes` (width × height bytes each, the caller's): nothing is read, copied or forgotten.
  RowStore(int32_t width, int32_t height, std::vector<uint8_t*> planes);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  size_t Channels() const { return planes_.size(); }
  // The rows held: [Top(), Bottom()).
  int32_t Top() const { return top_; }
  int32_t Bottom() const { return bottom_; }

  // Reads on until row `bottom` (at most the page's height) is held. Throws what the reader throws.
  void ReachDown(int32_t bottom);
  // Lets the rows above `top` go.
  void Forget(int32_t top);
  // Lets every row go; the next ReachDown reads from row 0 again.
  void Restart();

  uint8_t* Row(size_t channel, int32_t y) {
    return planes_[channel] + static_cast<size_t>(y - top_) * static_cast<size_t>(width_);
  }
  const uint8_t* Row(size_t channel, int32_t y) const {
    return planes_[channel] + static_cast<size_t>(y - top_) * static_cast<size_t>(width_);
  }
  // The rows held.
  host::RowWindow View() const;
  // Copies rows [top, bottom), which the store holds, into planes[c] (as a Reader fills them), on every
  // core.
  void CopyRows(int32_t top, int32_t bottom, std::span<uint8_t* const> planes) const;

 private:
  int32_t width_;
  int32_t height_;
  Reader read_;
  // Owned rows when streaming, every channel's in one block (so that a larger window's block replaces it
  // rather than piling up beside it in the heap); null for a page held whole.
  std::unique_ptr<uint8_t[]> storage_;
  int32_t capacityRows_ = 0;
  // Each at row top_.
  std::vector<uint8_t*> planes_;
  int32_t top_ = 0;
  int32_t bottom_ = 0;
};

// Every row of `image`, which stays the caller's. The store of an image the caller may not write is only
// read through.
RowStore StoreOf(host::SeparatedImage& image);
RowStore StoreOf(const host::SeparatedImage& image);

}  // namespace inktrap::cli
