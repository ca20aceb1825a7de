/*
 * Checks what AtomicFile leaves on disk: an uncommitted file occupies a temporary in the target's
 * directory, Commit puts it at the target path, and RemoveTemporaries clears what is still
 * pending. The fixture gives each test its own directory, so a listing holds just what that test
 * made.
 */
#include "io/atomic_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/image_io_error.h"

namespace inktrap::host {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's in place, so it needs a mutable buffer.
    std::string pattern = (fs::temp_directory_path() / "inktrap-atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename());
    return names;
  }

  fs::path dir_;
};

// What a process ending on its second stop signal relies on: every temporary file goes, committed files stay.
TEST_F(AtomicFileTest, RemoveTemporariesTakesEveryUncommittedFileAndNothingElse) {
  auto committed = std::make_unique<AtomicFile>(dir_ / "kept.tif");
  ASSERT_EQ(::write(committed->Descriptor(), "k", 1), 1);
  committed->Commit();
  std::vector<std::unique_ptr<AtomicFile>> pending;
  for (const char* name : {"a.tif", "b.png", "c.edges"})
    pending.push_back(std::make_unique<AtomicFile>(dir_ / name));
  ASSERT_EQ(Files().size(), 4u);
  AtomicFile::RemoveTemporaries();
  EXPECT_EQ(Files(), std::vector<std::string>{"kept.tif"});
  // Destroying the objects after their files are gone must not disturb the committed file.
  pending.clear();
  EXPECT_EQ(Files(), std::vector<std::string>{"kept.tif"});
}

TEST_F(AtomicFileTest, TemporaryNamesFitBesideAnyValidName) {
  // 255 bytes is the usual limit for one name, so a temporary named as the target plus a suffix
  // could not be created.
  const fs::path target = dir_ / (std::string(255, 'x'));
  AtomicFile file(target);
  ASSERT_EQ(::write(file.Descriptor(), "x", 1), 1);
  file.Commit();
  EXPECT_TRUE(fs::exists(target));
  EXPECT_THROW(AtomicFile(dir_ / "missing" / "out.tif"), ImageIoError);
}

}  // namespace
}  // namespace inktrap::host
