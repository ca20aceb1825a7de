/*
 * Plans the trapping of one page and carries it out. PlanPage turns the settings into call
 * parameters, an area, a mask, second spreads and a partly filled report, without changing the
 * page. TrapPage copies the page, lets the bands and then the second spreads write to the copy,
 * puts untrapped values back under the mask and counts the changes last, so that the counts
 * describe the final pixels. The plan must come from the page the host lends, since its mask and
 * channel numbers refer to that page.
 */
#include "page_trap.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host_session.h"
#include "image_area_detector.h"
#include "ink_densities.h"
#include "no_trap_areas.h"
#include "page_bands.h"
#include "page_inks.h"
#include "second_spreads.h"
#include "trap_plan.h"

namespace inktrap::cli {

namespace {

std::string RuleInk(const host::SeparatedImage& page, int32_t code) {
  // The group codes must be handled before the cast, as any other code is used as a channel index.
  if (code == kProcessGroup) return "process";
  if (code == kAllSpots) return "spots";
  return InkName(page, static_cast<size_t>(code));
}

std::string DescribeRule(const host::SeparatedImage& page, const InkRule& rule) {
  static constexpr const char* kOperators[] = {"?", ">", "<", "<>"};
  // Modes 1 to 3 index the table directly: mode 2 from the process group to all spots reads
  // "process<spots". Any other mode shows "?" and does not read past the table.
  const char* op = rule.mode >= 1 && rule.mode <= 3 ? kOperators[rule.mode] : kOperators[0];
  return RuleInk(page, rule.first) + op + RuleInk(page, rule.second);
}

std::vector<std::string> DescribeRules(const TrapParams& params, const host::SeparatedImage& page) {
  std::vector<std::string> rules;
  if (params.autoProcessTrapOn != 0)
    rules.push_back("process inks into each other where they differ by " +
                    std::to_string(params.autoLevelPercent) + "% or more");
  // Only the first trapRuleCount entries are in use; the same holds for extraRules and its count
  // below.
  for (int32_t i = 0; i < params.trapRuleCount; ++i)
    rules.push_back(DescribeRule(page, params.trapRules[i]));
  if (params.inkCount > 1) rules.push_back("any other two spot inks: the lower channel into the higher");
  for (int32_t i = 0; i < params.extraRuleCount; ++i)
    rules.push_back(DescribeRule(page, params.extraRules[i]) + " (unless a rule pairs the ink with process)");
  return rules;
}

WidthReport ReportWidth(const Length& requested, const PixelWidth& width, std::optional<double> ppi) {
  // The points are worked out from the pixels used, not from exactPixels, so they can differ from
  // the width requested.
  return {FormatLength(requested), width.pixels, width.exactPixels, ToPoints(width.pixels, ppi)};
}

void DescribeInks(const PageInks& inks, PageReport& report) {
  // One line per channel, so that a report line and its ink share an index.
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

// Builds the union of the placed photograph areas and the user's mask, one byte per pixel with 1
// for a pixel to restore. Either part may be absent; with neither, the mask is all 0 and nothing
// is put back.
PageMask NoTrapAreas(const host::SeparatedImage& page, const TrapSettings& settings, const PlanInputs& inputs,
                     int32_t reach, NoTrapReport& report) {
  // Widened before multiplying: 50000 × 50000 is 2.5 billion pixels, more than an int32_t holds.
  const size_t pixels = static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
  report.detection = settings.imageDetection;
  report.placement = ImagePlacementName(settings.imagePlacement);
  PageMask restore(pixels, 0);
  if (settings.imageDetection) {
    const PageMask images = DetectImageAreas(page);
    // Counted before the borders are placed, so this is the area detected, not the area restored.
    report.imagePixels = std::count(images.begin(), images.end(), 1);
    restore = PlaceImageBorders(images, page.width, page.height, settings.imagePlacement, reach);
  }
  if (inputs.readNoTrapMask) {
    const PageMask mask = inputs.readNoTrapMask(page.width, page.height);
    report.maskPixels = std::count(mask.begin(), mask.end(), 1);
    // Reads one mask entry per page pixel, so the callback must return a mask of the full page
    // size.
    for (size_t i = 0; i < pixels; ++i)
      restore[i] |= mask[i];
  }
  // Counted on the union, so an overlap counts once: 100 placed pixels and 50 masked ones that
  // share 20 give 130.
  report.pixels = std::count(restore.begin(), restore.end(), 1);
  return restore;
}

bool Cancelled(PageHost& host) {
  return host.Progress().IsCancelled();
}

}  // namespace

PagePlan PlanPage(const host::SeparatedImage& page, const TrapSettings& settings, const PlanInputs& inputs,
                  const std::string& origin) {
  PagePlan plan;
  plan.area = {0, 0, page.width, page.height};
  if (settings.bounds) {
    // Checked before the bounds become the area, since the bands later take their rows from it.
    CheckBounds(*settings.bounds, page.width, page.height);
    plan.area = *settings.bounds;
  }
  PageReport& report = plan.report;
  report.width = page.width;
  report.height = page.height;
  report.resolution = PixelsPerInch(page);
  const PageWidths widths = ResolveWidths(settings, page, origin);
  report.trapWidth = ReportWidth(widths.trapRequested, widths.trap, report.resolution);
  report.secondWidth = ReportWidth(widths.secondRequested, widths.second, report.resolution);
  if (widths.fellBack)
    report.notes.push_back("the page gives no resolution, so the trap width is " +
                           FormatLength(kUnresolvedTrapWidth));

  const DensityMeter meter(page.iccProfile);
  const PageInks inks = DescribePageInks(page, inputs.inks, meter, inputs.names.inks);
  report.notes.insert(report.notes.end(), inks.notes.begin(), inks.notes.end());
  report.skippedRules = inks.skipped;
  // Whole pixels, as the library truncates widths, and at least 1: widths of 2.7 and 0.5 give 2,
  // and widths of 0.8 and 0.5 give 1.
  const int32_t reach = std::max({static_cast<int32_t>(std::trunc(widths.trap.pixels)),
                                  static_cast<int32_t>(std::trunc(widths.second.pixels)), 1});
  const TrapPlan traps = PlanTraps(page, inks, meter, ContactReach(widths.trap.pixels), settings.spotRules,
                                   settings.extraRules, inputs.names);
  // Ink options come first and trap rules after them, so a refusal just below names a bad ink
  // option before a bad rule.
  report.skippedRules.insert(report.skippedRules.end(), traps.skippedRules.begin(), traps.skippedRules.end());
  if (inputs.refuseSkippedRules && !report.skippedRules.empty())
    ThrowUsageError(report.skippedRules.front().reason);
  report.pairs = traps.pairs;
  // Runs after the refusal above, so a page that is turned down costs no image detection and no
  // reading of the mask.
  plan.noTrapAreas = NoTrapAreas(page, settings, inputs, reach, report.noTrap);
  plan.preview = PreviewOptionsOf(inks);
  DescribeInks(inks, report);

  // The order counts: the settings make the block, the plan and the channel map are then applied
  // to it, and DescribeRules reads it last so that the report shows what the calls will get.
  plan.params = MakeTrapParams(settings, widths);
  ApplyTrapPlan(traps, plan.params);
  MapIntoDestination(plan.params, static_cast<int32_t>(page.planes.size()));
  plan.secondSpreads = traps.secondSpreads;
  report.rules = DescribeRules(plan.params, page);
  return plan;
}

TrappedPage TrapPage(const PagePlan& plan, PageHost& host) {
  TrappedPage trapped;
  trapped.report = plan.report;
  PageReport& report = trapped.report;
  // Asked before the page is copied, so a job already cancelled does not pay for the copy.
  if (Cancelled(host)) {
    trapped.result = 3;
    return trapped;
  }
  const host::SeparatedImage& page = host.Image();
  // What the calls leave alone, outside the area and in channels no rule traps, stays as it came.
  trapped.after = page;
  // The library truncates widths; below one pixel it would still lay process traps.
  if (std::trunc(plan.params.autoTrapWidth) < 1) {
    // The result stays 0 and control still reaches the restoring and counting below, which then
    // work on an unaltered copy.
    report.outcome = "not trapped: the trap width is 0 px";
    report.rules.clear();
    report.pairs.clear();
  } else {
    const auto start = std::chrono::steady_clock::now();
    report.bands = BandCount(plan.area.top, plan.area.bottom, plan.params);
    trapped.result = TrapInBands(PlanesOf(page, trapped.after), plan.area, plan.params, report.bands,
                                 host.Threads(), host.Progress(), host.Converter());
    // The second spreads go onto planes the first pass has finished, so they run only after a full
    // success. Their result replaces the 0, and a failure there ends the page like one in the
    // bands.
    if (trapped.result == 0)
      trapped.result =
          LaySecondSpreads(host, plan.params, plan.area, report.bands, plan.secondSpreads, trapped.after);
    // Covers the bands and the second spreads, but not the restoring and counting.
    report.trapSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 2 a refused buffer, 3 cancelled, 4 a read or write the host refused: the page is not the trap asked
    // for.
    if (trapped.result >= 2) return trapped;
    report.outcome = trapped.result == 0
                         ? "trapped"
                         : "nothing to trap: the trap rules select nothing (black paired with black or "
                           "with the process inks, process with process, or every spot ink one way "
                           "into every other)";
    // No rule took effect, so the planned rules and pairs are dropped from the report.
    if (trapped.result == 1) {
      report.rules.clear();
      report.pairs.clear();
    }
  }
  // Catches a cancellation that arrived after the last call returned; without it such a page would
  // be reported as done.
  if (Cancelled(host)) {
    trapped.result = 3;
    return trapped;
  }
  // Must follow the last call that writes to the copy, or a later spread could trap the kept areas
  // again, and must precede CountChanges, or restored pixels would count as changed.
  report.noTrap.restoredPixels = RestoreUntrapped(page, trapped.after, plan.noTrapAreas);
  CountChanges(page, trapped.after, report);
  return trapped;
}

}  // namespace inktrap::cli
