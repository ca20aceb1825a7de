// The tool run as a user runs it: a child process per command, files in a private folder.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "inktrap/inktrap.h"
#include "io/atomic_file.h"
#include "io/png_writer.h"
#include "io/separated_image.h"
#include "io/tiff_writer.h"

namespace inktrap::clitest {

namespace fs = std::filesystem;
using host::PixelImage;
using host::SeparatedImage;

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
  // The child's peak resident memory.
  int64_t maxResidentKiB = 0;
};

inline std::string ReadText(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), {}};
}

inline nlohmann::json ReadJson(const fs::path& file) {
  return nlohmann::json::parse(ReadText(file));
}

// `pages` as one multi-page TIFF.
inline void WritePages(const std::vector<SeparatedImage>& pages, const fs::path& file) {
  host::AtomicFile output(file);
  host::SeparatedTiffWriter writer(file, output.Descriptor(), {}, 0);
  for (size_t i = 0; i < pages.size(); ++i)
    writer.AddPage(pages[i], static_cast<int32_t>(i), static_cast<int32_t>(pages.size()));
  writer.Finish();
  output.Commit();
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "inktrap-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path In(const std::string& name) const { return dir_ / name; }

  // Runs the tool with its stdout and stderr caught in files, without a shell, so that arguments
  // with spaces and angle brackets pass as they are. `interrupted` starts it with a Ctrl-C already
  // pending, blocked until the tool is ready for it, which makes the interruption independent of timing.
  Outcome Run(std::vector<std::string> arguments, bool interrupted = false) const {
    return RunSignalled(std::move(arguments), interrupted ? std::vector<int>{SIGINT} : std::vector<int>{});
  }

  // Runs the tool with `signals` already pending, blocked until the tool is ready for them, in order.
  Outcome RunSignalled(std::vector<std::string> arguments, const std::vector<int>& signals) const {
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    arguments.insert(arguments.begin(), INKTRAP_CLI);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) std::_Exit(120);
      sigset_t pending;
      sigemptyset(&pending);
      for (int signal : signals)
        sigaddset(&pending, signal);
      sigprocmask(SIG_BLOCK, &pending, nullptr);
      for (int signal : signals)
        ::raise(signal);
      ::execv(argv[0], argv.data());
      std::_Exit(121);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadText(out),
                    ReadText(err), usage.ru_maxrss};
    fs::remove(out);
    fs::remove(err);
    return outcome;
  }

  fs::path Sample(const std::string& name, const std::string& size = "160x120") const {
    const Outcome outcome = Run({"sample", In(name).string(), "--size", size, "--quiet"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    return In(name);
  }

  fs::path Mask(const std::string& name, int32_t width, int32_t height, inktrap::Rect selected) const {
    PixelImage mask{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width * height), 0)};
    for (int32_t y = selected.top; y < selected.bottom; ++y)
      for (int32_t x = selected.left; x < selected.right; ++x)
        mask.pixels[static_cast<size_t>(y * width + x)] = 255;
    inktrap::host::WritePng(mask, In(name));
    return In(name);
  }

  // Two flat inks meeting along the column x = boundary: full cyan on the left, full magenta on the right.
  fs::path TwoInks(const std::string& name, int32_t width, int32_t height, int32_t boundary) const {
    SeparatedImage image = inktrap::host::BlankSeparatedImage(width, height, 4);
    image.inkNames = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        image.planes[x < boundary ? 0 : 1][static_cast<size_t>(y * width + x)] = 0;
    inktrap::host::WriteSeparatedTiff(image, In(name));
    return In(name);
  }

  // The files of the folder, temporary ones included, to see that a failed run left nothing.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

}  // namespace inktrap::clitest
