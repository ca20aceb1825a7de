// Parsing of the small structured values that the subcommands take: points, rectangles, sizes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inktrap/inktrap.h"

namespace inktrap::cli {

// `count` integers separated by commas ("12,34"); throws a usage CliError naming `option` otherwise.
std::vector<int32_t> ParseIntegers(std::string_view text, size_t count, const std::string& option);
// "left,top,right,bottom".
Rect ParseRect(std::string_view text, const std::string& option);

struct ImageSize {
  int32_t width;
  int32_t height;
};
// "WIDTHxHEIGHT", both positive.
ImageSize ParseSize(std::string_view text, const std::string& option);

}  // namespace inktrap::cli
