/*
 * Gives every test in the process one scratch folder, created on first use under the test
 * temporary folder, named by process id, and removed with its contents at exit.
 */
#include "ScratchFolder.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

namespace vltest {

namespace {

struct Folder {
  Folder() : path(testing::TempDir() + "vltest-" + std::to_string(getpid())) {
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal during static destruction from throwing.
    std::filesystem::remove_all(path, ignored);
  }
  const std::string path;
};

}  // namespace

const std::string& ScratchFolder() {
  static const Folder folder;
  return folder.path;
}

}  // namespace vltest
