/*
 * Pins two properties of TrapParams: the values a freshly constructed block holds, and copy
 * assignment that carries every group of fields. Customised() supplies the non-default block for
 * both assignment tests, so a field dropped by the copy shows up as its default value.
 */
#include <gtest/gtest.h>

#include "inktrap/inktrap.h"

namespace inktrap {
namespace {

TEST(TrapParams, DefaultBlockHoldsTheDefaults) {
  TrapParams params;
  EXPECT_DOUBLE_EQ(params.autoTrapWidth, 0.2);
  EXPECT_EQ(params.autoProcessTrapOn, 1);
  EXPECT_EQ(params.autoLevelPercent, 20);
  EXPECT_DOUBLE_EQ(params.autoSecondWidth, 0.2);
  EXPECT_EQ(params.extraRuleCount, 0);
  EXPECT_EQ(params.inkCount, 0);
  EXPECT_EQ(params.trapRuleCount, 0);
  // The tables are checked over all 64 slots although the counts are 0, because the slots beyond a
  // count must hold defaults too.
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(params.inkList[i], -1);
    for (const InkRule& rule : {params.extraRules[i], params.trapRules[i]}) {
      EXPECT_EQ(rule.first, -1);
      EXPECT_EQ(rule.second, -1);
      EXPECT_EQ(rule.mode, 0);
    }
  }
  EXPECT_EQ(params.normalTrapOn, 1);
  EXPECT_DOUBLE_EQ(params.trapWidthParam, 0.2);
  EXPECT_EQ(params.inkThreshold, 20);
  EXPECT_EQ(params.normalTrapTag, 1);
  EXPECT_EQ(params.directionRule, 0);
  EXPECT_EQ(params.holdbackOn, 1);
  EXPECT_DOUBLE_EQ(params.holdbackWidthParam, 0.2);
  EXPECT_EQ(params.reservedParam, -1);
  EXPECT_EQ(params.holdbackTag, 1);
  EXPECT_EQ(params.referenceChannel, -1);
  EXPECT_EQ(params.markerReadMode, -1);
  EXPECT_EQ(params.breakPointX, 0);
  EXPECT_EQ(params.breakPointY, 0);
  EXPECT_TRUE(params.channelMap.empty());
  EXPECT_EQ(params.channelReadMode, -1);
  EXPECT_EQ(params.manualMode, 0);
}

TrapParams Customised() {
  TrapParams params;
  params.autoTrapWidth = 3.5;
  params.inkCount = 2;
  params.inkList[0] = 4;
  params.inkList[1] = 5;
  params.trapRuleCount = 1;
  params.trapRules[0] = {-1, 4, 3};
  // The last slot is filled while extraRuleCount stays 0, so a copy that stops at the count would
  // lose this rule.
  params.extraRules[63] = {5, -2, 1};
  params.trapWidthParam = 4.0;
  params.directionRule = 3;
  params.referenceChannel = 6;
  params.breakPointX = 17;
  params.breakPointY = 19;
  params.channelMap = {{0, 0}, {4, 7}};
  params.channelReadMode = 2;
  params.manualMode = 1;
  return params;
}

TEST(TrapParams, AssignmentCopiesEveryGroup) {
  const TrapParams source = Customised();
  TrapParams target;
  // Key 9 is absent from the source, so the map comparison below fails if assignment merges the
  // maps instead of replacing the old one.
  target.channelMap = {{9, 9}};
  target = source;
  EXPECT_DOUBLE_EQ(target.autoTrapWidth, 3.5);
  EXPECT_EQ(target.inkList[1], 5);
  EXPECT_EQ(target.trapRules[0].mode, 3);
  EXPECT_EQ(target.extraRules[63].second, -2);
  EXPECT_DOUBLE_EQ(target.trapWidthParam, 4.0);
  EXPECT_EQ(target.directionRule, 3);
  EXPECT_EQ(target.referenceChannel, 6);
  EXPECT_EQ(target.breakPointX, 17);
  EXPECT_EQ(target.breakPointY, 19);
  EXPECT_EQ(target.channelMap, source.channelMap);
  EXPECT_EQ(target.channelReadMode, 2);
  EXPECT_EQ(target.manualMode, 1);
  // The copy owns its own map.
  target.channelMap[1] = 1;
  EXPECT_EQ(source.channelMap.size(), 2u);
}

// An assignment that clears the target's map before reading the source would empty it here, since
// both are the same object.
TEST(TrapParams, SelfAssignmentKeepsMapAndBreakPoint) {
  TrapParams params = Customised();
  TrapParams& alias = params;
  params = alias;
  EXPECT_EQ(params.channelMap, (std::map<int32_t, int32_t>{{0, 0}, {4, 7}}));
  EXPECT_EQ(params.breakPointX, 17);
  EXPECT_EQ(params.breakPointY, 19);
}

}  // namespace
}  // namespace inktrap
