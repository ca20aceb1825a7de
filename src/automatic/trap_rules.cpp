#include "automatic/trap_rules.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace inktrap {

namespace {

constexpr int32_t kProcessGroup = -1;
constexpr int32_t kAllSpotInks = -2;
constexpr int32_t kBlack = 3;
constexpr int32_t kTableSize = 64;
constexpr int32_t kProcessChannels[] = {0, 1, 2, 3};

static_assert(std::extent_v<decltype(TrapParams::inkList)> == kTableSize &&
              std::extent_v<decltype(TrapParams::trapRules)> == kTableSize &&
              std::extent_v<decltype(TrapParams::extraRules)> == kTableSize);

bool IsChannel(int32_t code) {
  return code >= 0 && code < kTableSize;
}

// Counts come from the host; clamping keeps every read inside the block's 64-entry tables.
int32_t ClampedCount(int32_t count) {
  return std::clamp(count, 0, kTableSize);
}

class RuleCompiler {
 public:
  RuleCompiler(const TrapParams& params, CompiledTrapRules& rules) : params_(params), rules_(rules) {
    const int32_t inkCount = ClampedCount(params.inkCount);
    for (int32_t i = 0; i < inkCount; ++i) {
      if (IsChannel(params.inkList[i])) inks_.push_back(params.inkList[i]);
    }
    // Unless a rule says otherwise, the spot ink with the lower index spreads into the higher one.
    for (int32_t a = 0; a < kTableSize; ++a) {
      for (int32_t b = 0; b < kTableSize; ++b) {
        order_[a][b] = b > a;
      }
    }
  }

  TrapRuleResult Run() {
    const int32_t trapRuleCount = ClampedCount(params_.trapRuleCount);
    for (int32_t i = 0; i < trapRuleCount; ++i) {
      if (ApplyTrapRule(params_.trapRules[i]) == TrapRuleResult::NothingToTrap) {
        return TrapRuleResult::NothingToTrap;
      }
    }
    for (int32_t a : inks_) {
      for (int32_t b : inks_) {
        if (a != b && order_[a][b]) Append(a, b);
      }
    }
    const int32_t extraRuleCount = ClampedCount(params_.extraRuleCount);
    for (int32_t i = 0; i < extraRuleCount; ++i) {
      ApplyExtraRule(params_.extraRules[i]);
    }
    return TrapRuleResult::Ok;
  }

 private:
  TrapRuleResult ApplyTrapRule(const InkRule& rule) {
    const int32_t f = rule.first;
    const int32_t s = rule.second;
    const int32_t m = rule.mode;
    if (f == kBlack || s == kBlack) {
      if ((f == kBlack && (s == kBlack || s == kProcessGroup)) || (s == kBlack && f == kProcessGroup)) {
        return TrapRuleResult::NothingToTrap;
      }
      rules_.hasBlackRules = 1;
    } else if (f == kAllSpotInks && s == kAllSpotInks) {
      if (m == 1 || m == 2) return TrapRuleResult::NothingToTrap;
      if (m == 3) {
        for (int32_t a : inks_) {
          for (int32_t b : inks_) {
            if (b != a) Append(a, b);
          }
        }
      }
    } else if (f == kAllSpotInks) {
      ApplySpotGroupRule(s, m == 1 || m == 3, m == 2 || m == 3);
    } else if (s == kAllSpotInks) {
      ApplySpotGroupRule(f, m == 2 || m == 3, m == 1 || m == 3);
    } else if (m == 1) {
      ApplyOneWay(f, s);
    } else if (m == 2) {
      ApplyOneWay(s, f);
    } else if (m == 3) {
      if (f == kProcessGroup && s == kProcessGroup) return TrapRuleResult::NothingToTrap;
      if (f == kProcessGroup || s == kProcessGroup) {
        ApplyOneWay(f, s);
        ApplyOneWay(s, f);
      } else {
        SetOrder(f, s, true);
        SetOrder(s, f, true);
      }
    }
    return TrapRuleResult::Ok;
  }

  // A rule between every spot ink and `other`: the inks spread into it, it spreads into them, or both.
  void ApplySpotGroupRule(int32_t other, bool inksSpread, bool otherSpreads) {
    if (other == kProcessGroup) {
      rules_.hasProcessRules = 1;
      for (int32_t ink : inks_) {
        Mark(ink);
      }
    }
    if (inksSpread) {
      for (int32_t ink : inks_) {
        Append(ink, other);
      }
    }
    if (otherSpreads) {
      if (other == kProcessGroup) {
        rules_.processIsSource = 1;
        for (int32_t p : kProcessChannels) {
          for (int32_t ink : inks_) {
            Append(p, ink);
          }
        }
      } else {
        for (int32_t ink : inks_) {
          Append(other, ink);
        }
      }
    }
  }

  void ApplyOneWay(int32_t source, int32_t target) {
    if (source == kProcessGroup) {
      rules_.hasProcessRules = 1;
      rules_.processIsSource = 1;
      Mark(target);
      for (int32_t p : kProcessChannels) {
        Append(p, target);
      }
    } else if (target == kProcessGroup) {
      rules_.hasProcessRules = 1;
      Mark(source);
      Append(source, kProcessGroup);
    } else {
      SetOrder(source, target, true);
      SetOrder(target, source, false);
    }
  }

  // Extra rules are defaults between one spot ink and the process group; a trap rule that paired the ink
  // with the group marked it and overrides them.
  void ApplyExtraRule(const InkRule& rule) {
    const int32_t x = rule.first;
    const int32_t y = rule.second;
    rules_.hasProcessRules = 1;
    const bool fromProcess = x == kProcessGroup && IsChannel(y) && !marked_[y];
    const bool toProcess = y == kProcessGroup && IsChannel(x) && !marked_[x];
    if (!fromProcess && !toProcess) return;
    if (rule.mode == 1) {
      if (fromProcess) {
        rules_.processIsSource = 1;
        for (int32_t p : kProcessChannels) {
          Append(p, y);
        }
      } else {
        Append(x, kProcessGroup);
      }
    } else if (rule.mode == 2) {
      if (toProcess) {
        rules_.processIsSource = 1;
        for (int32_t p : kProcessChannels) {
          Append(p, x);
        }
      } else {
        Append(y, kProcessGroup);
      }
    }
  }

  // Rule codes are host data: an entry that names no channel of the tables, or would go to a channel
  // without a list, is dropped rather than written out of range. The same holds for marks and order, so
  // a rule of the process group with itself marks nothing.
  void Append(int32_t channel, int32_t code) {
    if (!IsChannel(channel) || static_cast<size_t>(channel) >= rules_.partnerLists.size()) return;
    if (code != kProcessGroup && !IsChannel(code)) return;
    rules_.partnerLists[channel].push_back(code);
  }

  void Mark(int32_t channel) {
    if (IsChannel(channel)) marked_[channel] = 1;
  }

  void SetOrder(int32_t a, int32_t b, bool value) {
    if (IsChannel(a) && IsChannel(b)) order_[a][b] = value;
  }

  const TrapParams& params_;
  CompiledTrapRules& rules_;
  std::vector<int32_t> inks_;
  std::array<uint8_t, kTableSize> marked_{};
  std::array<std::array<bool, kTableSize>, kTableSize> order_{};
};

}  // namespace

TrapRuleResult CompileTrapRules(const TrapParams& params, int32_t channelCount, CompiledTrapRules& rules) {
  rules = CompiledTrapRules{};
  rules.partnerLists.resize(static_cast<size_t>(std::max(channelCount, 0)));
  return RuleCompiler(params, rules).Run();
}

}  // namespace inktrap
