// One folder listing of FindFirstFileW: the matching entries are taken and sorted when the search starts,
// then handed out one by one. Its handle is the object's address, checked against the live searches.
#pragma once

#include <fileapi.h>

#include <string>
#include <string_view>
#include <vector>

namespace sim {

class FileSearch {
 public:
  // Null with the last error set when nothing matches or the folder is missing.
  static FileSearch* Start(std::u16string_view fileName);
  // Null for a value that is not a live search.
  static FileSearch* FromHandle(HANDLE handle);
  // Removes the search from the live ones and deletes it; false for a value that is not a live search.
  static bool Close(HANDLE handle);

  HANDLE Handle() { return this; }
  // The failure armed by FailNextFileSearchStep (<sim/FileSearch.h>), taken once; ERROR_SUCCESS when none.
  static DWORD TakeStepFailure();
  // False when every entry has been given.
  bool Next(WIN32_FIND_DATAW& data);

  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;

 private:
  explicit FileSearch(std::vector<WIN32_FIND_DATAW> entries) : entries_(std::move(entries)) {}

  std::vector<WIN32_FIND_DATAW> entries_;
  size_t next_ = 0;
};

}  // namespace sim
