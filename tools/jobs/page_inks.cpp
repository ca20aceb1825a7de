/*
 * Gives each plane of a page its type, density and preview colour, with the source of each answer
 * in words. DescribePageInks first gathers the options into one record per channel, then walks the
 * planes: the first four get process densities, and the others go to DescribeSpot, where an option
 * wins over the name or the file's equivalent, and a default comes last. PreviewOptionsOf reads
 * the finished list by position, so the inks must stay in channel order.
 */
#include "page_inks.h"

#include <cctype>
#include <cstdio>

#include "ink_rules.h"
#include "trap_report.h"

namespace inktrap::cli {

namespace {

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  // The cast matters for bytes above 127, as in UTF-8 names: where char is signed they are
  // negative, and std::tolower is undefined for such values.
  for (char& c : lowered)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

bool IsWordCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Whether a word of `name` (split at anything but letters and digits) starts with `prefix`, or is
// `prefix` when `whole`.
bool HasWord(const std::string& name, std::string_view prefix, bool whole) {
  // A hit inside a word does not end the search. In "soldier die" the "die" at 3 follows a letter
  // and is passed over, and the one at 8 follows a space and counts. The comparison is by exact
  // case, so callers pass a lowered name.
  for (size_t at = name.find(prefix); at != std::string::npos; at = name.find(prefix, at + 1)) {
    const size_t end = at + prefix.size();
    if ((at == 0 || !IsWordCharacter(name[at - 1])) &&
        (!whole || end == name.size() || !IsWordCharacter(name[end])))
      return true;
  }
  return false;
}

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// What the options say about one ink, later options winning.
struct InkAnswers {
  // Unset means that no option spoke, which leaves the choice to the name. An explicit normal is a
  // set value, so it overrides a name such as "Gold".
  std::optional<InkType> type;
  std::optional<InkColour> colour;
};

void DescribeSpot(const host::SeparatedImage& page, const InkAnswers& answers, const DensityMeter& meter,
                  PageInk& ink, std::vector<std::string>& notes) {
  const auto channel = static_cast<size_t>(ink.channel);
  // The list of equivalents may be shorter than the planes; a channel past its end counts as
  // having none.
  const std::optional<host::CmykEquivalent> fileEquivalent =
      channel < page.inkEquivalents.size() ? page.inkEquivalents[channel] : std::nullopt;
  if (answers.type) {
    ink.type = *answers.type;
    ink.typeSource = "--ink";
  } else if (const std::optional<InkType> named = InkTypeOfName(ink.name)) {
    ink.type = *named;
    ink.typeSource = "its name";
    notes.push_back(ink.name + " is " + std::string(InkTypeName(ink.type)) + " by its name (--ink '" +
                    ink.name + "=normal' traps it by its density)");
  } else {
    // The type itself stays at PageInk's initial kNormal.
    ink.typeSource = "default";
  }

  // A CMYK option settles both density and preview, so the function returns before the file's
  // equivalent is used or a missing colour is noted.
  if (answers.colour && answers.colour->kind == InkColour::Kind::kCmyk) {
    const auto& v = answers.colour->values;
    const host::CmykEquivalent cmyk{v[0], v[1], v[2], v[3]};
    ink.density = meter.OfCmyk(cmyk);
    ink.densitySource = "--ink cmyk";
    ink.previewColour = host::ProcessColour(page, cmyk);
    return;
  }
  if (answers.colour && answers.colour->kind == InkColour::Kind::kLab) {
    const auto& v = answers.colour->values;
    // Only the lightness enters the density; a and b affect nothing but the preview.
    ink.density = DensityOfLuminance(LuminanceOfLightness(v[0]));
    ink.densitySource = "--ink lab";
    ink.previewColour = host::LabColour(v[0], v[1], v[2]);
    return;
  }
  // A density option says nothing about colour, so control goes on and the preview can still come
  // from the file's equivalent.
  if (answers.colour) {
    ink.density = answers.colour->values[0];
    ink.densitySource = "--ink nd";
  } else if (fileEquivalent) {
    ink.density = meter.OfCmyk(*fileEquivalent);
    ink.densitySource = "file's CMYK equivalent";
  } else {
    ink.density = kAssumedSpotDensity;
    ink.densitySource = "assumed: no equivalent";
  }
  if (fileEquivalent) ink.previewColour = host::ProcessColour(page, *fileEquivalent);
  if (ink.previewColour) return;
  // An ink that takes no part in trapping needs no density.
  const bool traps = ink.type == InkType::kNormal || ink.type == InkType::kOpaque;
  // Must use the same palette index as PreviewOptionsOf, or the note would name another colour
  // than the one shown.
  const std::string palette = host::SpotPaletteColour(channel - 4).name;
  notes.push_back(
      ink.name + " has no colour equivalent" +
      (answers.colour || !traps ? std::string() : ", so its density is taken as " + Fixed(ink.density)) +
      ", and previews show it in the fixed palette's " + palette + " (--ink '" + ink.name +
      "=cmyk:C,M,Y,K' or '=lab:L,a,b' gives its colour)");
}

}  // namespace

std::optional<InkType> InkTypeOfName(std::string_view name) {
  const std::string lowered = Lowered(name);
  // Tested before "white", so "white varnish" is transparent and not opaque.
  if (lowered.find("varnish") != std::string::npos || HasWord(lowered, "die", false) ||
      HasWord(lowered, "cut", false))
    return InkType::kTransparent;
  if (lowered.find("white") != std::string::npos)
    return lowered.find("under") != std::string::npos ? InkType::kOpaqueIgnore : InkType::kOpaque;
  // Whole words only: "gold 871" matches, "golden yellow" does not.
  if (HasWord(lowered, "metallic", true) || HasWord(lowered, "silver", true) ||
      HasWord(lowered, "gold", true))
    return InkType::kOpaque;
  return std::nullopt;
}

PageInks DescribePageInks(const host::SeparatedImage& page, const std::vector<InkOption>& options,
                          const DensityMeter& meter, const std::string& origin) {
  PageInks described;
  std::vector<InkAnswers> answers(page.planes.size());
  for (const InkOption& option : options) {
    int32_t channel = 0;
    try {
      channel = ResolveInk(option.ink, page, origin);
    } catch (const UnknownInkError& error) {
      // An unknown ink is recorded and not thrown here; PlanPage decides whether it refuses the
      // page.
      described.skipped.push_back({origin + " " + option.text, error.what()});
      continue;
    }
    if (channel < 4)
      ThrowUsageError(origin + ": \"" + option.text +
                      "\": only spot inks take --ink; the process inks' densities are standard");
    InkAnswers& answer = answers[static_cast<size_t>(channel)];
    // Each option overwrites only the parts it gives, so a type from one and a colour from another
    // both hold for the same ink.
    if (option.type) answer.type = option.type;
    if (option.colour) answer.colour = option.colour;
  }
  for (size_t channel = 0; channel < page.planes.size(); ++channel) {
    PageInk ink;
    ink.name = InkName(page, channel);
    ink.channel = static_cast<int32_t>(channel);
    if (channel < 4) {
      host::CmykEquivalent solid{};
      // One full ink and nothing else: channel 2 gives {0, 0, 1, 0}, whose density the profile
      // then supplies.
      solid[channel] = 1;
      ink.typeSource = "process ink";
      ink.density = meter.UsesProfile() ? meter.OfCmyk(solid) : kProcessDensities[channel];
      ink.densitySource = meter.UsesProfile() ? "profile" : "process table";
    } else {
      DescribeSpot(page, answers[channel], meter, ink, described.notes);
    }
    described.inks.push_back(std::move(ink));
  }
  return described;
}

host::PreviewOptions PreviewOptionsOf(const PageInks& inks) {
  host::PreviewOptions options;
  // Entry 0 belongs to channel 4. The loop adds nothing for a page of four inks or fewer.
  for (size_t channel = 4; channel < inks.inks.size(); ++channel)
    options.spotColours.push_back(
        inks.inks[channel].previewColour.value_or(host::SpotPaletteColour(channel - 4).colour));
  return options;
}

}  // namespace inktrap::cli
