// The page auto_trap lends the tool's page procedure: the caller's planes in the library's convention,
// which every call reads and the procedure plans from, and the progress and colours of a CallHost. It
// touches no Python object but through the CallHost's progress, which takes the GIL for itself, so that
// it works with the GIL released.
#pragma once

#include <cstddef>
#include <cstdint>

#include "call_host.h"
#include "io/separated_image.h"
#include "page_host.h"

namespace inktrap::python {

class ArrayPageHost final : public cli::PageHost {
 public:
  // `untrapped` holds one plane of ink amounts per channel of `facts` (the page without its pixels,
  // PageArgument's), `facts.height` × `facts.width` bytes each, one after another. A page is trapped in
  // at most `threads` bands at once.
  ArrayPageHost(CallHost& host, const uint8_t* untrapped, host::SeparatedImage facts, unsigned threads);

  const host::SeparatedImage& Image() const override { return image_; }
  HostProgress& Progress() override { return *host_.Context().progress; }
  HostColorConverter* Converter() override { return host_.Context().hostWord; }
  unsigned Threads() const override { return threads_; }

  // `page`, in the library's convention, into `target` as ink amounts, laid out as `untrapped` is.
  void Store(const host::SeparatedImage& page, uint8_t* target) const;

 private:
  CallHost& host_;
  size_t planeBytes_;
  host::SeparatedImage image_;
  unsigned threads_;
};

}  // namespace inktrap::python
