/*
 * Decides for each spot ink how it traps against the process inks and against the other spot inks,
 * then turns those decisions into library tables. PlanTraps counts contacts if it was not given
 * them and hands them to a Planner, which expands the user's rules, looks for an override for each
 * pair, falls back to ByDensity, and encodes the outcome in Compile. The same decisions feed the
 * report's pairs and the second spreads. ApplyTrapPlan copies the finished plan into the
 * parameters as a separate last step.
 */
#include "trap_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "ink_contacts.h"
#include "second_spreads.h"

namespace inktrap::cli {

namespace {

// One rule as the user wrote it, with the setting it came from, kept beside its expanded spreads
// so that reasons can quote it.
struct UserRule {
  std::string text;
  std::string option;
  std::vector<Spread> spreads;
};

// Whether the first ink of a pair spreads into the second, and the other way.
struct Ways {
  bool forward = false;
  bool backward = false;
};

struct Decision {
  Ways ways;
  std::string reason;
};

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The spreading ink first: "A>B", or "A<>B" for both ways.
std::string Direction(const std::string& first, const std::string& second, Ways ways) {
  if (ways.forward && ways.backward) return first + "<>" + second;
  return ways.forward ? first + ">" + second : second + ">" + first;
}

// The density at which half the pixels are lighter and half darker.
double MedianDensity(const std::unordered_map<uint32_t, int64_t>& colours, const DensityMeter& meter) {
  std::vector<uint32_t> keys;
  int64_t total = 0;
  for (const auto& [colour, count] : colours) {
    keys.push_back(colour);
    total += count;
  }
  // Sorted first so that equal densities of different colours always fall in the same order.
  std::sort(keys.begin(), keys.end());
  // The densities come back in the order of `keys`, so one index serves both vectors and the sort
  // below moves indices alone.
  const std::vector<double> densities = meter.OfPixels(keys);
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return densities[a] < densities[b]; });
  int64_t seen = 0;
  for (const size_t i : order) {
    seen += colours.at(keys[i]);
    // Doubling the running count avoids halving an odd total. When the halves are equal the
    // lighter colour wins: counts 3 and 3 give 2 * 3 >= 6 at the first.
    if (2 * seen >= total) return densities[i];
  }
  // Reached when there are no colours at all; Plan avoids that by asking for a median only where
  // the spot ink meets process colours.
  return 0;
}

Decision ByDensity(const std::string& first, double a, bool firstOpaque, const std::string& second, double b,
                   bool secondOpaque) {
  // Equal densities count as the first being lighter, so exactly one way is set. This matters for
  // two opaque inks, which are decided before the test for close densities.
  const Ways lighterSpreads{a <= b, a > b};
  if (firstOpaque && secondOpaque)
    return {lighterSpreads,
            "both opaque, and the library traps every pair of spot inks that meet: the lighter spreads"};
  // Opacity outranks density: the other ink spreads into the opaque one even when it is the darker
  // of the two.
  if (firstOpaque) return {{false, true}, first + " is opaque and never spreads"};
  if (secondOpaque) return {{true, false}, second + " is opaque and never spreads"};
  // Densities 0.35 and 0.42 differ by 0.07 and spread both ways; 0.35 and 0.60 fall through, and
  // the first spreads.
  if (std::abs(a - b) < kDensityStep)
    return {{true, true}, "densities within " + Fixed(kDensityStep) + ": both ways"};
  return {lighterSpreads, "the lighter spreads into the darker"};
}

// Builds one plan and is then spent, since Plan moves the result out. It holds references to its
// inputs, which must outlive it; PlanTraps uses it as a temporary within one expression.
class Planner {
 public:
  Planner(const host::SeparatedImage& page, const PageInks& inks, const DensityMeter& meter,
          const InkSettingNames& names)
      : page_(page), inks_(inks), meter_(meter), names_(names) {
    // Taken from the same function that chooses the channels for contact counting, so that
    // positions in this list agree with the indices of the contact tables.
    ruleInks_.spots = ChannelsThatMeet(inks).spots;
    for (const PageInk& ink : inks.inks) {
      if (ink.channel < 4) continue;
      // These inks take no part in trapping; the text records why, and whether the type came from
      // the user or from the ink's name.
      if (ink.type == InkType::kTransparent || ink.type == InkType::kOpaqueIgnore)
        ruleInks_.leftOut[ink.channel] =
            std::string(InkTypeName(ink.type)) + (ink.typeSource == "--ink" ? ", by --ink" : ", by its name");
      else if (ink.type == InkType::kOpaque)
        ruleInks_.opaque.insert(ink.channel);
    }
    plan_.inkList = ruleInks_.spots;
  }

