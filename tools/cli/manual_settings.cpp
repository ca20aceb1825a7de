#include "manual_settings.h"

#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "cli_error.h"
#include "params_file.h"
#include "trap_settings.h"

namespace inktrap::cli {

namespace {

constexpr std::array<std::pair<std::string_view, DirectionRule>, 6> kDirectionNames{{
    {"darker-side", DirectionRule::kDarkerSide},
    {"selected-side", DirectionRule::kSelectedSide},
    {"unselected-side", DirectionRule::kUnselectedSide},
    {"centred", DirectionRule::kCentred},
    {"flip-previous", DirectionRule::kFlipPrevious},
    {"keep-previous", DirectionRule::kKeepPrevious},
}};

}  // namespace

DirectionRule ParseDirectionRule(std::string_view text, const std::string& origin) {
  for (const auto& [name, rule] : kDirectionNames)
    if (text == name) return rule;
  int32_t number = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc() && end == text.data() + text.size() && !text.empty() && number >= 0 &&
      number < static_cast<int32_t>(kDirectionNames.size()))
    return static_cast<DirectionRule>(number);
  std::string names;
  for (const auto& [name, rule] : kDirectionNames)
    names += (names.empty() ? "" : ", ") + std::string(name);
  ThrowUsageError(origin + ": \"" + std::string(text) + "\" is not a direction rule (" + names +
                  ", or 0 to 5)");
}

void ApplyManualParamsFile(const std::filesystem::path& file, ManualSettings& settings) {
  // Held here: items() only refers to the object it iterates.
  const nlohmann::json document = ReadParamsObject(file);
  for (const auto& [key, value] : document.items()) {
    if (key == "trapWidth") {
      settings.trapWidth = ParamsNumber(file, key, value);
    } else if (key == "holdbackWidth") {
      settings.holdbackWidth = ParamsNumber(file, key, value);
    } else if (key == "normalTrap") {
      settings.normalTrap = ParamsBoolean(file, key, value);
    } else if (key == "holdback") {
      settings.holdback = ParamsBoolean(file, key, value);
    } else if (key == "direction") {
      if (!value.is_string() && !value.is_number_integer())
        RefuseParamsValue(file, key, "a rule name or a number from 0 to 5");
      settings.direction =
          ParseDirectionRule(value.is_string() ? value.get<std::string>() : std::to_string(value.get<int>()),
                             file.string() + ": \"direction\"");
    } else if (key == "inkThreshold") {
      settings.inkThreshold = ParamsInteger(file, key, value);
    } else if (key == "normalTag") {
      settings.normalTag = ParamsInteger(file, key, value);
    } else if (key == "holdbackTag") {
      settings.holdbackTag = ParamsInteger(file, key, value);
    } else {
      RefuseParamsKey(file, key,
                      {"trapWidth", "holdbackWidth", "normalTrap", "holdback", "direction", "inkThreshold",
                       "normalTag", "holdbackTag"});
    }
  }
}

void CheckManualSettings(const ManualSettings& settings) {
  if (settings.trapWidth) CheckWidth(*settings.trapWidth, "--trap-width");
  CheckWidth(settings.holdbackWidth, "--holdback-width");
  if (settings.inkThreshold < 0 || settings.inkThreshold > 255)
    ThrowUsageError("--ink-threshold: " + std::to_string(settings.inkThreshold) +
                    " is not a difference from 0 to 255");
}

TrapParams MakeManualTrapParams(const ManualSettings& settings, double trapWidth) {
  TrapParams params;
  params.trapWidthParam = trapWidth;
  params.holdbackWidthParam = settings.holdbackWidth;
  params.normalTrapOn = settings.normalTrap ? 1 : 0;
  params.holdbackOn = settings.holdback ? 1 : 0;
  params.directionRule = static_cast<int32_t>(settings.direction);
  params.inkThreshold = static_cast<uint8_t>(settings.inkThreshold);
  params.normalTrapTag = settings.normalTag;
  params.holdbackTag = settings.holdbackTag;
  return params;
}

}  // namespace inktrap::cli
