#include "auto_job.h"

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <new>

#include "cli_error.h"
#include "host_session.h"
#include "image_area_detector.h"
#include "ink_densities.h"
#include "interruption.h"
#include "io/image_io_error.h"
#include "no_trap_areas.h"
#include "page_inks.h"
#include "second_spreads.h"
#include "trap_plan.h"

namespace inktrap::cli {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string RuleInk(const host::SeparatedImage& page, int32_t code) {
  if (code == -1) return "process";
  if (code == -2) return "spots";
  return InkName(page, static_cast<size_t>(code));
}

std::string DescribeRule(const host::SeparatedImage& page, const InkRule& rule) {
  static constexpr const char* kOperators[] = {"?", ">", "<", "<>"};
  const char* op = rule.mode >= 1 && rule.mode <= 3 ? kOperators[rule.mode] : kOperators[0];
  return RuleInk(page, rule.first) + op + RuleInk(page, rule.second);
}

std::vector<std::string> DescribeRules(const TrapParams& params, const host::SeparatedImage& page) {
  std::vector<std::string> rules;
  if (params.autoProcessTrapOn != 0)
    rules.push_back("process inks into each other where they differ by " +
                    std::to_string(params.autoLevelPercent) + "% or more");
  for (int32_t i = 0; i < params.trapRuleCount; ++i)
    rules.push_back(DescribeRule(page, params.trapRules[i]));
  if (params.inkCount > 1) rules.push_back("any other two spot inks: the lower channel into the higher");
  for (int32_t i = 0; i < params.extraRuleCount; ++i)
    rules.push_back(DescribeRule(page, params.extraRules[i]) + " (unless a rule pairs the ink with process)");
  return rules;
}

WidthReport ReportWidth(const Length& requested, const PixelWidth& width, std::optional<double> ppi) {
  return {FormatLength(requested), width.pixels, width.exactPixels, ToPoints(width.pixels, ppi)};
}

struct TrappedPage {
  PageReport report;
  host::SeparatedImage before;
  host::SeparatedImage after;
  PageLook look;
};

std::vector<InkOption> ParseInkOptions(const std::vector<std::string>& texts) {
  std::vector<InkOption> options;
  for (const std::string& text : texts)
    options.push_back(ParseInkOption(text, "--ink"));
  return options;
}

void DescribeInks(const PageInks& inks, PageReport& report) {
  report.inks.resize(inks.inks.size());
  for (size_t channel = 0; channel < inks.inks.size(); ++channel) {
    const PageInk& ink = inks.inks[channel];
    InkReport& line = report.inks[channel];
    line.density = ink.density;
    line.densitySource = ink.densitySource;
    line.type = InkTypeName(ink.type);
    line.typeSource = ink.typeSource;
  }
}

std::string NoTrapMeaning(const TrapSettings& settings) {
  std::string meaning;
  if (settings.imageDetection)
    meaning = "photographs and vignettes found on the page, their borders placed as '" +
              std::string(ImagePlacementName(settings.imagePlacement)) + "'";
  if (!settings.noTrapMask.empty())
    meaning += (meaning.empty() ? "" : ", and ") + ("the pixels of " + settings.noTrapMask);
  return meaning.empty() ? "none" : meaning;
}

class PageTrapper {
 public:
  PageTrapper(const AutoJob& job, const TrapSettings& settings, const JobOptions& options, int32_t pageCount)
      : job_(job),
        settings_(settings),
        options_(options),
        pageCount_(pageCount),
        inkOptions_(ParseInkOptions(settings.inks)) {}

