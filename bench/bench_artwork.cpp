#include "bench_artwork.h"

#include <cmath>
#include <utility>

#include "sample_artwork.h"

namespace inktrap::bench {

host::MemoryRaster MakeSampleRaster(int32_t megapixels) {
  const double pixels = megapixels * 1e6;
  const auto width =
      static_cast<int32_t>(std::lround(std::sqrt(pixels * cli::kSampleWidth / cli::kSampleHeight)));
  const auto height = static_cast<int32_t>(std::lround(pixels / width));
  host::SeparatedImage image = cli::MakeSampleArtwork(width, height);
  host::MemoryRaster raster(image.width, image.height, static_cast<int32_t>(image.planes.size()));
  raster.SetLogging(false);
  for (size_t channel = 0; channel < image.planes.size(); ++channel) {
    raster.SetPlane(static_cast<int32_t>(channel), image.planes[channel]);
    // Each plane goes as soon as it is copied: a 64 MP page is held once, plus one plane, not twice.
    std::vector<uint8_t>().swap(image.planes[channel]);
  }
  return raster;
}

}  // namespace inktrap::bench
