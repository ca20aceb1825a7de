// How each kind of setting is read from the command line's text and from the parameters file's JSON,
// with the same meaning both ways. Every conversion throws a usage CliError that starts with the
// value's origin, and none wraps: an integer out of range is refused, not truncated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "inktrap/inktrap.h"
#include "length.h"

namespace inktrap::cli {

template <typename T>
struct SettingValue;

template <>
struct SettingValue<bool> {
  static constexpr bool kRepeatable = false;
  static constexpr const char* kTypeName = "";
  static bool FromJson(const nlohmann::json& value, const std::string& origin);
};

template <>
struct SettingValue<int32_t> {
  static constexpr bool kRepeatable = false;
  static constexpr const char* kTypeName = "INT";
  static int32_t FromJson(const nlohmann::json& value, const std::string& origin);
  static int32_t FromTexts(const std::vector<std::string>& texts, const std::string& origin);
};

// A text: a file name, a word from a list.
template <>
struct SettingValue<std::string> {
  static constexpr bool kRepeatable = false;
  static constexpr const char* kTypeName = "TEXT";
  static std::string FromJson(const nlohmann::json& value, const std::string& origin);
  static std::string FromTexts(const std::vector<std::string>& texts, const std::string&) {
    return texts.empty() ? std::string() : texts.back();
  }
};

// A number or a text with a unit in the file ("trapWidth": 3 or "trapWidth": "0.25pt").
template <>
struct SettingValue<Length> {
  static constexpr bool kRepeatable = false;
  static constexpr const char* kTypeName = "WIDTH";
  static Length FromJson(const nlohmann::json& value, const std::string& origin);
  static Length FromTexts(const std::vector<std::string>& texts, const std::string& origin);
};

// Repeated options; an array of strings in the file.
template <>
struct SettingValue<std::vector<std::string>> {
  static constexpr bool kRepeatable = true;
  static constexpr const char* kTypeName = "TEXT";
  static std::vector<std::string> FromJson(const nlohmann::json& value, const std::string& origin);
  static std::vector<std::string> FromTexts(const std::vector<std::string>& texts, const std::string&) {
    return texts;
  }
};

// "LEFT,TOP,RIGHT,BOTTOM" on the command line, [l, t, r, b] in the file.
template <>
struct SettingValue<Rect> {
  static constexpr bool kRepeatable = false;
  static constexpr const char* kTypeName = "L,T,R,B";
  static Rect FromJson(const nlohmann::json& value, const std::string& origin);
  static Rect FromTexts(const std::vector<std::string>& texts, const std::string& origin);
};

template <typename T>
struct SettingValue<std::optional<T>> {
  static constexpr bool kRepeatable = SettingValue<T>::kRepeatable;
  static constexpr const char* kTypeName = SettingValue<T>::kTypeName;
  static std::optional<T> FromJson(const nlohmann::json& value, const std::string& origin) {
    return SettingValue<T>::FromJson(value, origin);
  }
  static std::optional<T> FromTexts(const std::vector<std::string>& texts, const std::string& origin) {
    return SettingValue<T>::FromTexts(texts, origin);
  }
};

// Throws a usage CliError unless `value` lies in [low, high].
void CheckRange(int64_t value, int64_t low, int64_t high, const std::string& origin, const char* what);

}  // namespace inktrap::cli
