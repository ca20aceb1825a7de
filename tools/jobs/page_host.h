// What trapping a page the way `inktrap auto` does asks of the host that lends the page to the library:
// the tool lends the page it read, the Python module a copy of the caller's arrays. The page is the
// untrapped source of every call on it and is never written; the trapped result goes to planes of its
// own. Planes cross this interface in the library's convention (0 full ink, 255 none).
#pragma once

#include "inktrap/inktrap.h"
#include "io/separated_image.h"

namespace inktrap::cli {

class PageHost {
 public:
  virtual ~PageHost() = default;

  // The page as it came, untrapped, with its ink names, resolution, profile and equivalents.
  virtual const host::SeparatedImage& Image() const = 0;
  // Answers cancellation for every call on the page and takes their reports, summed over a call's bands
  // (rows done of the rows to trap); asked only on the thread that traps the page.
  virtual HostProgress& Progress() = 0;
  // The colour converter lent to the calls, or null.
  virtual HostColorConverter* Converter() = 0;
  // The most bands a call may be split into, each on a thread of its own; 1 traps in one call.
  virtual unsigned Threads() const = 0;
};

}  // namespace inktrap::cli
