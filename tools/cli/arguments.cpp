/*
 * Turns the text of integer lists, rectangles and sizes into numbers through one strict integer
 * reader, whose failure becomes a usage error naming the option, so that callers receive complete
 * values or an exception.
 */
#include "arguments.h"

#include <charconv>

#include "cli_error.h"

namespace inktrap::cli {

namespace {

// from_chars takes a minus sign but no plus, hence the strip. Requiring `end` at the end of the
// text refuses "12px" and "1 2"; a number beyond int32_t fails through `error`.
bool ParseInteger(std::string_view text, int32_t& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::vector<int32_t> ParseIntegers(std::string_view text, size_t count, const std::string& option) {
  std::vector<int32_t> values;
  bool valid = true;
  for (size_t start = 0; valid;) {
    const size_t comma = text.find(',', start);
    int32_t value = 0;
    // The first bad item ends the loop, so "1,,2" stops at its empty second item.
    valid = ParseInteger(text.substr(start, comma == std::string_view::npos ? comma : comma - start), value);
    values.push_back(value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (!valid || values.size() != count)
    ThrowUsageError(option + ": \"" + std::string(text) + "\" is not " + std::to_string(count) +
                    " integers separated by commas");
  return values;
}

Rect ParseRect(std::string_view text, const std::string& option) {
  const std::vector<int32_t> v = ParseIntegers(text, 4, option);
  return {v[0], v[1], v[2], v[3]};
}

ImageSize ParseSize(std::string_view text, const std::string& option) {
  // The first 'x' splits: "640x480x2" leaves "480x2" as the height, which is refused.
  const size_t cross = text.find('x');
  ImageSize size{0, 0};
  if (cross == std::string_view::npos || !ParseInteger(text.substr(0, cross), size.width) ||
      !ParseInteger(text.substr(cross + 1), size.height) || size.width <= 0 || size.height <= 0)
    ThrowUsageError(option + ": \"" + std::string(text) +
                    "\" is not a size WIDTHxHEIGHT of positive integers");
  return size;
}

}  // namespace inktrap::cli