  TrapPlan Plan(const InkContacts& contacts, const std::vector<std::string>& spotRules,
                const std::vector<std::string>& extraRules) {
    // Both sets are expanded before any pair is looked at, so a rule naming a missing ink is
    // recorded as skipped whatever meets on the page.
    const std::vector<UserRule> trapRules = Expand(spotRules, names_.spotRules, RuleTable::kTrapRules);
    const std::vector<UserRule> extras = Expand(extraRules, names_.extraRules, RuleTable::kExtraRules);
    const std::vector<int32_t>& spots = ruleInks_.spots;

    std::vector<Spread> defaultSpotSpreads;
    std::vector<Spread> defaultProcessSpreads;
    std::vector<Spread> spotSpreads;
    // Here `i` and `j` are positions in `spots`, which is how the contact tables are indexed,
    // while `spot` and `other` are channel numbers. Mixing them would read the wrong ink's
    // contacts.
    for (size_t i = 0; i < spots.size(); ++i) {
      const int32_t spot = spots[i];
      const bool meetsProcess = !contacts.processColours[i].empty();
      // Stays empty when the spot ink meets no process colour, which leaves the density unknown in
      // a pair that exists because a rule names it.
      std::optional<double> processDensity;
      if (meetsProcess) processDensity = MedianDensity(contacts.processColours[i], meter_);
      int64_t processPixels = 0;
      for (const auto& [colour, count] : contacts.processColours[i])
        processPixels += count;
      // Trap rules are asked first and extra rules after them, so an extra rule does not show in
      // the decision when a trap rule already pairs this ink with the process inks.
      std::optional<Decision> decision = ProcessOverride(spot, trapRules, names_.spotRules);
      if (!decision) decision = ProcessOverride(spot, extras, names_.extraRules);
      // An overridden pair adds nothing to the defaults, because the user's own entries reach the
      // tables through Compile. With neither rule nor contact there is no decision and the pair is
      // not reported.
      if (!decision && meetsProcess) {
        decision = ByDensity(Name(spot), Density(spot), IsOpaque(spot), "process", *processDensity, false);
        Collect(spot, kProcessGroup, decision->ways, defaultProcessSpreads);
      }
      if (decision)
        plan_.pairs.push_back({Name(spot), "process", Density(spot), processDensity,
                               Direction(Name(spot), "process", decision->ways), decision->reason,
                               processPixels});

      // Starting past `i` visits each pair of spot inks once, with the lower position as the first
      // ink.
      for (size_t j = i + 1; j < spots.size(); ++j) {
        const int32_t other = spots[j];
        // A pair that never meets traps nothing whichever way it is set.
        const int64_t touching = contacts.spotPixels[i][j] + contacts.spotPixels[j][i];
        if (touching == 0) continue;
        std::optional<Decision> pair = SpotOverride(spot, other, trapRules);
        if (!pair) {
          pair = ByDensity(Name(spot), Density(spot), IsOpaque(spot), Name(other), Density(other),
                           IsOpaque(other));
          // Default spreads go into a list of their own, to be encoded ahead of the user's rules.
          Collect(spot, other, pair->ways, defaultSpotSpreads);
        }
        // This list takes the user's decisions as well as the defaults, so a two-way pair gets its
        // second spread whichever of them asked for it.
        Collect(spot, other, pair->ways, spotSpreads);
        plan_.pairs.push_back({Name(spot), Name(other), Density(spot), Density(other),
                               Direction(Name(spot), Name(other), pair->ways), pair->reason, touching});
      }
    }
    Compile(defaultSpotSpreads, defaultProcessSpreads, trapRules, extras);
    plan_.secondSpreads = SecondSpreads(spotSpreads);
    return std::move(plan_);
  }