  TrappedPage Trap(host::SeparatedImage page, int32_t number) {
    const Clock::time_point start = Clock::now();
    const std::string name = job_.input.Name().string();
    const std::string origin = pageCount_ > 1 ? name + ": page " + std::to_string(number) : name;
    TrappedPage trapped;
    PageReport& report = trapped.report;
    report.number = number;
    report.width = page.width;
    report.height = page.height;
    report.resolution = PixelsPerInch(page);
    const PageWidths widths = ResolveWidths(settings_, page, origin);
    report.trapWidth = ReportWidth(widths.trapRequested, widths.trap, report.resolution);
    report.secondWidth = ReportWidth(widths.secondRequested, widths.second, report.resolution);
    if (widths.fellBack)
      report.notes.push_back("the page gives no resolution, so the trap width is " +
                             FormatLength(kUnresolvedTrapWidth));

    const DensityMeter meter(page.iccProfile);
    const PageInks inks = DescribePageInks(page, inkOptions_, meter);
    report.notes.insert(report.notes.end(), inks.notes.begin(), inks.notes.end());
    report.skippedRules = inks.skipped;
    const int32_t trapPixels = static_cast<int32_t>(std::trunc(widths.trap.pixels));
    const int32_t reach = std::max({trapPixels, static_cast<int32_t>(std::trunc(widths.second.pixels)), 1});
    const TrapPlan plan = PlanTraps(page, inks, meter, ContactReach(widths.trap.pixels), settings_.spotRules,
                                    settings_.extraRules);
    report.skippedRules.insert(report.skippedRules.end(), plan.skippedRules.begin(), plan.skippedRules.end());
    report.pairs = plan.pairs;
    ThrowIfInterrupted();
    PageMask restore = NoTrapAreas(page, reach, report.noTrap);
    trapped.look.preview = PreviewOptionsOf(inks);
    trapped.look.noTrap = {report.noTrap.pixels, NoTrapMeaning(settings_)};

    const std::string label =
        pageCount_ > 1 ? "trapping page " + std::to_string(number) + "/" + std::to_string(pageCount_)
                       : "trapping";
    HostSession session(job_.input.Name(), std::move(page), options_.quiet, !options_.progressBar, label);
    if (settings_.bounds) session.SetBounds(*settings_.bounds);
    TrapParams params = MakeTrapParams(settings_, widths);
    ApplyTrapPlan(plan, params);
    session.MapChannelsToThemselves(params);
    report.rules = DescribeRules(params, session.Image());
    ThrowIfInterrupted();

    // The library truncates widths; below one pixel it would still lay process traps.
    if (trapPixels < 1) {
      report.outcome = "not trapped: the trap width is 0 px";
      report.rules.clear();
      report.pairs.clear();
    } else {
      int32_t result = AutoTrap(&session.Context(), &params);
      if (result == 0) {
        trapped.after = session.Result();
        result = LaySecondSpreads(session, params, plan.secondSpreads, trapped.after);
      }
      if (result == 2) throw CliError(kExitOutOfMemory, origin + ": not enough memory to trap the image");
      if (result == 3) ThrowIfInterrupted();
      report.outcome = result == 0
                           ? "trapped"
                           : "nothing to trap: the trap rules select nothing (black paired with black or "
                             "with the process inks, process with process, or every spot ink one way "
                             "into every other)";
      nothingToTrap_ += result == 1;
      if (result == 1) {
        report.rules.clear();
        report.pairs.clear();
      }
    }
    ThrowIfInterrupted();
    if (trapped.after.planes.empty()) trapped.after = session.Result();
    trapped.before = session.TakeImage();
    report.noTrap.restoredPixels = RestoreUntrapped(trapped.before, trapped.after, restore);
    trapped.look.noTrapAreas = std::move(restore);
    DescribeInks(inks, report);
    CountChanges(trapped.before, trapped.after, report);
    report.seconds = SecondsSince(start);
    for (const SkippedRule& rule : report.skippedRules) {
      auto& [pages, reason] = skippedOnPages_[rule.rule];
      if (pages++ == 0) reason = rule.reason;
    }
    return trapped;
  }

  // A rule that names an ink no page has is a mistake, not a difference between pages.
  void CheckRulesApplied() const {
    for (const auto& [rule, skipped] : skippedOnPages_)
      if (skipped.first == pageCount_)
        ThrowUsageError(pageCount_ > 1
                            ? job_.input.Name().string() + ": no page has the inks of the rule \"" + rule +
                                  "\" (page 1: " + skipped.second + ")"
                            : skipped.second);
  }

  bool NothingTrapped() const { return nothingToTrap_ == pageCount_; }

