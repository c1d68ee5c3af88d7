// The files this process holds open, for the share modes and delete-on-close that the platform keeps
// and the host does not. Both openers go through it: the C run-time's _wsopen_s and CreateFileW.
#pragma once

#include <sim/WindowsPath.h>
#include <winnt.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>

namespace sim {

// Access and share bits share their values (FILE_SHARE_READ, _WRITE, _DELETE).
constexpr DWORD kAccessRead = 1;
constexpr DWORD kAccessWrite = 2;
constexpr DWORD kAccessDelete = 4;

enum class Disposition { CreateNew, CreateAlways, OpenExisting, OpenAlways, TruncateExisting };

struct OpenRequest {
  DWORD access = kAccessRead;       // kAccess* bits
  DWORD share = kAccessRead | kAccessWrite;
  Disposition disposition = Disposition::OpenExisting;
  bool append = false;
  bool readOnlyWhenCreated = false;  // a new file gets the read-only attribute
  bool deleteOnClose = false;
};

class OpenFileTable {
 public:
  static OpenFileTable& Instance();

  // A host descriptor, or -1 with a Win32 error: ERROR_INVALID_NAME, ERROR_FILE_NOT_FOUND,
  // ERROR_PATH_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED (a folder, writing a read-only file),
  // ERROR_SHARING_VIOLATION, or the error of a host failure.
  int Open(std::u16string_view windowsPath, const OpenRequest& request, DWORD& error);
  // Closes a descriptor, opened here or not, deleting its file when it was opened so; false for a
  // descriptor that is not open.
  bool Close(int fd);
  // Deletes a file: ERROR_SUCCESS, or ERROR_INVALID_NAME, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
  // ERROR_ACCESS_DENIED (a folder or a read-only file), ERROR_SHARING_VIOLATION (open without delete
  // sharing).
  DWORD Delete(std::u16string_view windowsPath);
  // Renames a file or folder (MoveFileExW): the source and a replaced target must both allow deletion.
  DWORD Rename(std::u16string_view from, std::u16string_view to, bool replace, bool writeThrough);

  OpenFileTable(const OpenFileTable&) = delete;
  OpenFileTable& operator=(const OpenFileTable&) = delete;

 private:
  OpenFileTable() = default;

  struct FileId {
    dev_t device;
    ino_t inode;
    bool operator<(const FileId& other) const {
      return device != other.device ? device < other.device : inode < other.inode;
    }
  };
  struct OpenFile {
    FileId id;
    DWORD access;
    DWORD share;
    bool deleteOnClose;
    std::string hostPath;
  };

  bool SharingAllows(const FileId& id, DWORD access, DWORD share) const;
  DWORD CheckOpen(const MappedPath& path, const OpenRequest& request) const;
  DWORD CheckDelete(const std::string& hostPath, const struct stat& status) const;

  mutable std::mutex lock_;
  std::map<int, OpenFile> files_;  // by descriptor
};

}  // namespace sim
