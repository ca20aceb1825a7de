// What a proof found, per file and page: the table printed on standard output, the line a person reads
// on stderr and the JSON record that --report writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_proof.h"

namespace inktrap::proof {

struct ProofPageReport {
  // In the document, from 1.
  int32_t number = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::optional<double> resolution;
  std::vector<std::string> inks;
  // The shift as asked for ("0.1mm"), in whole pixels, and the exact conversion of a physical one.
  std::string shiftRequested;
  int32_t shiftPixels = 0;
  std::optional<double> shiftExactPixels;
  // Colours through the page's CMYK profile rather than the ink model.
  bool profileColours = false;
  PageProof proof;
  double seconds = 0;
};

struct ProofFileReport {
  std::string page;
  // Empty without --trapped.
  std::string trapped;
  std::vector<ProofPageReport> pages;
  std::vector<std::string> outputs;
  double seconds = 0;
};

// "Cyan+Magenta"; "+2,-2".
std::string PlatesName(const ProofPageReport& page, const ProofCase& proofCase);
std::string ShiftName(const Shift& shift);

// The counts per megapixel of every case, one row each, for standard output.
std::string CaseTable(const ProofFileReport& file, const ProofPageReport& page);

// "FILE: page N: W x H at R dpi, K inks, shift 0.1mm = 2 px (rounded from 2.362), 80 cases: white gaps
// per MP mean 1.2, worst 3.4 (Black +2,+0); trapped: ...; 1.9 s": one line per page for stderr.
std::string PageSummary(const ProofFileReport& file, const ProofPageReport& page);

nlohmann::json ReportJson(const ProofFileReport& file);

}  // namespace inktrap::proof