 private:
  std::vector<UserRule> Expand(const std::vector<std::string>& texts, const std::string& option,
                               RuleTable table) {
    std::vector<UserRule> rules;
    for (const std::string& text : texts) {
      try {
        // An unknown ink costs the user that one rule, noted with its reason. Other errors from
        // the expansion pass through and end the planning.
        rules.push_back({text, option, ExpandRule(text, page_, ruleInks_, table, option)});
      } catch (const UnknownInkError& error) {
        plan_.skippedRules.push_back({text, error.what()});
      }
    }
    return rules;
  }

  // The ways the rules that pair `spot` with the process inks ask for, together.
  static std::optional<Decision> ProcessOverride(int32_t spot, const std::vector<UserRule>& rules,
                                                 const std::string& option) {
    std::optional<Decision> decision;
    // Ways add up over all the rules: one rule for spot into process and another for process into
    // spot give both ways, unlike SpotOverride, where the last matching rule replaces earlier
    // ones.
    for (const UserRule& rule : rules)
      for (const Spread& spread : rule.spreads) {
        const bool outward = spread.source == spot && spread.target == kProcessGroup;
        const bool inward = spread.source == kProcessGroup && spread.target == spot;
        if (!outward && !inward) continue;
        if (!decision) decision = Decision{{}, option};
        // One rule can match through several spreads, for instance when it runs both ways; the
        // search keeps its text from being quoted again.
        if (decision->reason.find(rule.text) == std::string::npos) decision->reason += " '" + rule.text + "'";
        decision->ways.forward |= outward;
        decision->ways.backward |= inward;
      }
    return decision;
  }

  // The ways the last rule that pairs two spot inks asks for: the library keeps one order per pair.
  static std::optional<Decision> SpotOverride(int32_t first, int32_t second,
                                              const std::vector<UserRule>& rules) {
    std::optional<Decision> decision;
    for (const UserRule& rule : rules) {
      // Fresh for each rule, so that a later match replaces the earlier decision whole: "A>B"
      // followed by "B>A" leaves backward alone.
      Ways ways;
      for (const Spread& spread : rule.spreads) {
        ways.forward |= spread.source == first && spread.target == second;
        ways.backward |= spread.source == second && spread.target == first;
      }
      if (ways.forward || ways.backward) decision = Decision{ways, rule.option + " '" + rule.text + "'"};
    }
    return decision;
  }

  // Both ways put two opposite entries in the list, which is the form SecondSpreads looks for.
  static void Collect(int32_t first, int32_t second, Ways ways, std::vector<Spread>& spreads) {
    if (ways.forward) spreads.push_back({first, second});
    if (ways.backward) spreads.push_back({second, first});
  }

  void Compile(const std::vector<Spread>& spotDefaults, const std::vector<Spread>& processDefaults,
               const std::vector<UserRule>& trapRules, const std::vector<UserRule>& extras) {
    // The user's trap rules come after the defaults, since the library keeps the last order it is given
    // for a pair of spot inks; between a spot ink and the process inks the defaults are extra rules,
    // which any trap rule pairing the two overrides.
    std::vector<InkRule> defaults = EncodeSpreads(spotDefaults, RuleTable::kTrapRules);
    // Encoded rule by rule and appended in the order given, which keeps a later rule for the same
    // pair behind an earlier one.
    std::vector<InkRule> user;
    for (const UserRule& rule : trapRules)
      for (const InkRule& entry : EncodeSpreads(rule.spreads, RuleTable::kTrapRules))
        user.push_back(entry);
    // Defaults are thinned out just when the table would overflow, and the user's entries are kept
    // in full. If the rest is still too long, the check at the end reports it.
    if (defaults.size() + user.size() > kRuleTableSize) {
      // Those the library does without a rule: the lower channel spreads into the higher.
      std::erase_if(defaults, [](const InkRule& rule) { return rule.mode == 1 && rule.first < rule.second; });
    }
    plan_.trapRules = std::move(defaults);
    plan_.trapRules.insert(plan_.trapRules.end(), user.begin(), user.end());
    for (const UserRule& rule : extras)
      for (const InkRule& entry : EncodeSpreads(rule.spreads, RuleTable::kExtraRules))
        plan_.extraRules.push_back(entry);
    for (const InkRule& entry : EncodeSpreads(processDefaults, RuleTable::kExtraRules))
      plan_.extraRules.push_back(entry);
    // Checked here because ApplyTrapPlan copies the rules into the parameters' arrays without
    // comparing sizes. Each table is paired with the setting to name in the error.
    for (const auto& [table, option] :
         {std::pair{&plan_.trapRules, &names_.spotRules}, {&plan_.extraRules, &names_.extraRules}})
      if (table->size() > kRuleTableSize)
        ThrowUsageError(*option + ": the rules of this page come to " + std::to_string(table->size()) +
                        " entries of the library's table, which holds 64");
  }

