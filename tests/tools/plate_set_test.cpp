/*
 * Checks the naming of plate files and their grouping into pages, without reading any pixels. The
 * PlateSetTest cases create empty files in a scratch folder and search it with FindPlateSets,
 * while the PlateGrouping cases hand GroupPlateFiles bare paths that need not exist. Together they
 * pin down how a name splits into page and ink, how pages and plates are ordered, and which input
 * is refused with an ImageIoError.
 */
#include "render/plate_set.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/image_io_error.h"
#include "scratch_folder.h"

namespace inktrap::render {
namespace {

namespace fs = std::filesystem;
using PlateSetTest = ScratchFolderTest;

// The ink must survive the trip through the file name unchanged, but the page need not: "a/b(c"
// comes back as "a%2Fb%28c". A parenthesis is escaped in the page part only, because the first one
// in the name opens the ink; "PANTONE 185 C (coated)" can therefore keep its own.
struct NameCase {
  std::string pageName;
  std::string inkName;
  std::string fileName;
  // What grouping reads back as the page: the page part is kept as written, escapes and all.
  std::string groupedPage;
};

// The ink escapes are tiffsep's own (RenderTest checks them against Ghostscript's file names).
const NameCase kNameCases[] = {
    {"p1", "Cyan", "p1(Cyan).tif", "p1"},
    {"p2", "Spot/Varnish", "p2(Spot%2FVarnish).tif", "p2"},
    {"p1", "50% Grey", "p1(50%25 Grey).tif", "p1"},
    {"p1", "C:\\Inks", "p1(C%3A%5CInks).tif", "p1"},
    {"p1", "Caf\xC3\xA9", "p1(Caf%C3%A9).tif", "p1"},
    {"p1", std::string("Nul\0Byte\x7F", 9), "p1(Nul%00Byte%7F).tif", "p1"},
    {"p1", "PANTONE 185 C (coated)", "p1(PANTONE 185 C (coated)).tif", "p1"},
    {"p1", "\"Quoted\"\tTab", "p1(\"Quoted\"\tTab).tif", "p1"},
    {"p1", "..", "p1(..).tif", "p1"},
    {"..", ".", "..(.).tif", ".."},
    {"", "Black", "(Black).tif", ""},
    {"a/b(c", "x", "a%2Fb%28c(x).tif", "a%2Fb%28c"},
    {"50%", "x", "50%(x).tif", "50%"},
    {std::string("n\0ul", 4), "x", "n%00ul(x).tif", "n%00ul"},
};

TEST_F(PlateSetTest, PlateNamesStayInTheFolderAndReadBack) {
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.fileName);
    const std::string name = PlateFileName(c.pageName, c.inkName);
    EXPECT_EQ(name, c.fileName);
    // Creating it proves it is one name inside the folder.
    const fs::path folder = In("case");
    fs::create_directory(folder);
    WriteText("case/" + name, "");
    // An unescaped slash would point into a subfolder, and an unescaped NUL would cut the name
    // short.
    ASSERT_TRUE(fs::is_regular_file(folder / name));
    const std::vector<PlateSet> sets = FindPlateSets(folder);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].pageName, c.groupedPage);
    ASSERT_EQ(sets[0].plates.size(), 1u);
    EXPECT_EQ(sets[0].plates[0].inkName, c.inkName);
    EXPECT_EQ(sets[0].plates[0].file, folder / name);
    // The next case uses the same folder and expects to find a single plate in it.
    fs::remove_all(folder);
  }
}

std::vector<std::string> PageNames(const std::vector<PlateSet>& sets) {
  std::vector<std::string> names;
  for (const PlateSet& set : sets)
    names.push_back(set.pageName);
  return names;
}

