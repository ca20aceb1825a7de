// Compiles the automatic engine's ink rules into one partner list per channel: the list of channel c
// names the inks into whose areas c spreads, each a channel or -1 for the process channels' combined area.
#pragma once

#include <cstdint>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap {

enum class TrapRuleResult { Ok, NothingToTrap };

struct CompiledTrapRules {
  // Indexed by channel; the engine reads each list in the order its entries were appended.
  std::vector<std::vector<int32_t>> partnerLists;
  uint8_t hasBlackRules = 0;
  uint8_t hasProcessRules = 0;
  uint8_t processIsSource = 0;
};

// Replaces `rules` with the compiled rules of `params` for channels 0 to channelCount - 1 (none when
// channelCount is not positive). The block's counts are host data and are clamped to 0..64; inkList
// entries outside 0..63 are ignored, and an entry that names or goes to a channel outside 0..63 or
// without a list is dropped. After NothingToTrap `rules` holds a partial result, to be discarded.
TrapRuleResult CompileTrapRules(const TrapParams& params, int32_t channelCount, CompiledTrapRules& rules);

}  // namespace inktrap
