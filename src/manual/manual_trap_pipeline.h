// The manual trapping pipeline behind ManualTrap: edges to trap (extracted from the selection when the
// host gives none), the working rectangle, and one engine run in the block's mode.
#pragma once

#include <cstdint>

#include "inktrap/inktrap.h"

namespace inktrap {

// Works on the private copies. Returns kNone when the engine ran and reported 0 (ManualTrap's 0), else
// why there was nothing to trap or what failed. Writes the running time to the debug channel whenever it
// built the engine.
ManualTrapCause RunManualTrap(const HostContext& context, const TrapParams& params, EdgeList& trapEdges,
                              EdgeGridMap& grid, EdgeList& allEdges);

// The timing line in the GBK code page, as the debug channel receives it.
int32_t FormatTimingLine(uint32_t milliseconds, char (&buffer)[256]);

}  // namespace inktrap
