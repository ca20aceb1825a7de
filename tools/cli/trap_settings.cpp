#include "trap_settings.h"

#include <cmath>

#include "cli_error.h"
#include "ink_rules.h"
#include "params_file.h"

namespace inktrap::cli {

namespace {

// Widths are stored in a byte of every edge the library makes.
constexpr double kMaxWidth = 255;
constexpr size_t kMaxRules = 64;

using Json = nlohmann::json;

std::vector<std::string> ReadRules(const std::filesystem::path& file, const std::string& key,
                                   const Json& value) {
  std::vector<std::string> rules;
  if (!value.is_array()) RefuseParamsValue(file, key, "an array of rule strings");
  for (const Json& rule : value) {
    if (!rule.is_string()) RefuseParamsValue(file, key, "an array of rule strings");
    rules.push_back(rule.get<std::string>());
  }
  return rules;
}

Rect ReadBounds(const std::filesystem::path& file, const std::string& key, const Json& value) {
  if (!value.is_array() || value.size() != 4) RefuseParamsValue(file, key, "an array of four integers");
  for (const Json& side : value)
    if (!side.is_number_integer()) RefuseParamsValue(file, key, "an array of four integers");
  return {value[0].get<int32_t>(), value[1].get<int32_t>(), value[2].get<int32_t>(), value[3].get<int32_t>()};
}

void ResolveRules(const std::vector<std::string>& texts, const char* option,
                  const host::SeparatedImage& image, InkRule* table, int32_t& count) {
  count = 0;
  for (const std::string& text : texts)
    table[count++] = ParseInkRule(text, image, option);
}

}  // namespace

void ApplyParamsFile(const std::filesystem::path& file, TrapSettings& settings) {
  // Held here: items() only refers to the object it iterates.
  const Json document = ReadParamsObject(file);
  for (const auto& [key, value] : document.items()) {
    if (key == "trapWidth") {
      settings.trapWidth = ParamsNumber(file, key, value);
    } else if (key == "secondWidth") {
      settings.secondWidth = ParamsNumber(file, key, value);
    } else if (key == "processTrap") {
      settings.processTrap = ParamsBoolean(file, key, value);
    } else if (key == "processLevel") {
      settings.processLevel = ParamsInteger(file, key, value);
    } else if (key == "spotRules") {
      settings.spotRules = ReadRules(file, key, value);
    } else if (key == "extraRules") {
      settings.extraRules = ReadRules(file, key, value);
    } else if (key == "bounds") {
      settings.bounds = ReadBounds(file, key, value);
    } else {
      RefuseParamsKey(
          file, key,
          {"trapWidth", "secondWidth", "processTrap", "processLevel", "spotRules", "extraRules", "bounds"});
    }
  }
}

void CheckWidth(double width, const char* option) {
  if (!std::isfinite(width) || width < 0 || width > kMaxWidth)
    ThrowUsageError(std::string(option) + ": " + std::to_string(width) +
                    " is not a width from 0 to 255 pixels");
}

void CheckSettings(const TrapSettings& settings) {
  CheckWidth(settings.trapWidth, "--trap-width");
  CheckWidth(settings.secondWidth, "--second-width");
  if (settings.processLevel < 0 || settings.processLevel > 100)
    ThrowUsageError("--process-level: " + std::to_string(settings.processLevel) + " is not a percentage");
  if (settings.spotRules.size() > kMaxRules) ThrowUsageError("--spot-rule: at most 64 rules");
  if (settings.extraRules.size() > kMaxRules) ThrowUsageError("--extra-rule: at most 64 rules");
}

TrapParams MakeTrapParams(const TrapSettings& settings, const host::SeparatedImage& image) {
  TrapParams params;
  params.autoTrapWidth = settings.trapWidth;
  params.autoSecondWidth = settings.secondWidth;
  params.autoProcessTrapOn = settings.processTrap ? 1 : 0;
  params.autoLevelPercent = static_cast<uint8_t>(settings.processLevel);
  for (int32_t channel = 4; channel < static_cast<int32_t>(image.planes.size()); ++channel)
    params.inkList[params.inkCount++] = channel;
  ResolveRules(settings.spotRules, "--spot-rule", image, params.trapRules, params.trapRuleCount);
  ResolveRules(settings.extraRules, "--extra-rule", image, params.extraRules, params.extraRuleCount);
  return params;
}

}  // namespace inktrap::cli
