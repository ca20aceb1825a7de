#include "render/plate_set.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "io/image_io_error.h"
#include "render/ascii_case.h"

namespace inktrap::render {

namespace {

namespace fs = std::filesystem;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The bytes tiffsep writes as %XX in an ink's part of a file name (found by trying every byte): NUL, the
// path separators of Unix and Windows, the drive colon, the escape itself, DEL and everything past ASCII.
bool InkByteNeedsEscape(unsigned char c) {
  return c == '\0' || c == '/' || c == '\\' || c == ':' || c == '%' || c >= 0x7f;
}

// The page part is kept as written, so that a plate set read from disk keeps its names when written again;
// only what would leave the folder or move the split between page and ink is escaped.
bool PageByteNeedsEscape(unsigned char c) {
  return c == '\0' || c == '/' || c == '(';
}

void AppendEscaped(std::string& name, std::string_view text, bool (*needsEscape)(unsigned char)) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!needsEscape(byte)) {
      name += c;
      continue;
    }
    name += '%';
    name += kHexDigits[byte >> 4];
    name += kHexDigits[byte & 0xf];
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' that does not start two hex digits stands for itself.
std::string Unescape(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

struct PlateName {
  std::string pageName;
  std::string inkName;
};

// "PAGE(INK).tif" or .tiff in any case; the page is everything before the first '(', so that an ink
// name may hold parentheses of its own.
std::optional<PlateName> ParsePlateName(std::string_view name) {
  for (const std::string_view extension : {".tif", ".tiff"}) {
    if (!EndsWithIgnoringCase(name, extension)) continue;
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    const size_t open = stem.find('(');
    if (open == std::string_view::npos || stem.back() != ')') return std::nullopt;
    return PlateName{std::string(stem.substr(0, open)),
                     Unescape(stem.substr(open + 1, stem.size() - open - 2))};
  }
  return std::nullopt;
}

// Runs of digits compare by their value, so that p2 comes before p10; names that differ only in leading
// zeros fall back to plain order, which keeps the order total.
bool NaturalLess(std::string_view a, std::string_view b) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (!isDigit(a[i]) || !isDigit(b[j])) {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
      ++i;
      ++j;
      continue;
    }
    const size_t aStart = i;
    const size_t bStart = j;
    while (i < a.size() && isDigit(a[i]))
      ++i;
    while (j < b.size() && isDigit(b[j]))
      ++j;
    std::string_view aDigits = a.substr(aStart, i - aStart);
    std::string_view bDigits = b.substr(bStart, j - bStart);
    aDigits.remove_prefix(std::min(aDigits.find_first_not_of('0'), aDigits.size()));
    bDigits.remove_prefix(std::min(bDigits.find_first_not_of('0'), bDigits.size()));
    if (aDigits.size() != bDigits.size()) return aDigits.size() < bDigits.size();
    if (aDigits != bDigits) return aDigits < bDigits;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

}  // namespace

std::string PlateFileName(std::string_view pageName, std::string_view inkName) {
  std::string name;
  AppendEscaped(name, pageName, PageByteNeedsEscape);
  name += '(';
  AppendEscaped(name, inkName, InkByteNeedsEscape);
  name += ").tif";
  return name;
}

std::vector<PlateSet> GroupPlateFiles(std::span<const std::filesystem::path> files) {
  std::map<std::string, PlateSet> pages;
  for (const fs::path& file : files) {
    std::optional<PlateName> name = ParsePlateName(file.filename().string());
    if (!name) continue;
    PlateSet& set = pages[name->pageName];
    set.pageName = name->pageName;
    for (const PlateFile& plate : set.plates)
      if (plate.inkName == name->inkName)
        host::ThrowImageIoError(file,
                                "holds the same ink \"" + plate.inkName + "\" as " + plate.file.string());
    set.plates.push_back({std::move(name->inkName), file});
  }
  std::vector<PlateSet> sets;
  for (auto& [pageName, set] : pages) {
    std::sort(set.plates.begin(), set.plates.end(),
              [](const PlateFile& a, const PlateFile& b) { return a.inkName < b.inkName; });
    sets.push_back(std::move(set));
  }
  std::sort(sets.begin(), sets.end(),
            [](const PlateSet& a, const PlateSet& b) { return NaturalLess(a.pageName, b.pageName); });
  return sets;
}

std::vector<PlateSet> FindPlateSets(const std::filesystem::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code typeError;
    if (entry->is_regular_file(typeError)) files.push_back(entry->path());
  }
  if (error) host::ThrowImageIoError(folder, "cannot list the folder: " + error.message());
  // Listing order is the file system's; sorted, the same folder always reports the same duplicate.
  std::sort(files.begin(), files.end());
  std::vector<PlateSet> sets = GroupPlateFiles(files);
  if (sets.empty())
    host::ThrowImageIoError(folder,
                            "holds no plate (files named PAGE(INK).tif, as Ghostscript's tiffsep "
                            "device writes them)");
  return sets;
}

}  // namespace inktrap::render