 private:
  // The pixels whose untrapped values go back after the call: the photographs found, placed as the
  // settings say, and the user's mask.
  PageMask NoTrapAreas(const host::SeparatedImage& page, int32_t reach, NoTrapReport& report) {
    const size_t pixels = static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
    report.detection = settings_.imageDetection;
    report.placement = ImagePlacementName(settings_.imagePlacement);
    PageMask restore(pixels, 0);
    if (settings_.imageDetection) {
      const PageMask images = DetectImageAreas(page);
      report.imagePixels = std::count(images.begin(), images.end(), 1);
      restore = PlaceImageBorders(images, page.width, page.height, settings_.imagePlacement, reach);
    }
    if (!settings_.noTrapMask.empty()) {
      const PageMask mask = ReadNoTrapMask(settings_.noTrapMask, page.width, page.height, ImageByteLimit());
      report.maskPixels = std::count(mask.begin(), mask.end(), 1);
      for (size_t i = 0; i < pixels; ++i)
        restore[i] |= mask[i];
    }
    report.pixels = std::count(restore.begin(), restore.end(), 1);
    return restore;
  }

  const AutoJob& job_;
  const TrapSettings& settings_;
  const JobOptions& options_;
  int32_t pageCount_;
  std::vector<InkOption> inkOptions_;
  int32_t nothingToTrap_ = 0;
  // Per rule, the pages that left it out and why the first did.
  std::map<std::string, std::pair<int32_t, std::string>> skippedOnPages_;
};

void TrapDocument(const AutoJob& job, const TrapSettings& settings, const JobOptions& options,
                  FileReport& report) {
  OutputSet set(options.runInputs);
  ReserveOutputs(set, job.outputs);
  const std::unique_ptr<PageSource> pages = OpenPages(job.input, options.render, ImageByteLimit());
  const int32_t pageCount = pages->PageCount();
  PageTrapper trapper(job, settings, options, pageCount);
  std::unique_ptr<DocumentOutputs> outputs;
  for (int32_t index = 0; index < pageCount; ++index) {
    ThrowIfInterrupted();
    host::SeparatedImage page = pages->ReadPage(index);
    if (!outputs) {
      const uint64_t pageBytes =
          static_cast<uint64_t>(page.width) * static_cast<uint64_t>(page.height) * page.planes.size();
      outputs = std::make_unique<DocumentOutputs>(set, job.outputs, pageCount, pageBytes * pageCount);
    }
    const int32_t number = pages->PageNumber(index);
    TrappedPage trapped = trapper.Trap(std::move(page), number);
    const std::filesystem::path legend =
        outputs->AddPage(number, pages->PlatePageName(index), trapped.before, trapped.after, &trapped.look);
    trapped.report.trapMapLegend = legend.string();
    if (!options.quiet && options.say) options.say(PageSummary(report, trapped.report));
    report.pages.push_back(std::move(trapped.report));
  }
  trapper.CheckRulesApplied();
  if (trapper.NothingTrapped())
    throw CliError(kExitNothingToDo, report.input + ": nothing to trap on any page; nothing was written");
  outputs->Finish();
  ThrowIfInterrupted();
  set.CommitAll();
  report.outputs = outputs->Files();
}

}  // namespace

FileReport RunAutoJob(const AutoJob& job, const TrapSettings& settings, const JobOptions& options) {
  const Clock::time_point start = Clock::now();
  FileReport report;
  report.input = job.input.Name().string();
  const auto fail = [&](int code, const std::string& message) {
    report.exitCode = code;
    report.error = message;
    report.outputs.clear();
  };
  try {
    try {
      TrapDocument(job, settings, options, report);
    } catch (...) {
      // Ghostscript and other stages fail in their own words when a stop signal reached them too.
      ThrowIfInterrupted();
      throw;
    }
  } catch (const CliError& error) {
    fail(error.code(), error.what());
  } catch (const host::ImageIoError& error) {
    fail(kExitFileError, error.what());
  } catch (const std::bad_alloc&) {
    fail(kExitOutOfMemory, report.input + ": out of memory");
  } catch (const std::exception& error) {
    fail(kExitFileError, report.input + ": " + error.what());
  }
  report.seconds = SecondsSince(start);
  return report;
}

}  // namespace inktrap::cli
