/*
 * Gathers what happened to each page and writes it out twice, as a line of text and as JSON.
 * NameInks sizes and labels the page's ink list, CountChangedRows adds up the differing pixels
 * into it, and PageSummary and ReportJson read the filled report. Counting therefore depends on
 * the inks having been named first. CountChanges does naming, resetting and counting in one go for
 * two whole pages.
 */
#include "trap_report.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "parallel_bands.h"

namespace inktrap::cli {

namespace {

// In channel order, as InkName indexes it with channels 0 to 3.
constexpr const char* kProcessNames[] = {"Cyan", "Magenta", "Yellow", "Black"};

// Four significant digits, not four decimals: 3.14159 becomes 3.142, and 12345.6 becomes
// 1.235e+04.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// The exact pixel width takes precedence over points when both are known. A request of 0.25pt with
// 1.042 exact pixels and 1 used reads "0.25pt = 1 px (rounded from 1.042)".
std::string DescribeWidth(const char* what, const WidthReport& width) {
  std::string text = std::string(what) + " " + width.requested;
  if (width.exactPixels)
    text += " = " + Number(width.pixels) + " px (rounded from " + Number(*width.exactPixels) + ")";
  else if (width.points)
    text += " (" + Number(*width.points) + " pt)";
  return text;
}

// An unknown value is written as null, so its key stays present in the object.
nlohmann::json OptionalNumber(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

nlohmann::json WidthJson(const WidthReport& width) {
  return {{"requested", width.requested},
          {"pixels", width.pixels},
          {"exactPixels", OptionalNumber(width.exactPixels)},
          {"points", OptionalNumber(width.points)}};
}

nlohmann::json PairJson(const PairDecision& pair) {
  // The JSON library makes a braced list an object only when every element is itself a pair
  // starting with a string, so the two names and the two densities come out as arrays.
  return {{"inks", {pair.first, pair.second}},
          {"densities", {OptionalNumber(pair.firstDensity), OptionalNumber(pair.secondDensity)}},
          {"direction", pair.direction},
          {"reason", pair.reason},
          {"contactPixels", pair.contactPixels}};
}

nlohmann::json PageJson(const PageReport& page) {
  // Created as an array explicitly, since a default JSON value is null and a page without skipped
  // rules should give an empty list.
  nlohmann::json skipped = nlohmann::json::array();
  for (const SkippedRule& rule : page.skippedRules)
    skipped.push_back({{"rule", rule.rule}, {"reason", rule.reason}});
  nlohmann::json inks = nlohmann::json::array();
  for (const InkReport& ink : page.inks)
    inks.push_back({{"name", ink.name},
                    {"channel", ink.channel},
                    {"changedPixels", ink.changedPixels},
                    {"density", OptionalNumber(ink.density)},
                    {"densitySource", ink.densitySource},
                    {"type", ink.type},
                    {"typeSource", ink.typeSource}});
  nlohmann::json pairs = nlohmann::json::array();
  for (const PairDecision& pair : page.pairs)
    pairs.push_back(PairJson(pair));
  const NoTrapReport& noTrap = page.noTrap;
  return {{"page", page.number},
          {"width", page.width},
          {"height", page.height},
          {"resolution", OptionalNumber(page.resolution)},
          {"inks", inks},
          {"trapWidth", WidthJson(page.trapWidth)},
          {"secondWidth", WidthJson(page.secondWidth)},
          {"rules", page.rules},
          {"skippedRules", skipped},
          {"pairs", pairs},
          {"noTrapAreas",
           {{"imageDetection", noTrap.detection},
            {"imagePixels", noTrap.imagePixels},
            {"maskPixels", noTrap.maskPixels},
            {"placement", noTrap.placement},
            {"pixels", noTrap.pixels},
            {"restoredPixels", noTrap.restoredPixels}}},
          {"trapMapLegend",
           page.trapMapLegend.empty() ? nlohmann::json(nullptr) : nlohmann::json(page.trapMapLegend)},
          {"outcome", page.outcome},
          {"changedPixels", page.changedPixels},
          {"seconds", page.seconds},
          {"bands", page.bands},
          {"trapSeconds", page.trapSeconds},
          {"notes", page.notes}};
}

}  // namespace

// An absent or empty name falls back to the process names or to a number counted from the first
// spot channel: channel 4 becomes "Spot 1".
std::string InkName(const host::SeparatedImage& page, size_t channel) {
  if (channel < page.inkNames.size() && !page.inkNames[channel].empty()) return page.inkNames[channel];
  if (channel < 4) return kProcessNames[channel];
  return "Spot " + std::to_string(channel - 3);
}

// Resizing keeps entries that are already there, and just the name and channel are set, so a
// density or type filled in earlier survives.
void NameInks(const host::SeparatedImage& page, PageReport& report) {
  report.inks.resize(page.planes.size());
  for (size_t channel = 0; channel < page.planes.size(); ++channel) {
    report.inks[channel].name = InkName(page, channel);
    report.inks[channel].channel = static_cast<int32_t>(channel);
  }
}

// Adds to the counts already in `page`, so a page can be counted window by window if they start at
// zero. Both windows must cover the same rows with the same width and channels, and `page.inks`
// must hold an entry for each channel.
void CountChangedRows(const host::RowWindow& before, const host::RowWindow& after, PageReport& page) {
  const auto width = static_cast<size_t>(before.width);
  const size_t channels = before.planes.size();
  // Each band of rows counts on its own; the sums do not depend on the cuts.
  std::mutex adding;
  ForEachBand(before.Rows(), AllThreads(), [&](int32_t first, int32_t last) {
    const size_t begin = static_cast<size_t>(first) * width;
    const size_t pixels = static_cast<size_t>(last - first) * width;
    // One flag per pixel, shared by all channels: a pixel that changed in cyan and in black counts
    // once for each ink but once for the page.
    std::vector<uint8_t> changed(pixels, 0);
    std::vector<int64_t> counts(channels, 0);
    for (size_t channel = 0; channel < channels; ++channel) {
      const uint8_t* in = before.planes[channel] + begin;
      const uint8_t* out = after.planes[channel] + begin;
      int64_t count = 0;
      for (size_t i = 0; i < pixels; ++i) {
        const bool differs = in[i] != out[i];
        count += differs;
        changed[i] |= differs;
      }
      counts[channel] = count;
    }
    const int64_t any = std::count(changed.begin(), changed.end(), 1);
    // Bands may finish at the same time and share the report. Comparing is done on local counts,
    // so the lock is held just for the short summing.
    const std::lock_guard lock(adding);
    for (size_t channel = 0; channel < channels; ++channel)
      page.inks[channel].changedPixels += counts[channel];
    page.changedPixels += any;
  });
}

// The counts are cleared first because CountChangedRows accumulates; without that, a second
// comparison into the same report would be added to the first.
void CountChanges(const host::SeparatedImage& before, const host::SeparatedImage& after, PageReport& page) {
  NameInks(before, page);
  for (InkReport& ink : page.inks)
    ink.changedPixels = 0;
  page.changedPixels = 0;
  CountChangedRows(host::WholePage(before), host::WholePage(after), page);
}

// Builds the line in a fixed order and drops the parts that do not apply, such as an unknown
// resolution, a second width of zero or an empty list of changes.
std::string PageSummary(const FileReport& file, const PageReport& page) {
  std::string line = file.input + ": page " + std::to_string(page.number) + ": " +
                     std::to_string(page.width) + " x " + std::to_string(page.height);
  if (page.resolution) line += " at " + Number(*page.resolution) + " dpi";
  line += ", " + std::to_string(page.inks.size()) + " inks, " + DescribeWidth("trap width", page.trapWidth);
  if (page.secondWidth.pixels > 0) line += ", " + DescribeWidth("second width", page.secondWidth);
  line += ": " + page.outcome;
  if (page.changedPixels > 0) {
    line += ", " + std::to_string(page.changedPixels) + " pixels changed (";
    bool first = true;
    // Unchanged inks are passed over, so a flag rather than the index decides on the comma. The
    // inks' numbers can add up to more than the page's total, since one pixel may change in
    // several inks.
    for (const InkReport& ink : page.inks) {
      if (ink.changedPixels == 0) continue;
      line += (first ? "" : ", ") + ink.name + " " + std::to_string(ink.changedPixels);
      first = false;
    }
    line += ")";
  }
  for (size_t i = 0; i < page.pairs.size(); ++i)
    line += (i == 0 ? ", traps " : ", ") + page.pairs[i].direction;
  if (page.noTrap.restoredPixels > 0)
    line +=
        ", " + std::to_string(page.noTrap.restoredPixels) + " kept untrapped in photographs and masked areas";
  line += ", " + Number(page.seconds) + " s";
  for (const std::string& note : page.notes)
    line += "; " + note;
  return line;
}

// A file that has no pages still gets an entry with an empty page list, so its exit code and error
// are reported.
nlohmann::json ReportJson(std::span<const FileReport> files) {
  nlohmann::json list = nlohmann::json::array();
  for (const FileReport& file : files) {
    nlohmann::json pages = nlohmann::json::array();
    for (const PageReport& page : file.pages)
      pages.push_back(PageJson(page));
    list.push_back({{"input", file.input},
                    {"outputs", file.outputs},
                    {"exitCode", file.exitCode},
                    {"error", file.error},
                    {"seconds", file.seconds},
                    {"pages", pages}});
  }
  // The double braces make an object with the single key "files", rather than an array of two
  // elements.
  return {{"files", list}};
}

}  // namespace inktrap::cli