  // Indexes by channel number, so the list of inks must hold an entry for every channel up to this
  // one, process inks included, in channel order.
  const PageInk& Ink(int32_t channel) const { return inks_.inks[static_cast<size_t>(channel)]; }
  const std::string& Name(int32_t channel) const { return Ink(channel).name; }
  double Density(int32_t channel) const { return Ink(channel).density; }
  bool IsOpaque(int32_t channel) const { return ruleInks_.opaque.count(channel) != 0; }

  const host::SeparatedImage& page_;
  const PageInks& inks_;
  const DensityMeter& meter_;
  const InkSettingNames& names_;
  RuleInks ruleInks_;
  TrapPlan plan_;
};

}  // namespace

// The width is cut to whole pixels and is at least one: 3.7 gives 3 + 2 = 5, and 0.4 gives 1 + 2 =
// 3.
int32_t ContactReach(double trapPixels) {
  constexpr int32_t kFilledGap = 2;
  return std::max(static_cast<int32_t>(std::trunc(trapPixels)), 1) + kFilledGap;
}

// An opaque ink lands in both lists, an ignored opaque one in `hiding` alone and a transparent one
// in neither. The spots follow the order of `inks.inks`.
ContactChannels ChannelsThatMeet(const PageInks& inks) {
  ContactChannels channels;
  for (const PageInk& ink : inks.inks) {
    if (ink.channel < 4) continue;
    if (ink.type != InkType::kTransparent && ink.type != InkType::kOpaqueIgnore)
      channels.spots.push_back(ink.channel);
    if (ink.type == InkType::kOpaque || ink.type == InkType::kOpaqueIgnore)
      channels.hiding.push_back(ink.channel);
  }
  return channels;
}

TrapPlan PlanTraps(const host::SeparatedImage& page, const PageInks& inks, const DensityMeter& meter,
                   int32_t reach, const std::vector<std::string>& spotRules,
                   const std::vector<std::string>& extraRules, const InkSettingNames& names) {
  const ContactChannels channels = ChannelsThatMeet(inks);
  return PlanTraps(page, inks, meter, FindInkContacts(page, channels.spots, channels.hiding, reach),
                   spotRules, extraRules, names);
}

// The contacts must have been counted for the spots of these same inks, since Plan matches them by
// position.
TrapPlan PlanTraps(const host::SeparatedImage& page, const PageInks& inks, const DensityMeter& meter,
                   const InkContacts& contacts, const std::vector<std::string>& spotRules,
                   const std::vector<std::string>& extraRules, const InkSettingNames& names) {
  return Planner(page, inks, meter, names).Plan(contacts, spotRules, extraRules);
}

// Overwrites the counts and as many leading entries as the plan has; entries beyond the counts
// keep their old values. Settings other than inks and rules are untouched.
void ApplyTrapPlan(const TrapPlan& plan, TrapParams& params) {
  params.inkCount = static_cast<int32_t>(plan.inkList.size());
  std::copy(plan.inkList.begin(), plan.inkList.end(), params.inkList);
  params.trapRuleCount = static_cast<int32_t>(plan.trapRules.size());
  std::copy(plan.trapRules.begin(), plan.trapRules.end(), params.trapRules);
  params.extraRuleCount = static_cast<int32_t>(plan.extraRules.size());
  std::copy(plan.extraRules.begin(), plan.extraRules.end(), params.extraRules);
}

}  // namespace inktrap::cli