TEST(PlateGrouping, GroupsByPageInNaturalOrderAndSkipsOtherFiles) {
  // The extension matches in either case and with one or two Fs. Left out are p1.tif, which names
  // no ink, p4 and p5 for their extension, and p6 and p7 for a missing parenthesis. The plates of
  // p2 are given out of order and must come back sorted by ink.
  const std::vector<fs::path> files{"d/p10(Cyan).tif",  "d/p2(Spot%2FVarnish).tif",
                                    "d/p2(Black).TIFF", "d/p1.tif",
                                    "d/p2(Cyan).Tif",   "d/notes.txt",
                                    "d/p1(Cyan).tif",   "d/p3(A(b)).tiff",
                                    "d/p4(Cyan).png",   "d/p5(Cyan)",
                                    "d/p6Cyan).tif",    "d/p7(Cyan.tif"};
  const std::vector<PlateSet> sets = GroupPlateFiles(files);
  EXPECT_EQ(PageNames(sets), (std::vector<std::string>{"p1", "p2", "p3", "p10"}));
  ASSERT_EQ(sets.size(), 4u);
  ASSERT_EQ(sets[1].plates.size(), 3u);
  EXPECT_EQ(sets[1].plates[0].inkName, "Black");
  EXPECT_EQ(sets[1].plates[0].file, "d/p2(Black).TIFF");
  EXPECT_EQ(sets[1].plates[1].inkName, "Cyan");
  EXPECT_EQ(sets[1].plates[2].inkName, "Spot/Varnish");
  ASSERT_EQ(sets[2].plates.size(), 1u);
  EXPECT_EQ(sets[2].plates[0].inkName, "A(b)");
}

TEST(PlateGrouping, OrdersPagesByTheValueOfTheirNumbers) {
  // Digit runs compare as numbers, so p9 precedes p10. Where the values are equal, the name with
  // more leading zeros goes first: p001, p01, p1. The last pair exceeds 64 bits, so the order
  // cannot rest on parsing into an integer, and comparing as text would put the larger number
  // first.
  const struct {
    std::vector<std::string> pages;
    std::vector<std::string> ordered;
  } cases[] = {
      {{"p10", "p9", "p1", "p100", "p11"}, {"p1", "p9", "p10", "p11", "p100"}},
      {{"job2-p10", "job10-p1", "job2-p9"}, {"job2-p9", "job2-p10", "job10-p1"}},
      {{"p1", "p01", "p001", "p2"}, {"p001", "p01", "p1", "p2"}},
      {{"page", "p", "page2", "page10a", "page10"}, {"p", "page", "page2", "page10", "page10a"}},
      {{"99999999999999999999999", "100000000000000000000000"},
       {"99999999999999999999999", "100000000000000000000000"}},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> files;
    for (const std::string& page : c.pages)
      files.push_back(PlateFileName(page, "Cyan"));
    EXPECT_EQ(PageNames(GroupPlateFiles(files)), c.ordered);
  }
}

TEST(PlateGrouping, RefusesAPageWithTheSameInkTwice) {
  // Inks are compared once decoded, so different spellings can clash: "50%25" and "50%" both mean
  // "50%", since a percent sign without two hex digits after it stands for itself. The case of the
  // hex digits and the form of the extension make no difference either.
  const std::pair<fs::path, fs::path> cases[] = {
      {"d/p1(Cyan).tif", "d/p1(Cyan).tiff"},
      {"d/p1(50%25).tif", "d/p1(50%).tif"},
      {"d/p1(Caf%C3%A9).tif", "d/p1(Caf\xC3\xA9).tif"},
      {"d/p1(A%2fB).tif", "d/p1(A%2FB).TIF"},
  };
  for (const auto& [first, second] : cases) {
    // The clashing plates are kept apart by another ink of their page, so comparing neighbours in
    // the input would miss them. Cyan on p2 must not count against Cyan on p1.
    const std::vector<fs::path> files{"d/p2(Cyan).tif", first, "d/p1(Black).tif", second};
    try {
      GroupPlateFiles(files);
      ADD_FAILURE() << first << " and " << second << " were accepted";
    } catch (const host::ImageIoError& error) {
      const std::string message = error.what();
      // Both paths must appear, so that the user can tell which two files clash.
      EXPECT_NE(message.find(first.string()), std::string::npos) << message;
      EXPECT_NE(message.find(second.string()), std::string::npos) << message;
    }
  }
  // Case matters in spot names.
  const std::vector<fs::path> distinct{"d/p1(Gold).tif", "d/p1(GOLD).tif"};
  EXPECT_EQ(GroupPlateFiles(distinct)[0].plates.size(), 2u);
}

TEST_F(PlateSetTest, FolderWithoutPlatesIsAnError) {
  WriteText("p1.tif", "");
  WriteText("readme.txt", "");
  // A folder named like a plate must not count as one.
  fs::create_directory(In("p2(Cyan).tif"));
  // A missing folder must give the same kind of error as one without plates; a std::filesystem
  // exception would escape the catch below and fail the test.
  for (const fs::path& folder : {dir_, In("missing")}) {
    try {
      FindPlateSets(folder);
      ADD_FAILURE() << folder << " was accepted";
    } catch (const host::ImageIoError& error) {
      EXPECT_NE(std::string(error.what()).find(folder.string() + ": "), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace inktrap::render
