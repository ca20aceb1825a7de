/*
 * Turns the counts of a proof into a text table, a one-line summary and a JSON record. All three
 * divide raw defect counts by the page's area, so that pages of different sizes can be compared.
 * The lists of cases, of page counts and of trapped counts run in parallel: one index stands for
 * the same case in each. An empty trapped list means that there is no trapped result, and its part
 * is then left out.
 */
#include "proof_report.h"

#include <cstdio>

namespace inktrap::proof {

namespace {

// Converts before multiplying, so that a large page does not overflow 32 bits: 2000 x 3000 pixels
// give 6.
double Megapixels(const ProofPageReport& page) {
  return static_cast<double>(page.width) * static_cast<double>(page.height) / 1e6;
}

// The page must have a nonzero area, since it is the divisor here.
double PerMegapixel(int64_t count, const ProofPageReport& page) {
  return static_cast<double>(count) / Megapixels(page);
}

// The format must take exactly one double. Text beyond 63 characters is cut off, not written past
// the buffer.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Each pair names its inks through indices into the page's ink list, and carries raw counts only;
// the totals are given both raw and per megapixel.
nlohmann::json CountsJson(const ProofCounts& counts, const ProofPageReport& page) {
  nlohmann::json pairs = nlohmann::json::array();
  for (const PairCounts& pair : counts.pairs)
    pairs.push_back(
        {{"inks", {page.inks[static_cast<size_t>(pair.first)], page.inks[static_cast<size_t>(pair.second)]}},
         {"whiteGaps", pair.counts.whiteGaps},
         {"lightGaps", pair.counts.lightGaps},
         {"halo", pair.counts.halo}});
  return {{"whiteGaps", counts.total.whiteGaps},
          {"lightGaps", counts.total.lightGaps},
          {"halo", counts.total.halo},
          {"whiteGapsPerMP", PerMegapixel(counts.total.whiteGaps, page)},
          {"lightGapsPerMP", PerMegapixel(counts.total.lightGaps, page)},
          {"haloPerMP", PerMegapixel(counts.total.halo, page)},
          {"pairs", pairs}};
}

// Keeps the key in the record with a null value when there is nothing to report, so that readers
// find the same keys for each page.
template <typename Optional>
nlohmann::json OrNull(const Optional& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The mean and the worst of one count over the cases, and the worst case.
struct Spread {
  double mean = 0;
  int64_t worst = 0;
  size_t worstCase = 0;
};

// The member pointer picks which of the counts is summarised. Counts of 2, 5 and 5 give a mean of
// 4, a worst of 5 and worst case 1, because only a strictly greater value replaces the worst and
// so the first of equals stays.
Spread SpreadOf(const std::vector<ProofCounts>& cases, int64_t DefectCounts::*count) {
  Spread spread;
  for (size_t i = 0; i < cases.size(); ++i) {
    const int64_t value = cases[i].total.*count;
    spread.mean += static_cast<double>(value);
    if (value > spread.worst) {
      spread.worst = value;
      spread.worstCase = i;
    }
  }
  // Without cases the mean stays 0 instead of becoming 0 / 0.
  if (!cases.empty()) spread.mean /= static_cast<double>(cases.size());
  return spread;
}

// Takes either the page's or the trapped counts. Both must follow the order of the page's cases,
// because the worst case is looked up there by its index.
std::string SpreadText(const std::vector<ProofCounts>& cases, const ProofPageReport& page) {
  const Spread white = SpreadOf(cases, &DefectCounts::whiteGaps);
  const Spread light = SpreadOf(cases, &DefectCounts::lightGaps);
  const Spread halo = SpreadOf(cases, &DefectCounts::halo);
  // When every count is zero, worstCase is still 0 without meaning the first case, so no case is
  // named.
  const auto worst = [&](const Spread& spread) {
    return spread.worst == 0 ? std::string()
                             : " (" + PlatesName(page, page.proof.cases[spread.worstCase]) + " " +
                                   ShiftName(page.proof.cases[spread.worstCase].shift) + ")";
  };
  // Spreads hold raw counts and are scaled only here: a mean of 3 on a page of 1.5 megapixels
  // prints as 2.00.
  const auto perMp = [&](double count) { return Format("%.2f", count / Megapixels(page)); };
  return "white gaps per MP mean " + perMp(white.mean) + ", worst " +
         perMp(static_cast<double>(white.worst)) + worst(white) + "; light gaps mean " + perMp(light.mean) +
         ", worst " + perMp(static_cast<double>(light.worst)) + worst(light) + "; halo mean " +
         perMp(halo.mean);
}

}  // namespace

// Plates are indices into the page's inks and are joined in the order the case lists them; a case
// without plates gives an empty name.
std::string PlatesName(const ProofPageReport& page, const ProofCase& proofCase) {
  std::string name;
  for (int32_t plate : proofCase.plates)
    name += (name.empty() ? "" : "+") + page.inks[static_cast<size_t>(plate)];
  return name;
}

// The plus flag prints a sign even for zero, as in "+2,+0". Two 32-bit numbers need at most 24
// characters with the comma and the terminator, so the buffer holds them.
std::string ShiftName(const Shift& shift) {
  char text[32];
  std::snprintf(text, sizeof text, "%+d,%+d", shift.dx, shift.dy);
  return text;
}

std::string CaseTable(const ProofFileReport& file, const ProofPageReport& page) {
  // Decides both the heading and the row layout, so that the two agree on whether the trapped
  // columns are there.
  const bool trapped = !page.proof.trapped.empty();
  std::string table = file.page + ": page " + std::to_string(page.number) + ", per megapixel (" +
                      Format("%.2f", Megapixels(page)) + " MP), shift " + std::to_string(page.shiftPixels) +
                      " px\n";
  table += trapped ? "shift        white    light     halo   trapped white    light     halo  plates\n"
                   : "shift        white    light     halo  plates\n";
  for (size_t i = 0; i < page.proof.cases.size(); ++i) {
    const ProofCase& proofCase = page.proof.cases[i];
    // Every number is padded to at least nine characters, which keeps the columns straight from
    // row to row.
    const auto columns = [&](const ProofCounts& counts) {
      return Format("%9.2f", PerMegapixel(counts.total.whiteGaps, page)) +
             Format("%9.2f", PerMegapixel(counts.total.lightGaps, page)) +
             Format("%9.2f", PerMegapixel(counts.total.halo, page));
    };
    char shift[32];
    // Left-aligned and padded to eight characters, so that a short shift such as "+2,+0" does not
    // move the numbers after it.
    std::snprintf(shift, sizeof shift, "%-8s", ShiftName(proofCase.shift).c_str());
    table += shift + columns(page.proof.page[i]);
    if (trapped) table += "        " + columns(page.proof.trapped[i]);
    table += "  " + PlatesName(page, proofCase) + "\n";
  }
  return table;
}

std::string PageSummary(const ProofFileReport& file, const ProofPageReport& page) {
  std::string line = file.page + ": page " + std::to_string(page.number) + ": " + std::to_string(page.width) +
                     " x " + std::to_string(page.height);
  // The %g format drops trailing zeros, so a resolution of 300 prints as "300".
  if (page.resolution) line += " at " + Format("%g", *page.resolution) + " dpi";
  line += ", " + std::to_string(page.inks.size()) + " inks, shift " + page.shiftRequested;
  // Only a shift converted from a physical length has an exact value; otherwise the requested text
  // stands alone.
  if (page.shiftExactPixels)
    line += " = " + std::to_string(page.shiftPixels) + " px (rounded from " +
            Format("%.3f", *page.shiftExactPixels) + ")";
  line += ", " + std::to_string(page.proof.cases.size()) + " cases: " + SpreadText(page.proof.page, page);
  if (!page.proof.trapped.empty())
    line += "; trapped (" + std::to_string(page.proof.changedByTrapping) +
            " pixels changed): " + SpreadText(page.proof.trapped, page);
  return line + "; " + Format("%.2f", page.seconds) + " s";
}

// Nests cases within pages within the file, building each inner array before the record that holds
// it.
nlohmann::json ReportJson(const ProofFileReport& file) {
  nlohmann::json pages = nlohmann::json::array();
  for (const ProofPageReport& page : file.pages) {
    nlohmann::json cases = nlohmann::json::array();
    for (size_t i = 0; i < page.proof.cases.size(); ++i) {
      const ProofCase& proofCase = page.proof.cases[i];
      nlohmann::json plates = nlohmann::json::array();
      for (int32_t plate : proofCase.plates)
        plates.push_back(page.inks[static_cast<size_t>(plate)]);
      nlohmann::json entry{{"plates", plates},
                           {"shift", {proofCase.shift.dx, proofCase.shift.dy}},
                           {"page", CountsJson(page.proof.page[i], page)}};
      // The key is absent, not null, when there are no trapped counts, and the same holds for
      // changedByTrapping below. At file level, "trapped" is always present and null when the name
      // is empty.
      if (!page.proof.trapped.empty()) entry["trapped"] = CountsJson(page.proof.trapped[i], page);
      cases.push_back(entry);
    }
    nlohmann::json record{{"page", page.number},
                          {"width", page.width},
                          {"height", page.height},
                          {"megapixels", Megapixels(page)},
                          {"resolution", OrNull(page.resolution)},
                          {"inks", page.inks},
                          {"colours", page.profileColours ? "ICC profile" : "ink model"},
                          {"shift",
                           {{"requested", page.shiftRequested},
                            {"pixels", page.shiftPixels},
                            {"exactPixels", OrNull(page.shiftExactPixels)}}},
                          {"haloReach", page.proof.haloReach},
                          {"haloContrast", kHaloContrast / 2.0},
                          {"worstCase", page.proof.worst},
                          {"cases", cases},
                          {"seconds", page.seconds}};
    if (!page.proof.trapped.empty()) record["changedByTrapping"] = page.proof.changedByTrapping;
    pages.push_back(record);
  }
  return {{"page", file.page},
          {"trapped", file.trapped.empty() ? nlohmann::json(nullptr) : nlohmann::json(file.trapped)},
          {"outputs", file.outputs},
          {"pages", pages},
          {"seconds", file.seconds}};
}

}  // namespace inktrap::proof
