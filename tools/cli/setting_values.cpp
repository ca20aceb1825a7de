/*
 * Converts command-line texts and JSON values into typed settings, and reports a value of the
 * wrong kind or range as a usage error that starts with its origin. Integers are read in 64 bits
 * first and narrowed only after CheckRange has passed them. Lengths from either source end in the
 * same parser, while a JSON rectangle is built side by side from the 32-bit integer conversion.
 * The functions share no changing state, so they can be called in any order.
 */
#include "setting_values.h"

#include <charconv>
#include <limits>

#include "arguments.h"
#include "cli_error.h"

namespace inktrap::cli {

namespace {

[[noreturn]] void Refuse(const std::string& origin, const std::string& wanted) {
  ThrowUsageError(origin + " must be " + wanted);
}

// With several texts the last one wins. The empty string is static because the function returns a
// reference, which must stay valid when the list is empty.
const std::string& OnlyText(const std::vector<std::string>& texts) {
  static const std::string kEmpty;
  return texts.empty() ? kEmpty : texts.back();
}

// A string gives its content without quotes and a number its JSON spelling, so 3 and "3" both
// reach the length parser as 3.
std::string JsonText(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// An integer of the file, refused rather than wrapped when it does not fit in 64 bits.
int64_t JsonInteger(const nlohmann::json& value, const std::string& origin, const std::string& wanted) {
  // This must come first: the library counts unsigned values as integers too, so
  // 9223372036854775808 would pass the next test and turn negative in the conversion to int64_t.
  if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
    ThrowUsageError(origin + ": " + value.dump() + " is out of range");
  // A number written with a fraction is refused even when it is whole: 3.0 is stored as floating
  // point.
  if (!value.is_number_integer()) Refuse(origin, wanted);
  return value.get<int64_t>();
}

}  // namespace

// Both ends are allowed. `what` completes the message, as in "5000000000 is not an integer from
// -2147483648 to 2147483647".
void CheckRange(int64_t value, int64_t low, int64_t high, const std::string& origin, const char* what) {
  if (value < low || value > high)
    ThrowUsageError(origin + ": " + std::to_string(value) + " is not " + what + " from " +
                    std::to_string(low) + " to " + std::to_string(high));
}

bool SettingValue<bool>::FromJson(const nlohmann::json& value, const std::string& origin) {
  if (!value.is_boolean()) Refuse(origin, "true or false");
  return value.get<bool>();
}

int32_t SettingValue<int32_t>::FromJson(const nlohmann::json& value, const std::string& origin) {
  const int64_t number = JsonInteger(value, origin, "an integer");
  CheckRange(number, INT32_MIN, INT32_MAX, origin, "an integer");
  return static_cast<int32_t>(number);
}

int32_t SettingValue<int32_t>::FromTexts(const std::vector<std::string>& texts, const std::string& origin) {
  const std::string& text = OnlyText(texts);
  int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be consumed: "12px" stops at the p and is refused, as are a leading space
  // or plus sign. An overlong number still has all its digits consumed, so it passes on to the
  // range error below.
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
    ThrowUsageError(origin + ": \"" + text + "\" is not an integer");
  if (error == std::errc::result_out_of_range) ThrowUsageError(origin + ": " + text + " is out of range");
  CheckRange(number, INT32_MIN, INT32_MAX, origin, "an integer");
  return static_cast<int32_t>(number);
}

std::string SettingValue<std::string>::FromJson(const nlohmann::json& value, const std::string& origin) {
  if (!value.is_string()) Refuse(origin, "a string");
  return value.get<std::string>();
}

Length SettingValue<Length>::FromJson(const nlohmann::json& value, const std::string& origin) {
  // Booleans, null, arrays and objects stop here, since JsonText would otherwise dump them into
  // the length parser.
  if (!value.is_number() && !value.is_string())
    Refuse(origin, "a width: a number of pixels, or a text such as \"0.25pt\"");
  return ParseLength(JsonText(value), origin);
}

Length SettingValue<Length>::FromTexts(const std::vector<std::string>& texts, const std::string& origin) {
  return ParseLength(OnlyText(texts), origin);
}

std::vector<std::string> SettingValue<std::vector<std::string>>::FromJson(const nlohmann::json& value,
                                                                          const std::string& origin) {
  std::vector<std::string> texts;
  if (!value.is_array()) Refuse(origin, "an array of strings");
  for (const nlohmann::json& item : value) {
    // One item of another type refuses the whole array; an empty array is accepted and gives an
    // empty list.
    if (!item.is_string()) Refuse(origin, "an array of strings");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

Rect SettingValue<Rect>::FromJson(const nlohmann::json& value, const std::string& origin) {
  // The size is tested before the loop because indexing a const JSON array past its end is
  // undefined.
  if (!value.is_array() || value.size() != 4) Refuse(origin, "an array of four integers");
  int32_t sides[4];
  for (size_t i = 0; i < 4; ++i)
    sides[i] = SettingValue<int32_t>::FromJson(value[i], origin);
  return {sides[0], sides[1], sides[2], sides[3]};
}

Rect SettingValue<Rect>::FromTexts(const std::vector<std::string>& texts, const std::string& origin) {
  return ParseRect(OnlyText(texts), origin);
}

}  // namespace inktrap::cli
