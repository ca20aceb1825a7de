// A page trapped in horizontal bands, one AutoTrap call per band, each on a thread and a host of its own.
// Every band reads the untrapped page and writes only its own rows of a separate destination, so no band
// sees another's trap and the bands may run in any order: the result is the one call's over the whole
// area, as long as each band's view reaches BandMargin rows past it.
#pragma once

#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "inktrap/inktrap.h"
#include "io/separated_image.h"

namespace inktrap::cli {

// The planes of one page, width × height bytes each in the library's convention.
struct BandPlanes {
  int32_t width = 0;
  int32_t height = 0;
  // The row the planes' pointers address: 0 for a page held whole, the window's top for a page streamed
  // through memory, which holds only the rows its bands read.
  int32_t firstRow = 0;
  // What the calls read, channel by channel; never written.
  std::vector<const uint8_t*> source;
  // Where channel c's trapped result goes: TrapParams::channelMap sends c to DestinationChannel(c), and
  // a null plane, like the channel -1 of an unmapped channel, takes the result nowhere.
  std::vector<uint8_t*> destination;
};

// The planes of `source` to read and of `destination`, a page of the same size and channels, to write.
BandPlanes PlanesOf(const host::SeparatedImage& source, host::SeparatedImage& destination);

// The channel a band host stores into destination plane `channel`; the sources, which the parameter block
// addresses, lie below it.
inline constexpr int32_t kDestinationChannels = 64;
inline int32_t DestinationChannel(int32_t channel) {
  return kDestinationChannels + channel;
}
// Maps every source channel below `channels` to its destination plane.
void MapIntoDestination(TrapParams& params, int32_t channels);

// How many rows beyond its own a band's view must show for its call to trap the band's rows exactly as a
// call over the whole page traps them: the reach the library states for AutoTrap. The one place that
// figure is chosen.
int32_t BandMargin(const TrapParams& params);

// The bands rows [top, bottom) are trapped in: as many as the rows allow, each at least four margins high,
// since a band's call also works through its margins. Many short bands beat one band per thread: a thread
// whose bands hold little ink takes more of them, and a short band's call needs smaller working buffers,
// which the heap hands from one band to the next. The count does not depend on the threads, so that a page
// traps to the same bytes on every machine, whatever its cores, even where a paper gap's outline crosses
// a band's border (the one decision the library's reach does not bound).
int32_t BandCount(int32_t top, int32_t bottom, const TrapParams& params);

// The rows [first, second) of each of `bands` bands of nearly equal height over [top, bottom).
std::vector<std::pair<int32_t, int32_t>> SplitRows(int32_t top, int32_t bottom, int32_t bands);

// AutoTrap's results from the least to the worst, the order in which the page's result takes the worst
// of its bands': done (0), nothing to trap (1), cancelled (3), a channel read or write failed (4), a
// buffer refused (2). A failure ranks above cancellation because the other bands are cancelled for it.
int32_t WorseResult(int32_t a, int32_t b);

// Bands [first, last) of a page's bands.
struct BandSlice {
  int32_t first = 0;
  int32_t last = INT32_MAX;
};

// Traps `area` of the source planes into the destination planes in `bands` bands (the area's rows split by
// SplitRows), or only those of `slice`, by `params`, whose channelMap names destination channels; the
// planes must hold the rows of the slice's bands and BandMargin rows past them. `threads` threads, the
// calling one among them, take the bands in turn.
// `page` answers cancellation for every band, polled on the calling thread only (so that a host whose
// answer must come from one thread works), and receives the bands' reports summed: each band's fraction
// of its rows, so that `page` sees rows done out of the slice's rows. `converter` is shared behind a lock.
// A band that fails cancels the others; the result is the worst of the bands' (WorseResult).
int32_t TrapInBands(const BandPlanes& planes, const Rect& area, const TrapParams& params, int32_t bands,
                    unsigned threads, HostProgress& page, HostColorConverter* converter,
                    BandSlice slice = {});

}  // namespace inktrap::cli
