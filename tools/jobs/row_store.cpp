#include "row_store.h"

#include <algorithm>
#include <cstring>

#include "parallel_bands.h"

namespace inktrap::cli {

RowStore::RowStore(int32_t width, int32_t height, size_t channels, Reader read)
    : width_(width), height_(height), read_(std::move(read)), planes_(channels, nullptr) {}

RowStore::RowStore(int32_t width, int32_t height, std::vector<uint8_t*> planes)
    : width_(width), height_(height), planes_(std::move(planes)), bottom_(height) {}

void RowStore::ReachDown(int32_t bottom) {
  bottom = std::min(bottom, height_);
  if (bottom <= bottom_ || !read_) return;
  const size_t rowBytes = static_cast<size_t>(width_);
  if (bottom - top_ > capacityRows_) {
    // Sized to the window asked: growing by half as much again would hold that much more of the page.
    const int32_t capacity = bottom - top_;
    // With no rows to keep, the old block goes first rather than beside the new one.
    if (bottom_ == top_) storage_.reset();
    std::unique_ptr<uint8_t[]> grown(new uint8_t[planes_.size() * static_cast<size_t>(capacity) * rowBytes]);
    for (size_t c = 0; c < planes_.size(); ++c) {
      uint8_t* plane = grown.get() + c * static_cast<size_t>(capacity) * rowBytes;
      if (bottom_ > top_) std::memcpy(plane, planes_[c], static_cast<size_t>(bottom_ - top_) * rowBytes);
      planes_[c] = plane;
    }
    storage_ = std::move(grown);
    capacityRows_ = capacity;
  }
  std::vector<uint8_t*> fresh(planes_.size());
  for (size_t c = 0; c < planes_.size(); ++c)
    fresh[c] = planes_[c] + static_cast<size_t>(bottom_ - top_) * rowBytes;
  read_(bottom_, bottom, fresh);
  bottom_ = bottom;
}

void RowStore::Forget(int32_t top) {
  top = std::clamp(top, top_, bottom_);
  if (top == top_ || !read_) return;
  const size_t rowBytes = static_cast<size_t>(width_);
  const size_t dropped = static_cast<size_t>(top - top_) * rowBytes;
  const size_t kept = static_cast<size_t>(bottom_ - top) * rowBytes;
  // Rows move to the front of each channel's part of the block, which the window then grows into.
  for (uint8_t* plane : planes_)
    std::memmove(plane, plane + dropped, kept);
  top_ = top;
}

void RowStore::Restart() {
  if (!read_) return;
  // The next pass may want a smaller window; the heap keeps the block for what comes next.
  storage_.reset();
  capacityRows_ = 0;
  top_ = bottom_ = 0;
}

void RowStore::CopyRows(int32_t top, int32_t bottom, std::span<uint8_t* const> planes) const {
  const auto rowBytes = static_cast<size_t>(width_);
  ForEachBand(bottom - top, AllThreads(), [&](int32_t first, int32_t last) {
    for (size_t c = 0; c < planes.size(); ++c)
      std::memcpy(planes[c] + static_cast<size_t>(first) * rowBytes, Row(c, top + first),
                  static_cast<size_t>(last - first) * rowBytes);
  });
}

host::RowWindow RowStore::View() const {
  host::RowWindow window{width_, top_, bottom_, {}};
  for (uint8_t* plane : planes_)
    window.planes.push_back(plane);
  return window;
}

RowStore StoreOf(host::SeparatedImage& image) {
  std::vector<uint8_t*> planes;
  for (std::vector<uint8_t>& plane : image.planes)
    planes.push_back(plane.data());
  return RowStore(image.width, image.height, std::move(planes));
}

RowStore StoreOf(const host::SeparatedImage& image) {
  return StoreOf(const_cast<host::SeparatedImage&>(image));
}

}  // namespace inktrap::cli
