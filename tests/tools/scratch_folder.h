// A fresh folder per test, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace inktrap::render {

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
    // that ends in them; dir_ is taken only after that.
    std::string pattern = (std::filesystem::temp_directory_path() / "inktrap-render-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path In(const std::string& name) const { return dir_ / name; }
  std::filesystem::path WriteText(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the text is flushed before the
    // path is returned.
    std::ofstream(In(name), std::ios::binary) << text;
    return In(name);
  }

  std::filesystem::path dir_;
};

}  // namespace inktrap::render
