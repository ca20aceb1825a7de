/*
 * Compiles small rule sets with CompileTrapRules and compares the resulting partner lists and
 * flags with hand-written expectations. A list belongs to the channel that spreads, and its
 * entries name what it spreads into; in rules and entries -1 stands for the process inks, and in
 * rules -2 stands for all spot inks. Most tables pass through ExpectCompiles, which builds the
 * parameters, derives the channel count and expands the sparse expected lists. Tests that need an
 * unusual channel count, altered rule counts or a reused result call the compiler directly.
 */
#include "automatic/trap_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace inktrap {
namespace {

using Lists = std::map<int32_t, std::vector<int32_t>>;  // only the non-empty partner lists

// Cases name only the flags they expect to be set, and the others stay 0. Designated initializers
// must follow the declaration order here, so reordering the fields breaks the tables.
struct Flags {
  uint8_t black = 0;
  uint8_t process = 0;
  uint8_t source = 0;
};

// When result is NothingToTrap, lists and flags are not compared, so such cases leave them empty.
struct RuleCase {
  std::string name;
  std::vector<int32_t> inks;
  std::vector<InkRule> trapRules;
  std::vector<InkRule> extraRules;
  TrapRuleResult result;
  Lists lists;
  Flags flags;
};

// Nothing is bounds-checked here, so each vector may hold at most the 64 entries of its table.
// Slots beyond the given entries keep their defaults, which matters once a test raises a count
// afterwards.
std::unique_ptr<TrapParams> MakeParams(const std::vector<int32_t>& inks,
                                       const std::vector<InkRule>& trapRules,
                                       const std::vector<InkRule>& extraRules) {
  auto params = std::make_unique<TrapParams>();
  params->inkCount = static_cast<int32_t>(inks.size());
  for (size_t i = 0; i < inks.size(); ++i) {
    params->inkList[i] = inks[i];
  }
  params->trapRuleCount = static_cast<int32_t>(trapRules.size());
  for (size_t i = 0; i < trapRules.size(); ++i) {
    params->trapRules[i] = trapRules[i];
  }
  params->extraRuleCount = static_cast<int32_t>(extraRules.size());
  for (size_t i = 0; i < extraRules.size(); ++i) {
    params->extraRules[i] = extraRules[i];
  }
  return params;
}

// The automatic pipeline's count: one list per channel up to the highest spot ink, none without one.
int32_t ChannelCountOf(const std::vector<int32_t>& inks) {
  // The last ink is taken as the highest, so cases must list their inks in ascending order: {5, 7}
  // gives 8 lists, for channels 0 to 7.
  return inks.empty() || inks.back() <= 3 ? 0 : inks.back() + 1;
}

// Turns {{5, {7}}} with a count of 8 into eight lists of which only number 5 is filled. The count
// must not be negative, as the cast would make it a huge size. Using at() makes an expected
// channel beyond the count throw instead of writing out of bounds.
std::vector<std::vector<int32_t>> Expand(const Lists& lists, int32_t channelCount) {
  std::vector<std::vector<int32_t>> expanded(static_cast<size_t>(channelCount));
  for (const auto& [channel, entries] : lists) {
    expanded.at(static_cast<size_t>(channel)) = entries;
  }
  return expanded;
}

void ExpectCompiles(const RuleCase& c) {
  SCOPED_TRACE(c.name);
  const auto params = MakeParams(c.inks, c.trapRules, c.extraRules);
  const int32_t channelCount = ChannelCountOf(c.inks);
  CompiledTrapRules rules;
  // A failed ASSERT leaves only this helper, so the caller's loop still goes on to its remaining
  // cases.
  ASSERT_EQ(CompileTrapRules(*params, channelCount, rules), c.result);
  if (c.result == TrapRuleResult::NothingToTrap) return;
  EXPECT_EQ(rules.partnerLists, Expand(c.lists, channelCount));
  EXPECT_EQ(rules.hasBlackRules, c.flags.black);
  EXPECT_EQ(rules.hasProcessRules, c.flags.process);
  EXPECT_EQ(rules.processIsSource, c.flags.source);
}

constexpr auto kOk = TrapRuleResult::Ok;
constexpr auto kNothing = TrapRuleResult::NothingToTrap;
const std::vector<int32_t> kProcessChannels = {0, 1, 2, 3};

// Process lists are expected for channels 0 to 3 together, with the same entries in each. Lists
// already given for those channels are overwritten.
Lists WithProcess(Lists lists, const std::vector<int32_t>& processEntries) {
  for (int32_t p : kProcessChannels) {
    lists[p] = processEntries;
  }
  return lists;
}

// With inks 4, 5 and 6, channel 4 spreads into 5 and 6, channel 5 into 6, and 6 into nothing. An
// empty ink list still compiles to Ok, not to NothingToTrap.
TEST(TrapRules, LowerSpotSpreadsIntoHigherByDefault) {
  for (const RuleCase& c : std::vector<RuleCase>{
           {"two inks", {5, 7}, {}, {}, kOk, {{5, {7}}}, {}},
           {"three inks", {4, 5, 6}, {}, {}, kOk, {{4, {5, 6}}, {5, {6}}}, {}},
           {"no inks", {}, {}, {}, kOk, {}, {}},
       }) {
    ExpectCompiles(c);
  }
}

// Code 3 on either side makes a black rule. It adds no entry and leaves the default order alone,
// so 5 still spreads into 7.
TEST(TrapRules, BlackRulesOnlySetTheirFlag) {
  for (const RuleCase& c : std::vector<RuleCase>{
           {"black first", {5, 7}, {{3, 5, 1}}, {}, kOk, {{5, {7}}}, {.black = 1}},
           {"black second, any mode", {5, 7}, {{7, 3, 0}}, {}, kOk, {{5, {7}}}, {.black = 1}},
           {"black before all spot inks", {5, 7}, {{3, -2, 3}}, {}, kOk, {{5, {7}}}, {.black = 1}},
       }) {
    ExpectCompiles(c);
  }
}

TEST(TrapRules, ImpossibleRulesMeanNothingToTrapWhereverTheyStand) {
  // The mode can decide: all spot inks against themselves is impossible in modes 1 and 2 but
  // compiles in mode 3, while process against process is impossible in mode 3 but compiles in
  // modes 1 and 2.
  const std::vector<InkRule> impossible = {{3, -1, 0},  {3, -1, 2},  {-1, 3, 1}, {3, 3, 3},
                                           {-2, -2, 1}, {-2, -2, 2}, {-1, -1, 3}};
  for (const InkRule& rule : impossible) {
    const std::string name =
        std::to_string(rule.first) + "," + std::to_string(rule.second) + "," + std::to_string(rule.mode);
    ExpectCompiles({name + " alone", {5, 7}, {rule}, {}, kNothing, {}, {}});
    // Valid rules before the impossible one, and a valid extra rule, do not rescue the result.
    ExpectCompiles({name + " last", {5, 7}, {{7, 5, 1}, {-1, 5, 1}, rule}, {{5, -1, 1}}, kNothing, {}, {}});
  }
}

// Entries from the rule come first and the default order is appended without removing duplicates.
// Channel 5 gets 4 and 6 from the rule, then 6 again by default; channel 6 has no higher partner
// and keeps just 4 and 5.
TEST(TrapRules, AllSpotInksAgainstEachOther) {
  for (const RuleCase& c : std::vector<RuleCase>{
           {"both ways, then the default order",
            {4, 5, 6},
            {{-2, -2, 3}},
            {},
            kOk,
            {{4, {5, 6, 5, 6}}, {5, {4, 6, 6}}, {6, {4, 5}}},
            {}},
           {"mode 0 does nothing", {4, 5, 6}, {{-2, -2, 0}}, {}, kOk, {{4, {5, 6}}, {5, {6}}}, {}},
       }) {
    ExpectCompiles(c);
  }
}

// Each all-spot-inks rule and its mirror image must compile to the same lists.
TEST(TrapRules, AllSpotInksAgainstOneCodeAndItsMirror) {
  struct GroupCase {
    std::string name;
    int32_t other;
    int32_t mode;  // as written with all spot inks first
    Lists lists;
    Flags flags;
  };
  // Mode 1 spreads the first code into the second and mode 2 the second into the first, so
  // swapping the codes exchanges 1 and 2. The other modes read the same both ways: {-2, 6, 1}
  // mirrors to {6, -2, 2}, while mode 3 stays 3.
  const int32_t mirroredMode[] = {0, 2, 1, 3, 4};
  for (const GroupCase& c : std::vector<GroupCase>{
           {"inks into a channel", 6, 1, {{5, {6, 7}}, {7, {6}}}, {}},
           {"a channel into the inks", 6, 2, {{5, {7}}, {6, {5, 7}}}, {}},
           {"both with a channel", 6, 3, {{5, {6, 7}}, {6, {5, 7}}, {7, {6}}}, {}},
           {"inks into process", -1, 1, {{5, {-1, 7}}, {7, {-1}}}, {.process = 1}},
           {"process into the inks", -1, 2, WithProcess({{5, {7}}}, {5, 7}), {.process = 1, .source = 1}},
           {"both with process",
            -1,
            3,
            WithProcess({{5, {-1, 7}}, {7, {-1}}}, {5, 7}),
            {.process = 1, .source = 1}},
           {"process, mode 0", -1, 0, {{5, {7}}}, {.process = 1}},
           {"channel, mode 4", 6, 4, {{5, {7}}}, {}},
       }) {
    ExpectCompiles({c.name, {5, 7}, {{-2, c.other, c.mode}}, {}, kOk, c.lists, c.flags});
    ExpectCompiles(
        {c.name + " mirrored", {5, 7}, {{c.other, -2, mirroredMode[c.mode]}}, {}, kOk, c.lists, c.flags});
  }
}

// A rule between two spot inks replaces the default order of that pair: {7, 5, 1} leaves 7
// spreading into 5 and nothing in list 5. A rule with process inks instead appends entries in rule
// order, ahead of the default ones, so two {5, -1, 1} rules give list 5 the entries -1, -1, 7.
TEST(TrapRules, PairRules) {
  for (const RuleCase& c : std::vector<RuleCase>{
           {"higher into lower", {5, 7}, {{7, 5, 1}}, {}, kOk, {{7, {5}}}, {}},
           {"second into first", {5, 7}, {{5, 7, 2}}, {}, kOk, {{7, {5}}}, {}},
           {"both ways", {5, 7}, {{7, 5, 3}}, {}, kOk, {{5, {7}}, {7, {5}}}, {}},
           {"mode 0 keeps the default", {5, 7}, {{7, 5, 0}}, {}, kOk, {{5, {7}}}, {}},
           {"later rule wins the order", {5, 7}, {{7, 5, 1}, {5, 7, 1}}, {}, kOk, {{5, {7}}}, {}},
           {"process into a channel",
            {5, 7},
            {{-1, 5, 1}},
            {},
            kOk,
            WithProcess({{5, {7}}}, {5}),
            {.process = 1, .source = 1}},
           {"channel into process", {5, 7}, {{5, -1, 1}}, {}, kOk, {{5, {-1, 7}}}, {.process = 1}},
           {"process into a channel, mode 2",
            {5, 7},
            {{5, -1, 2}},
            {},
            kOk,
            WithProcess({{5, {7}}}, {5}),
            {.process = 1, .source = 1}},
           {"channel into process, mode 2", {5, 7}, {{-1, 5, 2}}, {}, kOk, {{5, {-1, 7}}}, {.process = 1}},
           {"process both ways",
            {5, 7},
            {{-1, 5, 3}},
            {},
            kOk,
            WithProcess({{5, {-1, 7}}}, {5}),
            {.process = 1, .source = 1}},
           {"process both ways, mirrored",
            {5, 7},
            {{5, -1, 3}},
            {},
            kOk,
            WithProcess({{5, {-1, 7}}}, {5}),
            {.process = 1, .source = 1}},
           {"process into process",
            {5, 7},
            {{-1, -1, 1}},
            {},
            kOk,
            WithProcess({{5, {7}}}, {-1}),
            {.process = 1, .source = 1}},
           {"process into process, mode 2",
            {5, 7},
            {{-1, -1, 2}},
            {},
            kOk,
            WithProcess({{5, {7}}}, {-1}),
            {.process = 1, .source = 1}},
           {"entries keep rule order and duplicates",
            {5, 7},
            {{-1, 7, 1}, {-1, 5, 1}, {5, -1, 1}, {5, -1, 1}},
            {},
            kOk,
            WithProcess({{5, {-1, -1, 7}}}, {7, 5}),
            {.process = 1, .source = 1}},
       }) {
    ExpectCompiles(c);
  }
}

// A trap rule that pairs a channel with the process inks marks it, whatever the mode, and extra
// rules then skip that channel. Extra entries land after the default order: with inks 5 and 6, {5,
// -1, 1} gives {6, -1} as an extra rule but {-1, 6} as a trap rule. Skipped extra rules can still
// set the process flag.
TEST(TrapRules, ExtraRulesApplyOnlyToUnmarkedChannels) {
  for (const RuleCase& c : std::vector<RuleCase>{
           {"process into a channel",
            {5, 6},
            {},
            {{-1, 6, 1}},
            kOk,
            WithProcess({{5, {6}}}, {6}),
            {.process = 1, .source = 1}},
           {"mode 3 only sets the flag", {5, 6}, {}, {{-1, 6, 3}}, kOk, {{5, {6}}}, {.process = 1}},
           {"channel into process", {5, 6}, {}, {{6, -1, 1}}, kOk, {{5, {6}}, {6, {-1}}}, {.process = 1}},
           {"process into a channel, mode 2",
            {5, 6},
            {},
            {{6, -1, 2}},
            kOk,
            WithProcess({{5, {6}}}, {6}),
            {.process = 1, .source = 1}},
           {"channel into process, mode 2",
            {5, 6},
            {},
            {{-1, 6, 2}},
            kOk,
            {{5, {6}}, {6, {-1}}},
            {.process = 1}},
           {"skipped entries still set the flag",
            {5, 6},
            {},
            {{5, 6, 1}, {-1, -1, 1}, {-1, -2, 1}, {-2, -1, 2}},
            kOk,
            {{5, {6}}},
            {.process = 1}},
           {"marked by a pair rule", {5, 6}, {{5, -1, 1}}, {{5, -1, 1}}, kOk, {{5, {-1, 6}}}, {.process = 1}},
           {"marked as the target of process",
            {5, 6},
            {{-1, 6, 1}},
            {{6, -1, 1}},
            kOk,
            WithProcess({{5, {6}}}, {6}),
            {.process = 1, .source = 1}},
           {"marked by an all-spot-inks rule, even of mode 0",
            {5, 6},
            {{-2, -1, 0}},
            {{-1, 5, 1}, {6, -1, 1}},
            kOk,
            {{5, {6}}},
            {.process = 1}},
           {"marked by the mirrored rule",
            {5, 6},
            {{-1, -2, 0}},
            {{-1, 5, 1}},
            kOk,
            {{5, {6}}},
            {.process = 1}},
           {"a rule between spot inks does not mark",
            {5, 6},
            {{6, 5, 1}},
            {{5, -1, 1}},
            kOk,
            {{5, {-1}}, {6, {5}}},
            {.process = 1}},
           {"black rules do not mark",
            {5, 6},
            {{3, 5, 1}},
            {{5, -1, 1}},
            kOk,
            {{5, {6, -1}}},
            {.black = 1, .process = 1}},
           {"process with process marks no channel",
            {5, 63},
            {{-1, -1, 1}},
            {{63, -1, 1}},
            kOk,
            WithProcess({{5, {63}}, {63, {-1}}}, {-1}),
            {.process = 1, .source = 1}},
       }) {
    ExpectCompiles(c);
  }
}

TEST(TrapRules, EntriesWithoutAListAreDropped) {
  struct DropCase {
    std::string name;
    // Given by hand because these counts, such as 0, -4 and 6, differ from the 8 that inks 5 and 7
    // would yield.
    int32_t channelCount;
    std::vector<InkRule> trapRules;
    Lists lists;
    Flags flags;
  };
  // The count limits which channels own a list, not which may appear as entries: with 6 lists,
  // target 9 is kept, yet 7 into 5 is lost because channel 7 has no list. Targets 64 and 70 are
  // dropped altogether. The flags are set even when the entry is dropped.
  for (const DropCase& c : std::vector<DropCase>{
           {"no lists at all", 0, {{-1, 5, 1}, {5, -1, 1}}, {}, {.process = 1, .source = 1}},
           {"negative count gives no lists", -4, {{-1, 5, 1}}, {}, {.process = 1, .source = 1}},
           {"target beyond the lists is still an entry",
            6,
            {{-1, 9, 1}},
            WithProcess({{5, {7}}}, {9}),
            {.process = 1, .source = 1}},
           {"list beyond the count", 6, {{9, -1, 1}, {-2, 9, 2}, {7, 5, 3}}, {{5, {7}}}, {.process = 1}},
           {"codes outside the channels",
            8,
            {{-1, 70, 1}, {-5, -1, 1}, {100, 5, 1}, {5, -9, 3}, {-2, 64, 1}},
            {{5, {7}}},
            {.process = 1, .source = 1}},
       }) {
    SCOPED_TRACE(c.name);
    const auto params = MakeParams({5, 7}, c.trapRules, {});
    CompiledTrapRules rules;
    ASSERT_EQ(CompileTrapRules(*params, c.channelCount, rules), kOk);
    // A count of -4 must be raised to 0 before Expand converts it to an unsigned size.
    EXPECT_EQ(rules.partnerLists, Expand(c.lists, std::max(c.channelCount, 0)));
    EXPECT_EQ(rules.hasProcessRules, c.flags.process);
    EXPECT_EQ(rules.processIsSource, c.flags.source);
  }
}

// The first compile fills eight lists and sets all three flags. The second has a single ink
// without a partner, so anything left over would show as a surplus list, an entry or a set flag.
TEST(TrapRules, CompilingReplacesEarlierRules) {
  CompiledTrapRules rules;
  ASSERT_EQ(CompileTrapRules(*MakeParams({5, 7}, {{-1, 5, 3}, {3, 7, 1}}, {}), 8, rules), kOk);
  ASSERT_EQ(CompileTrapRules(*MakeParams({5}, {}, {}), 6, rules), kOk);
  EXPECT_EQ(rules.partnerLists, Expand({}, 6));
  EXPECT_EQ(rules.hasBlackRules, 0);
  EXPECT_EQ(rules.hasProcessRules, 0);
  EXPECT_EQ(rules.processIsSource, 0);
}

// The block lives on the heap so that a read past its tables is caught by the address sanitizer.
TEST(TrapRules, HostileCountsAreClampedToTheTables) {
  const auto huge = std::make_unique<TrapParams>();
  huge->inkCount = 1000;
  huge->inkList[0] = 5;
  huge->inkList[1] = 7;  // the other 62 entries keep their default -1, which names no channel
  huge->trapRuleCount = 1000;
  // Slot 63 is the last one in the table, so this rule takes effect only if clamping keeps all 64
  // entries. It turns the default order around to 7 into 5, and the extra rule in its own last
  // slot then appends -1, giving {5, -1}.
  huge->trapRules[63] = {7, 5, 1};
  huge->extraRuleCount = 1000;
  huge->extraRules[63] = {7, -1, 1};
  CompiledTrapRules rules;
  ASSERT_EQ(CompileTrapRules(*huge, 8, rules), kOk);
  EXPECT_EQ(rules.partnerLists, Expand({{7, {5, -1}}}, 8));
  EXPECT_EQ(rules.hasProcessRules, 1);

  // Negative counts act as 0, although the tables still hold inks and rules. Without inks even the
  // default order disappears, leaving eight empty lists; reusing rules also shows that the
  // previous result is cleared.
  const auto negative = MakeParams({5, 7}, {{-1, 5, 1}}, {{7, -1, 1}});
  negative->inkCount = -1;
  negative->trapRuleCount = -7;
  negative->extraRuleCount = INT32_MIN;
  ASSERT_EQ(CompileTrapRules(*negative, 8, rules), kOk);
  EXPECT_EQ(rules.partnerLists, Expand({}, 8));
  EXPECT_EQ(rules.hasProcessRules, 0);
  EXPECT_EQ(rules.processIsSource, 0);
}

TEST(TrapRules, InkListEntriesOutsideTheTablesAreIgnored) {
  // Only 5 and 7 count as inks here. The first rule gives both the entry -1 and gives the process
  // lists {5, 7}; the second adds 7 to list 5 and 5 to list 7; the default order adds 7 to list 5
  // once more. The extra rule's target 64 leaves no entry.
  const auto params = MakeParams({-2, 5, 64, 200, 7}, {{-2, -1, 3}, {-2, -2, 3}}, {{-1, 64, 1}});
  CompiledTrapRules rules;
  ASSERT_EQ(CompileTrapRules(*params, 8, rules), kOk);
  EXPECT_EQ(rules.partnerLists, Expand(WithProcess({{5, {-1, 7, 7}}, {7, {-1, 5}}}, {5, 7}), 8));
}

}  // namespace
}  // namespace inktrap
