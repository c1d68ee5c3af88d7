// The library's open settings files and their handles. Files are shared by path: two opens of one file
// give two handles to one document. Every change is written at the latest when the table goes, at the
// library's unload or the process's end.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "IniDocument.h"
#include "Tollard.h"

namespace tollard {

class IniFileTable {
 public:
  static IniFileTable& Instance();
  ~IniFileTable();

  int Open(const char* path, const char* version, const char* product, int* handle);
  int Write(int handle);
  // A write that fails leaves the handle open, so nothing is lost unless the caller discards.
  int Close(int handle, int flags);

  // Runs `read` on a handle's document under the table's lock: TOLLARD_INVALID_HANDLE for an unknown
  // handle, else what `read` answers.
  template <typename Reader>
  int Read(int handle, Reader&& read) {
    std::lock_guard<std::mutex> guard(lock_);
    File* file = Lookup(handle);
    return file != nullptr ? read(static_cast<const IniDocument&>(file->document)) : TOLLARD_INVALID_HANDLE;
  }
  // Same for a change, which marks the file for writing when `change` answers TOLLARD_OK.
  template <typename Changer>
  int Change(int handle, Changer&& change) {
    std::lock_guard<std::mutex> guard(lock_);
    File* file = Lookup(handle);
    if (file == nullptr) return TOLLARD_INVALID_HANDLE;
    int result = change(file->document);
    if (result == 0) file->dirty = true;
    return result;
  }

  IniFileTable(const IniFileTable&) = delete;
  IniFileTable& operator=(const IniFileTable&) = delete;

 private:
  struct File {
    std::u16string path;  // full Windows path
    std::string version;
    std::string product;
    IniDocument document;
    bool dirty = false;
    int handles = 0;
  };

  IniFileTable() = default;
  File* Lookup(int handle);
  // TOLLARD_OK or TOLLARD_FILE_ERROR; the file stays dirty when the write fails.
  static int Save(File& file);

  std::mutex lock_;
  std::map<int, std::shared_ptr<File>> handles_;
  int lastHandle_ = 0;
};

}  // namespace tollard
