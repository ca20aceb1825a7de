// inktrap proof PAGE [--trapped TRAPPED] --shift 0.1mm -o proof.png: what plate misregistration would do
// to a page, before and after trapping.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "document_outputs.h"
#include "host_session.h"
#include "ink_rules.h"
#include "interruption.h"
#include "io/image_io_error.h"
#include "io/parallel_work.h"
#include "io/png_writer.h"
#include "lcms_color_converter.h"
#include "length.h"
#include "output_set.h"
#include "page_proof.h"
#include "page_source.h"
#include "proof_report.h"
#include "render/ascii_case.h"
#include "trap_report.h"

namespace inktrap::cli {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kProofHelp =
    "Shows what plate misregistration would do to a page, before and after trapping. Each chosen plate, "
    "and each pair of them, is shifted against the other plates by the shift in x, in y and along the "
    "diagonals (the shift in x and in y at once); the page is composited again (through its CMYK profile "
    "with lcms2 when it has a usable one, else the plain ink model, spot inks as filters) and the tool "
    "counts, per megapixel and per pair of inks:\n"
    "  white gaps  bare paper where the page had ink (10 % or more in total), between inks that had touched "
    "(the plates that stay differ between the pixel and the place the moved plates came from; an edge on "
    "paper that merely moves is no gap)\n"
    "  light gaps  ink left, but less than half of the page's total ink there (the sum of every plate's "
    "coverage) and 10 % less or more, between inks that had touched\n"
    "  halo        a colour 10 L* or more darker than the darkest colour the untrapped page has within the "
    "shift of it: darker than both sides of its edge, the cost of a trap too wide or too dark\n"
    "With --trapped, both pages are proofed and the halos of the trapped page are judged against the "
    "untrapped one. A table of every case goes to standard output, a summary line per page to stderr. "
    "The picture (-o) shows the case with the most white gaps left after trapping (or on the page, "
    "without --trapped; light gaps decide between equals): the page dimmed to grey, orange for the gaps of "
    "PAGE, red for the gaps still open on the "
    "trapped page, blue for halos (of the trapped page when there is one); a page longer than 2048 pixels "
    "is scaled down, each picture pixel showing the strongest mark of the pixels it covers.";

// The values here are the defaults of the flags, and those captured by capture_default_str also
// appear in the help. An empty `trapped`, `output` or `report` means that the flag was not given.
struct ProofOptions {
  std::string page;
  std::string trapped;
  std::string shift = "0.1mm";
  std::string planes = "all";
  std::string output;
  std::string report;
  double resolution = render::RenderSettings{}.resolution;
  unsigned threads = host::WorkerCount();
  bool quiet = false;
};

JobInput InputOf(const std::string& path) {
  return {{path}, fs::is_directory(path)};
}

// For a folder of plates both the folder and its entries count as inputs, so that an output cannot
// replace one of the plates. A folder that cannot be opened adds no entries here.
std::vector<fs::path> RunInputs(const ProofOptions& options) {
  std::vector<fs::path> inputs;
  for (const std::string* path : {&options.page, &options.trapped}) {
    if (path->empty()) continue;
    inputs.emplace_back(*path);
    std::error_code error;
    if (fs::is_directory(*path, error))
      for (const fs::directory_entry& entry : fs::directory_iterator(*path, error))
        inputs.push_back(entry.path());
  }
  return inputs;
}

std::string InkList(const host::SeparatedImage& page) {
  std::string list;
  for (size_t channel = 0; channel < page.planes.size(); ++channel)
    list += (channel == 0 ? "" : ", ") + InkName(page, channel);
  return list;
}

// The trapped page is compared with the original pixel by pixel and plate by plate, so size,
// number of plates and order of inks must agree. "Cyan" and "cyan" match, but the same inks in
// another order are refused.
void CheckTrappedMatches(const ProofOptions& options, const host::SeparatedImage& page,
                         const host::SeparatedImage& trapped, int32_t number) {
  const std::string where = options.trapped + ": page " + std::to_string(number);
  if (trapped.width != page.width || trapped.height != page.height)
    host::ThrowImageIoError(where, "is " + std::to_string(trapped.width) + " x " +
                                       std::to_string(trapped.height) + " pixels but " + options.page +
                                       " is " + std::to_string(page.width) + " x " +
                                       std::to_string(page.height));
  // With different plate counts the loop does not run, which keeps the channel index within both
  // pages.
  bool same = trapped.planes.size() == page.planes.size();
  for (size_t channel = 0; same && channel < page.planes.size(); ++channel)
    same = render::EqualIgnoringCase(InkName(trapped, channel), InkName(page, channel));
  if (!same)
    host::ThrowImageIoError(
        where, "has the inks " + InkList(trapped) + " but " + options.page + " has " + InkList(page));
}

// The plates --planes names on `page`, by channel, each once and in channel order.
std::vector<int32_t> PlatesToMove(const std::string& text, const host::SeparatedImage& page) {
  const auto channels = static_cast<int32_t>(page.planes.size());
  // "all" marks every plate from the start and skips the list below.
  std::vector<bool> chosen(page.planes.size(), text == "all");
  if (text != "all") {
    size_t start = 0;
    // The bound includes the end of the text, so "cyan," yields a second, empty item that
    // ResolveInk has to judge. Without a further comma the item runs to the end, and `start` then
    // lands one past it, which stops the loop.
    while (start <= text.size()) {
      const size_t comma = std::min(text.find(',', start), text.size());
      const int32_t ink = ResolveInk(text.substr(start, comma - start), page, "--planes");
      // An index marks one plate, -1 the channels 0 to 3 and -2 those from 4 up. On a page of six
      // plates "cyan,spots" marks 0, 4 and 5; naming an ink twice changes nothing.
      for (int32_t channel = 0; channel < channels; ++channel)
        if (channel == ink || (ink == -1 && channel < 4) || (ink == -2 && channel >= 4))
          chosen[static_cast<size_t>(channel)] = true;
      start = comma + 1;
    }
  }
  std::vector<int32_t> plates;
  for (int32_t channel = 0; channel < channels; ++channel)
    if (chosen[static_cast<size_t>(channel)]) plates.push_back(channel);
  // Reached, for example, by "spots" on a page with four plates.
  if (plates.empty()) ThrowUsageError("--planes: \"" + text + "\" names no plate of the page");
  return plates;
}

// The shift in whole pixels at the page's resolution; a fraction is rounded, and the exact value kept.
void ResolveShift(const Length& shift, const host::SeparatedImage& page, const std::string& origin,
                  proof::ProofPageReport& report) {
  // Pixel shifts are used as given; a physical one is replaced below. At 600 dpi, 0.1mm is 2.36
  // px, so shiftPixels becomes 2 and shiftExactPixels keeps 2.36.
  double exact = shift.value;
  if (shift.IsPhysical()) {
    // The caller must have filled in report.resolution before this call.
    if (!report.resolution)
      throw CliError(kExitFileError, origin + ": the shift " + FormatLength(shift) +
                                         " needs the page's resolution, which the file does not give; give "
                                         "the shift in pixels (px)");
    exact = *ToPixels(shift, report.resolution, origin).exactPixels;
  }
  // The test is on the rounded value: 0.01mm at 600 dpi is 0.24 px, rounds to 0 and is refused,
  // since nothing would move. The upper bound is the longer side of the page.
  if (std::round(exact) < 1 || std::round(exact) > std::max(page.width, page.height))
    ThrowUsageError(origin + ": the shift " + FormatLength(shift) + " is " +
                    std::to_string(std::lround(exact)) +
                    " px on this page; give one of 1 px up to the page's size");
  report.shiftRequested = FormatLength(shift);
  report.shiftPixels = static_cast<int32_t>(std::lround(exact));
  // Left unset when the shift is a whole number of pixels, so its presence tells that rounding
  // took place.
  if (exact != std::round(exact)) report.shiftExactPixels = exact;
}

proof::PageProof ProofOnePage(const ProofOptions& options, const host::SeparatedImage& page,
                              const host::SeparatedImage* trapped, const proof::ProofSettings& settings) {
  try {
    return proof::ProofPage(page, trapped, settings);
  } catch (const host::ImageIoError& error) {
    // The preview's renderer names itself, not the file.
    throw CliError(kExitFileError, options.page + ": " + error.what());
  }
}

// Checks the options, reserves the outputs, then proofs page after page. Pictures and the report
// are staged as they are made and committed together at the end, while the tables are printed at
// once; a run that fails on a later page has therefore already printed the earlier ones.
int RunProof(const ProofOptions& options) {
  const Clock::time_point start = Clock::now();
  if (options.page.empty())
    ThrowUsageError(
        "give the page to proof: a separated TIFF, a PDF or PostScript file, or a folder of plates");
  // Written as a negated comparison so that NaN is refused as well.
  if (!(options.resolution > 0) || options.resolution > 100000)
    ThrowUsageError("--resolution: " + std::to_string(options.resolution) + " is not a resolution in dpi");
  if (options.threads < 1) ThrowUsageError("-j: at least one thread");
  // Parsed before any file is opened, so that a mistyped shift fails at once; its size in pixels
  // has to wait for each page.
  const Length shift = ParseLength(options.shift, "--shift");
  // Both pages at once, the lightness of a page and the darkest lightness near each pixel (a byte per
  // pixel each, at most a quarter of a page's pixel data) and a third byte while the latter is made.
  SetPagePeak(options.trapped.empty() ? 1.75 : 2.75, 1);

  // The targets are reserved before the pages are opened, so an unusable output is reported before
  // any rendering.
  OutputSet set(RunInputs(options));
  if (!options.output.empty()) set.Reserve(options.output);
  if (!options.report.empty()) set.Reserve(options.report);
  render::RenderSettings render;
  render.resolution = options.resolution;
  const std::unique_ptr<PageSource> pages = OpenPages(InputOf(options.page), render, ImageByteLimit());
  std::unique_ptr<PageSource> trappedPages;
  if (!options.trapped.empty()) {
    trappedPages = OpenPages(InputOf(options.trapped), render, ImageByteLimit());
    // Pages are paired by index, so a different count is an error before the first page is read.
    if (trappedPages->PageCount() != pages->PageCount())
      host::ThrowImageIoError(options.trapped, "has " + std::to_string(trappedPages->PageCount()) +
                                                   " pages but " + options.page + " has " +
                                                   std::to_string(pages->PageCount()));
  }

  proof::ProofFileReport file;
  file.page = options.page;
  file.trapped = options.trapped;
  for (int32_t index = 0; index < pages->PageCount(); ++index) {
    ThrowIfInterrupted();
    const Clock::time_point pageStart = Clock::now();
    // Both images live for one turn of the loop, so at most one page and its trapped partner are
    // held here at a time.
    const host::SeparatedImage page = pages->ReadPage(index);
    std::optional<host::SeparatedImage> trapped;
    proof::ProofPageReport report;
    report.number = pages->PageNumber(index);
    if (trappedPages) {
      trapped = trappedPages->ReadPage(index);
      CheckTrappedMatches(options, page, *trapped, report.number);
    }
    // The page number is named only when there are several pages, as in "job.pdf: page 3".
    const std::string origin =
        pages->PageCount() > 1 ? options.page + ": page " + std::to_string(report.number) : options.page;
    report.width = page.width;
    report.height = page.height;
    report.resolution = PixelsPerInch(page);
    for (size_t channel = 0; channel < page.planes.size(); ++channel)
      report.inks.push_back(InkName(page, channel));
    // The converter is made only to learn whether the profile is usable and is dropped at once. A
    // page without a profile uses the plain ink model without a warning; the warning is for a
    // profile that is present but unusable.
    report.profileColours = LcmsColorConverter::FromProfile(page.iccProfile) != nullptr;
    if (!page.iccProfile.empty() && !report.profileColours && !options.quiet)
      std::fprintf(
          stderr,
          "inktrap: %s: the embedded ICC profile is not a usable CMYK profile; using the plain ink model\n",
          origin.c_str());
    // Comes after report.resolution is set and before settings.shiftPixels reads its result.
    ResolveShift(shift, page, origin, report);

    proof::ProofSettings settings;
    settings.shiftPixels = report.shiftPixels;
    // Resolved for each page, since the pages of one file may differ in their inks.
    settings.plates = PlatesToMove(options.planes, page);
    settings.threads = options.threads;
    settings.picture = !options.output.empty();
    // Lets a long proof be stopped from inside. The check after the call then throws, so that
    // counts from a proof cut short are neither printed nor reported.
    settings.stop = InterruptRequested;
    report.proof = ProofOnePage(options, page, trapped ? &*trapped : nullptr, settings);
    ThrowIfInterrupted();
    if (report.proof.picture) {
      const fs::path picture = PageFile(options.output, report.number, pages->PageCount());
      host::WritePng(*report.proof.picture, picture, set.Stage(picture).Descriptor());
      // The reports of all pages are kept until the end; dropping the picture once it is written
      // keeps them small.
      report.proof.picture.reset();
      file.outputs.push_back(picture.string());
    }
    // Covers reading, proofing and writing the picture, and is set before the table and summary
    // are made from the report.
    report.seconds = std::chrono::duration<double>(Clock::now() - pageStart).count();
    std::fputs(proof::CaseTable(file, report).c_str(), stdout);
    if (!options.quiet) std::fprintf(stderr, "%s\n", proof::PageSummary(file, report).c_str());
    // Moves the report away, so everything that reads it has to come before.
    file.pages.push_back(std::move(report));
  }
  file.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Built after the loop because it needs every page, the names of the pictures and the total
  // time.
  if (!options.report.empty()) {
    const std::string text = proof::ReportJson(file).dump(2) + "\n";
    set.StageBytes(options.report, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  // The last point where an interruption still prevents the commit.
  ThrowIfInterrupted();
  set.CommitAll();
  return kExitSuccess;
}

}  // namespace

void AddProofCommand(CLI::App& app, CommandRun& run) {
  // Shared because the parser's callback and the stored run both use the options after this
  // function has returned.
  auto options = std::make_shared<ProofOptions>();
  CLI::App* command = app.add_subcommand("proof", kProofHelp);
  command
      ->add_option("PAGE", options->page,
                   "The page: a separated TIFF (every page), a PDF or PostScript file (rendered by "
                   "Ghostscript), or a folder of plates")
      ->required();
  command->add_option(
      "--trapped", options->trapped,
      "The same page trapped, of the same kind of file or another: same pages, sizes and inks");
  command
      ->add_option("--shift", options->shift,
                   "How far a plate moves: pixels (2, 2px) or a physical length at the page's resolution "
                   "(0.1mm, 0.25pt, 0.004in), rounded to whole pixels")
      ->capture_default_str();
  command
      ->add_option("--planes", options->planes,
                   "The plates that move, each alone and each pair of them together, while the others stay: "
                   "all, or a comma-separated list of inks (names, channel indices, cyan/magenta/yellow/"
                   "black, process, spots); plates not chosen still print")
      ->capture_default_str();
  command->add_option("-o,--output", options->output,
                      "The picture to write, a PNG (NAME-N.png per page for several pages)");
  command->add_option("--report", options->report,
                      "Also write a JSON report: per page every case's counts, per MP and per pair of inks");
  command
      ->add_option("--resolution", options->resolution,
                   "Resolution to render PDF and PostScript pages at, in dpi")
      ->capture_default_str();
  command->add_option("-j,--jobs", options->threads, "Threads that count the cases (default: the cores)");
  command->add_flag("-q,--quiet", options->quiet, "No summary on stderr");
  // Parsing only stores the work in `run`; the proof starts when the caller invokes it, with all
  // options filled in. `run` is captured by reference and must outlive the parsing.
  command->callback([options, &run] { run = [options] { return RunProof(*options); }; });
}

}  // namespace inktrap::cli
