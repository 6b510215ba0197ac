#pragma once
// A fresh directory of its own for each test, named by the process and the
// test, so that runs sharing a machine never meet; removed afterwards.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace pendra::test {

struct ScratchDir {
  explicit ScratchDir(const std::string& prefix)
      : path(std::filesystem::temp_directory_path() /
             fmt::format("{}_{}_{}", prefix, ::getpid(),
                         ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::filesystem::path path;
};

}  // namespace pendra::test
