// Which inks of a page trap which, and which way: the rules a prepress person would set. Of every pair of
// inks that meet, the lighter (by neutral density) spreads into the darker, so that the darker keeps its
// shape; inks of about the same density spread both ways. The user's rules override these defaults pair by
// pair, and the result is compiled into the library's ink list and rule tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ink_contacts.h"
#include "ink_densities.h"
#include "ink_rules.h"
#include "inktrap/inktrap.h"
#include "io/separated_image.h"
#include "page_inks.h"
#include "trap_settings.h"

namespace inktrap::cli {

// Two densities closer than this trap both ways: 0.10 is about what a 25 % magenta tint adds to paper,
// too little for a reader of the press sheet to call one ink lighter. Commercial trappers centre the trap
// on such edges; the library's engine cannot, and both inks spreading covers the same gap.
inline constexpr double kDensityStep = 0.1;

// One pair of inks and the way it traps.
struct PairDecision {
  // Names as rules write them; the second is "process" for the process inks together.
  std::string first;
  std::string second;
  // The second's density is the median of the process colours the first meets; unknown when the pair is
  // trapped only because a rule names it.
  std::optional<double> firstDensity;
  std::optional<double> secondDensity;
  // "A>B" with the ink that spreads first, or "A<>B" for both ways, as rules write them.
  std::string direction;
  std::string reason;
  // Pixels of the second within reach of the first.
  int64_t contactPixels = 0;
};

struct TrapPlan {
  // The spot channels that trap, ascending.
  std::vector<int32_t> inkList;
  std::vector<InkRule> trapRules;
  std::vector<InkRule> extraRules;
  std::vector<PairDecision> pairs;
  // What the library's one pass leaves out of the pairs of spot inks that spread both ways (SecondSpreads).
  std::vector<Spread> secondSpreads;
  // Rules that name an ink the page lacks or come to nothing on it.
  std::vector<SkippedRule> skippedRules;
};

// How close two inks must come to meet at a trap width of `trapPixels` (as the library is given it): the
// width, and the narrow paper gap the library fills between inks.
int32_t ContactReach(double trapPixels);

// The channels whose contacts planning counts (FindInkContacts): the spot inks that trap, and those that
// hide the process colours beneath them (opaque ones).
struct ContactChannels {
  std::vector<int32_t> spots;
  std::vector<int32_t> hiding;
};
ContactChannels ChannelsThatMeet(const PageInks& inks);

// Inks meet when one lies within `reach` pixels of the other. Throws a usage CliError, naming the rule and
// its setting by `names`, for a rule that can never trap, and when the rules need more entries than the
// library's tables hold.
TrapPlan PlanTraps(const host::SeparatedImage& page, const PageInks& inks, const DensityMeter& meter,
                   int32_t reach, const std::vector<std::string>& spotRules,
                   const std::vector<std::string>& extraRules, const InkSettingNames& names);
// The same from the contacts of ChannelsThatMeet(inks) counted already; `page` gives the ink names only.
TrapPlan PlanTraps(const host::SeparatedImage& page, const PageInks& inks, const DensityMeter& meter,
                   const InkContacts& contacts, const std::vector<std::string>& spotRules,
                   const std::vector<std::string>& extraRules, const InkSettingNames& names);

// The plan's ink list and rules into `params`.
void ApplyTrapPlan(const TrapPlan& plan, TrapParams& params);

}  // namespace inktrap::cli
