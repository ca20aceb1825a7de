// A host with nothing but the library: a raster, memory, progress and colours of its own, in C++17.
#include <inktrap/inktrap.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

namespace {

// Implements the four host interfaces over one in-memory page, runs AutoTrap on two touching ink
// rectangles and counts what changed. The context passes the library pointers to objects on main's
// stack; reads and writes of channels both end in one copy loop over the same planes. Trapping
// therefore changes the page itself, and main needs its earlier copy to compare with.
constexpr int32_t kWidth = 64, kHeight = 48, kInks = 4;

// Four planes, 0 full ink and 255 none; pixels outside the raster read as paper.
struct Page final : inktrap::HostImage {
  std::vector<uint8_t> planes = std::vector<uint8_t>(kWidth * kHeight * kInks, 255);
  int32_t Width() override { return kWidth; }
  int32_t Height() override { return kHeight; }
  void GetBounds(inktrap::Rect* bounds) override { *bounds = {0, 0, kWidth, kHeight}; }
  void Prepare(int32_t, int32_t) override {}
  bool ReadChannel(uint8_t* out, int32_t ink, const inktrap::Rect* r, int32_t) override {
    return Copy(out, ink, *r, true);
  }
  bool WriteChannel(const uint8_t* in, int32_t ink, const inktrap::Rect* r) override {
    // With read false the loop only reads the buffer, so nothing is written through the cast
    // pointer.
    return Copy(const_cast<uint8_t*>(in), ink, *r, false);
  }
  void ReadMask(uint8_t* out, const inktrap::Rect* r) override { std::fill_n(out, Area(*r), 0); }
  void ReadMarkers(uint8_t* out, const inktrap::Rect* r, int32_t) override { std::fill_n(out, Area(*r), 0); }

  static size_t Area(const inktrap::Rect& r) { return size_t(r.right - r.left) * size_t(r.bottom - r.top); }
  // The buffer is packed to the rectangle's width and advances for outside pixels too, which keeps
  // later pixels aligned. For {-2, 0, 3, 1} a read gives 255, 255, then pixels 0 to 2 of row 0,
  // and returns false although the inside part was copied.
  bool Copy(uint8_t* buffer, int32_t ink, const inktrap::Rect& r, bool read) {
    if (ink < 0 || ink >= kInks) return false;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x, ++buffer) {
        const bool inside = x >= 0 && y >= 0 && x < kWidth && y < kHeight;
        // Planes lie one after another: ink 1 at x 32, y 8 is byte (48 + 8) * 64 + 32 = 3616.
        uint8_t* pixel = inside ? &planes[size_t((ink * kHeight + y) * kWidth + x)] : nullptr;
        if (read) *buffer = inside ? *pixel : 255;
        if (!read && inside) *pixel = *buffer;
      }
    return r.left >= 0 && r.top >= 0 && r.right <= kWidth && r.bottom <= kHeight;
  }
};

struct Heap final : inktrap::HostMemory {
  // A negative size would turn into a huge size_t, and malloc(0) may return null, which would look
  // like a failed allocation.
  void* Allocate(int32_t bytes) override { return bytes < 0 ? nullptr : std::malloc(std::max(bytes, 1)); }
  void Release(void* block) override { std::free(block); }
};

struct Silent final : inktrap::HostProgress {
  bool IsCancelled() override { return false; }
  void Report(int32_t, int32_t) override {}
};

// Greys by the darkest ink, which is all the automatic engine needs to order two colours.
struct Greys final : inktrap::HostColorConverter {
  void ConvertColor(int32_t, int32_t, const uint8_t* c, const uint8_t* m, const uint8_t* y, const uint8_t* k,
                    uint8_t* hue, uint8_t* saturation, uint8_t* value, int32_t, int32_t) override {
    *hue = *saturation = 0;
    *value = std::min({*c, *m, *y, *k});
  }
};

}  // namespace

int main() {
  Page page;
  // Ink 0 fills columns 8 to 31 and ink 1 columns 32 to 55, so they meet at x = 32 without
  // overlap.
  for (int32_t y = 8; y < 40; ++y)
    for (int32_t x = 8; x < 56; ++x)
      page.planes[size_t(((x < 32 ? 0 : 1) * kHeight + y) * kWidth + x)] = 0;
  const std::vector<uint8_t> before = page.planes;
  Heap memory;
  Silent progress;
  Greys colours;
  const inktrap::HostContext context{&page, &memory, &progress, &colours};
  inktrap::TrapParams params;  // every default: process inks trap each other
  params.autoTrapWidth = 2;
  for (int32_t ink = 0; ink < kInks; ++ink)
    params.channelMap[ink] = ink;
  const int32_t result = AutoTrap(&context, &params);
  // Counts differing bytes over all planes, so a pixel changed in two inks counts twice. The 0L
  // makes the sum a long, as %ld expects.
  const auto changed = std::inner_product(before.begin(), before.end(), page.planes.begin(), 0L,
                                          std::plus<>(), std::not_equal_to<>());
  std::printf("AutoTrap returned %d; %ld pixels changed\n", static_cast<int>(result), changed);
  return result == 0 && changed > 0 ? 0 : 1;
}
