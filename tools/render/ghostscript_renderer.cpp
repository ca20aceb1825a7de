#include "render/ghostscript_renderer.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include "io/image_io_error.h"
#include "render/ascii_case.h"
#include "render/child_process.h"
#include "render/spot_color_report.h"

namespace inktrap::render {

namespace {

namespace fs = std::filesystem;

// Ghostscript keeps ten spot inks on plates of their own and turns any further ones into process colours,
// saying so. Room for more from the start would make every page a third slower, so only a job that has
// more is rendered again, with room for as many as the library takes (64 channels).
constexpr std::string_view kSpotsMerged = "Max spot colorants reached";
constexpr int kMaxSpots = 60;
// Enough of Ghostscript's own words to explain a failure.
constexpr size_t kMessageLines = 3;
constexpr size_t kMaxMessageBytes = 600;

std::string FormatNumber(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// Ghostscript expands %d and friends in the output file name; the folder must stay as it is.
std::string EscapePercent(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

std::string OverprintName(OverprintMode mode) {
  switch (mode) {
    case OverprintMode::kEnable:
      return "/enable";
    case OverprintMode::kDisable:
      return "/disable";
    case OverprintMode::kSimulate:
      return "/simulate";
  }
  return "/enable";
}

std::vector<std::string> GhostscriptArguments(const fs::path& document, const fs::path& folder,
                                              const RenderSettings& settings, bool allSpots) {
  std::vector<std::string> arguments{"gs",
                                     "-q",
                                     "-dSAFER",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-sDEVICE=tiffsep",
                                     "-r" + FormatNumber(settings.resolution),
                                     "-dPrintSpotCMYK",
                                     "-dTextAlphaBits=1",
                                     "-dGraphicsAlphaBits=1",
                                     "-dFirstPage=" + std::to_string(settings.firstPage)};
  if (allSpots) arguments.push_back("-dMaxSpots=" + std::to_string(kMaxSpots));
  if (settings.lastPage != 0) arguments.push_back("-dLastPage=" + std::to_string(settings.lastPage));
  arguments.push_back("-dOverprint=" + OverprintName(settings.overprint));
  arguments.push_back("-sOutputFile=" + EscapePercent(folder.string()) + "/p%d.tif");
  // "-fNAME" takes NAME as a file even when it starts with '-' or '@'; absolute, it cannot start with
  // '%' either, which Ghostscript would take for a device such as %stdin.
  arguments.push_back("-f" + fs::absolute(document).string());
  return arguments;
}

std::string_view Trimmed(std::string_view line) {
  const size_t begin = line.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  return line.substr(begin, line.find_last_not_of(" \t\r") - begin + 1);
}

// ": " and Ghostscript's own account of what went wrong, or nothing when it said nothing: its error lines
// ("Error: /undefined in foo", "**** Error: Couldn't initialise file.") from either stream, or else its
// last lines. PostScript errors come on standard output, the spot reports on standard error; the closing
// "Unrecoverable error, exit code 1" says nothing.
std::string InGhostscriptsWords(const ChildOutcome& outcome) {
  std::vector<std::string_view> lines;
  std::vector<std::string_view> errorLines;
  for (const std::string_view text : {std::string_view(outcome.output), std::string_view(outcome.errors)}) {
    for (size_t begin = 0; begin < text.size();) {
      const size_t end = std::min(text.find('\n', begin), text.size());
      const std::string_view line = Trimmed(text.substr(begin, end - begin));
      begin = end + 1;
      if (line.empty() || line.starts_with("%%SeparationColor:") ||
          line.find("Unrecoverable error, exit code") != std::string_view::npos)
        continue;
      lines.push_back(line);
      if (line.find("Error") != std::string_view::npos) errorLines.push_back(line);
    }
  }
  const std::vector<std::string_view>& chosen = errorLines.empty() ? lines : errorLines;
  std::string message;
  for (size_t i = chosen.size() - std::min(chosen.size(), kMessageLines); i < chosen.size(); ++i)
    message.append(message.empty() ? ": " : "; ").append(chosen[i]);
  if (message.size() > kMaxMessageBytes) message.resize(kMaxMessageBytes);
  return message;
}

void CheckSettings(const fs::path& document, const RenderSettings& settings) {
  if (!std::isfinite(settings.resolution) || settings.resolution <= 0)
    host::ThrowImageIoError(document,
                            "cannot render at " + FormatNumber(settings.resolution) + " pixels per inch");
  if (settings.firstPage < 1)
    host::ThrowImageIoError(document, "cannot render from page " + std::to_string(settings.firstPage));
  if (settings.lastPage != 0 && settings.lastPage < settings.firstPage)
    host::ThrowImageIoError(document, "cannot render from page " + std::to_string(settings.firstPage) +
                                          " to page " + std::to_string(settings.lastPage));
}

// Said here rather than left to Ghostscript, whose "undefinedfilename" explains little.
void CheckReadable(const fs::path& document) {
  std::error_code error;
  const fs::file_status status = fs::status(document, error);
  if (error) host::ThrowImageIoError(document, "cannot read the file: " + error.message());
  if (!fs::is_regular_file(status)) host::ThrowImageIoError(document, "not a regular file");
  if (::access(document.c_str(), R_OK) != 0)
    host::ThrowImageIoError(document, std::string("cannot read the file: ") + std::strerror(errno));
}

// Runs Ghostscript into `folder`; throws ImageIoError naming the document when it cannot be started or
// fails.
ChildOutcome RunGhostscript(const fs::path& document, const fs::path& folder, const RenderSettings& settings,
                            bool allSpots) {
  ChildOutcome outcome;
  try {
    outcome = RunChildProcess(GhostscriptArguments(document, folder, settings, allSpots));
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_such_file_or_directory)
      host::ThrowImageIoError(document,
                              "cannot render the file: Ghostscript (gs) is not installed; install "
                              "Debian's ghostscript package");
    host::ThrowImageIoError(document, std::string("cannot render the file: ") + error.what());
  }
  const std::string said = InGhostscriptsWords(outcome);
  if (outcome.signal != 0)
    host::ThrowImageIoError(document, "Ghostscript was ended by signal " + std::to_string(outcome.signal) +
                                          " (" + strsignal(outcome.signal) + ")" + said);
  if (outcome.exitCode != 0)
    host::ThrowImageIoError(document,
                            "Ghostscript failed (exit code " + std::to_string(outcome.exitCode) + ")" + said);
  return outcome;
}

void EmptyFolder(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    fs::remove_all(entry->path(), error);
  if (error) host::ThrowImageIoError(folder, "cannot empty the folder: " + error.message());
}

}  // namespace

bool IsRenderable(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  for (const std::string_view extension : {".pdf", ".ps", ".eps"})
    if (EndsWithIgnoringCase(name, extension)) return true;
  // Only a regular file: opening a FIFO to look at it would block.
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return false;
  std::ifstream stream(file, std::ios::binary);
  char head[5] = {};
  stream.read(head, sizeof head);
  const std::string_view start(head, static_cast<size_t>(stream.gcount()));
  // The last is the binary header of a DOS EPS file.
  return start.starts_with("%PDF-") || start.starts_with("%!PS") || start.starts_with("\xC5\xD0\xD3\xC6");
}

RenderedDocument::RenderedDocument(const std::filesystem::path& document, const RenderSettings& settings)
    : document_(document), folder_("inktrap-render"), settings_(settings) {
  CheckSettings(document, settings);
  CheckReadable(document);

  const auto spotsMerged = [](const ChildOutcome& outcome) {
    return outcome.output.find(kSpotsMerged) != std::string::npos ||
           outcome.errors.find(kSpotsMerged) != std::string::npos;
  };
  ChildOutcome outcome = RunGhostscript(document, folder_.Path(), settings, false);
  if (spotsMerged(outcome)) {
    EmptyFolder(folder_.Path());
    outcome = RunGhostscript(document, folder_.Path(), settings, true);
    if (spotsMerged(outcome))
      host::ThrowImageIoError(document, "a page has more than " + std::to_string(kMaxSpots) +
                                            " spot inks, which Ghostscript would turn into process colours");
  }
  try {
    pages_ = FindPlateSets(folder_.Path());
  } catch (const host::ImageIoError&) {
    host::ThrowImageIoError(document, "Ghostscript rendered no page" + InGhostscriptsWords(outcome));
  }
  // tiffsep's composite of each page is never read, and takes as much room as its plates.
  for (const PlateSet& page : pages_) {
    std::error_code ignored;
    fs::remove(folder_.Path() / (page.pageName + ".tif"), ignored);
  }
  // Ghostscript 10 prints the reports on standard error; either stream is read.
  spotEquivalents_ = ParseSpotEquivalents(outcome.errors);
  spotEquivalents_.merge(ParseSpotEquivalents(outcome.output));
}

RenderedDocument::~RenderedDocument() = default;

host::SeparatedImage RenderedDocument::ReadPage(size_t index, uint64_t byteLimit) const {
  return StreamPage(index)->ReadPage(byteLimit);
}

std::unique_ptr<RenderedPage> RenderedDocument::StreamPage(size_t index) const {
  return std::unique_ptr<RenderedPage>(new RenderedPage(*this, index));
}

template <typename Read>
auto RenderedPage::InThePage(Read&& read) const {
  try {
    return read();
  } catch (const host::ImageIoError& error) {
    // The plates' names mean nothing to a user, who never saw the temporary folder.
    std::string_view reason = error.what();
    const std::string folder = document_.folder_.Path().string() + "/";
    if (reason.starts_with(folder)) {
      const size_t colon = reason.find(": ", folder.size());
      if (colon != std::string_view::npos) reason.remove_prefix(colon + 2);
    }
    host::ThrowImageIoError(document_.document_, pageName_ + ": " + std::string(reason));
  }
}

RenderedPage::RenderedPage(const RenderedDocument& document, size_t index)
    : document_(document),
      pageName_("page " + std::to_string(document.settings_.firstPage + static_cast<int64_t>(index))),
      plates_(InThePage([&] { return PlateSetReader(document.pages_.at(index)); })),
      header_(plates_.Header()) {
  header_.xResolution = document.settings_.resolution;
  header_.yResolution = document.settings_.resolution;
  header_.resolutionUnit = host::ResolutionUnit::kInch;
  header_.metadata.pageName = pageName_;
  // Spot inks follow the four process inks.
  for (size_t channel = 4; channel < header_.inkNames.size(); ++channel) {
    const auto reported = document.spotEquivalents_.find(header_.inkNames[channel]);
    if (reported != document.spotEquivalents_.end()) header_.inkEquivalents[channel] = reported->second;
  }
}

void RenderedPage::ReadRows(int32_t top, int32_t bottom, std::span<uint8_t* const> planes) {
  InThePage([&] { plates_.ReadRows(top, bottom, planes); });
}

host::SeparatedImage RenderedPage::ReadPage(uint64_t byteLimit) {
  host::SeparatedImage image = header_;
  image.planes = InThePage([&] { return plates_.ReadPage(byteLimit); }).planes;
  return image;
}

}  // namespace inktrap::render
