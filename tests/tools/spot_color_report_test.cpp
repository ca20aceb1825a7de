/*
 * Runs ParseSpotEquivalents over captured text output and compares the whole map from ink name to
 * process colour. Each table entry pairs one output text with the map it must give, so an extra, a
 * missing or an altered ink fails the case.
 */
#include "render/spot_color_report.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace inktrap::render {
namespace {

using Equivalents = std::map<std::string, host::CmykEquivalent>;

// The printed amount for full ink: amounts run from 0 to 32760 and are divided by it, so 8190
// gives 0.25, while 32761 is out of range and drops its report.
constexpr double kFull = 32760;

struct ReportCase {
  const char* what;
  std::string output;
  Equivalents expected;
};

TEST(SpotColorReport, ParsesReportsAmongOtherOutput) {
  // A report must fill a line of its own, so a name broken over two lines or text in front of the
  // report spoils it. The name runs to the last quote that still leaves a complete report behind
  // it.
  const ReportCase cases[] = {
      {"one report",
       "%%SeparationColor: \"PANTONE 185 C\" 100% ink = 0 29811 24897 1966 CMYK\n",
       {{"PANTONE 185 C", {0, 29811 / kFull, 24897 / kFull, 1966 / kFull}}}},
      {"the last line without its line break",
       "%%SeparationColor: \"Gold\" 100% ink = 0 8190 32760 0 CMYK",
       {{"Gold", {0, 0.25, 1, 0}}}},
      {"quotes in the name, printed as they are",
       "%%SeparationColor: \"Say \"Hi\"\" 100% ink = 16380 0 0 0 CMYK\n",
       {{"Say \"Hi\"", {0.5, 0, 0, 0}}}},
      {"a name that looks like the rest of a report",
       "%%SeparationColor: \"A\" 100% ink = B\" 100% ink = 0 0 0 0 CMYK\n",
       {{"A\" 100% ink = B", {0, 0, 0, 0}}}},
      {"the same ink on a later page keeps its first colour",
       "%%SeparationColor: \"A\" 100% ink = 16380 0 0 0 CMYK\n"
       "%%SeparationColor: \"B\" 100% ink = 0 16380 0 0 CMYK\n"
       "%%SeparationColor: \"A\" 100% ink = 32760 0 0 0 CMYK\n",
       {{"A", {0.5, 0, 0, 0}}, {"B", {0, 0.5, 0, 0}}}},
      {"odd lines are skipped without taking the next report with them",
       "Error: /undefined in nosuchop\n"
       "%%SeparationColor: \"Three\" 100% ink = 1 2 3 CMYK\n"
       "%%SeparationColor: \"Negative\" 100% ink = -1 0 0 0 CMYK\n"
       "%%SeparationColor: \"Over\" 100% ink = 32761 0 0 0 CMYK\n"
       "%%SeparationColor: \"Trailing\" 100% ink = 0 0 0 0 CMYKX\n"
       "%%SeparationColor: \"Spaces\" 100% ink =  0 0 0 0 CMYK\n"
       "%%SeparationColor: \"Unclosed 100% ink = 0 0 0 0\n"
       "%%SeparationColor: \"Two\nLines\" 100% ink = 0 0 0 32760 CMYK\n"
       "say %%SeparationColor: \"Inside\" 100% ink = 0 0 0 0 CMYK\n"
       "%%SeparationColor: \"Good\" 100% ink = 0 0 16380 0 CMYK\n"
       "%%SeparationColor: \"Cut",
       {{"Good", {0, 0, 0.5, 0}}}},
      {"nothing reported", "GPL Ghostscript 10.00.0: Unrecoverable error, exit code 1\n", {}},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseSpotEquivalents(c.output), c.expected);
  }
}

}  // namespace
}  // namespace inktrap::render
