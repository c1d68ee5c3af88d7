#include "OpenFileTable.h"

#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include <sim/Unicode.h>

#include "HostFile.h"
#include "LastError.h"

namespace sim {
namespace {

bool Creates(Disposition d) {
  return d == Disposition::CreateNew || d == Disposition::CreateAlways || d == Disposition::OpenAlways;
}
bool Truncates(Disposition d) { return d == Disposition::CreateAlways || d == Disposition::TruncateExisting; }

// A host failure after the platform's own checks passed; a missing file is told apart from a missing
// folder as the platform does.
DWORD HostError(int error, const std::string& hostPath) {
  return error == ENOENT ? MissingFileError(hostPath) : Win32ErrorFromErrno(error);
}

void SyncToDisk(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

int HostFlags(const OpenRequest& request) {
  int flags = O_CLOEXEC;
  bool write = (request.access & kAccessWrite) != 0;
  flags |= write ? ((request.access & kAccessRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (Creates(request.disposition)) flags |= O_CREAT;
  if (request.disposition == Disposition::CreateNew) flags |= O_EXCL;
  if (Truncates(request.disposition)) flags |= O_TRUNC;
  if (request.append) flags |= O_APPEND;
  return flags;
}

}  // namespace

OpenFileTable& OpenFileTable::Instance() {
  // Never destroyed: libraries write their files from their own destructors at exit (Tollard saves its
  // settings then), which may run after this library's statics are gone.
  static OpenFileTable* table = new OpenFileTable();
  return *table;
}

bool OpenFileTable::SharingAllows(const FileId& id, DWORD access, DWORD share) const {
  for (const auto& [fd, open] : files_) {
    if (open.id.device != id.device || open.id.inode != id.inode) continue;
    if ((access & ~open.share) != 0 || (open.access & ~share) != 0) return false;
  }
  return true;
}

DWORD OpenFileTable::CheckOpen(const MappedPath& path, const OpenRequest& request) const {
  struct stat status;
  if (!StatHost(path.host, status)) {
    if (!Creates(request.disposition)) return MissingFileError(path.host);
    return ERROR_SUCCESS;
  }
  if (S_ISDIR(status.st_mode)) return ERROR_ACCESS_DENIED;
  if (request.disposition == Disposition::CreateNew) return ERROR_FILE_EXISTS;
  bool changes = (request.access & kAccessWrite) != 0 || Truncates(request.disposition);
  if (changes && IsReadOnly(status)) return ERROR_ACCESS_DENIED;
  if (!SharingAllows(FileId{status.st_dev, status.st_ino}, request.access, request.share))
    return ERROR_SHARING_VIOLATION;
  return ERROR_SUCCESS;
}

int OpenFileTable::Open(std::u16string_view windowsPath, const OpenRequest& request, DWORD& error) {
  MappedPath path;
  if (!MapWindowsPath(windowsPath, path)) {
    error = ERROR_INVALID_NAME;
    return -1;
  }
  std::lock_guard<std::mutex> guard(lock_);
  if ((error = CheckOpen(path, request)) != ERROR_SUCCESS) return -1;
  mode_t mode = request.readOnlyWhenCreated ? 0444 : 0666;
  int fd;
  do fd = ::open(path.host.c_str(), HostFlags(request), mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno == EEXIST ? ERROR_FILE_EXISTS : HostError(errno, path.host);
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    error = Win32ErrorFromErrno(errno);
    ::close(fd);
    return -1;
  }
  DWORD access = request.access | (request.deleteOnClose ? kAccessDelete : 0);
  DWORD share = request.share | (request.deleteOnClose ? kAccessDelete : 0);
  files_[fd] = OpenFile{FileId{status.st_dev, status.st_ino}, access, share, request.deleteOnClose, path.host};
  error = ERROR_SUCCESS;
  return fd;
}

bool OpenFileTable::Close(int fd) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = files_.find(fd);
  if (it != files_.end()) {
    OpenFile file = std::move(it->second);
    files_.erase(it);
    // Only the file this descriptor opened: its name may have been given to another file meanwhile.
    struct stat status;
    if (file.deleteOnClose && lstat(file.hostPath.c_str(), &status) == 0 && status.st_dev == file.id.device &&
        status.st_ino == file.id.inode)
      ::unlink(file.hostPath.c_str());
  }
  // The descriptor is closed even when interrupted; retrying could close a descriptor opened meanwhile.
  return ::close(fd) == 0 || errno == EINTR;
}

DWORD OpenFileTable::CheckDelete(const std::string& hostPath, const struct stat& status) const {
  if (S_ISDIR(status.st_mode) || IsReadOnly(status)) return ERROR_ACCESS_DENIED;
  if (!SharingAllows(FileId{status.st_dev, status.st_ino}, kAccessDelete, kAccessRead | kAccessWrite | kAccessDelete))
    return ERROR_SHARING_VIOLATION;
  return ERROR_SUCCESS;
}

DWORD OpenFileTable::Delete(std::u16string_view windowsPath) {
  MappedPath path;
  if (!MapWindowsPath(windowsPath, path)) return ERROR_INVALID_NAME;
  std::lock_guard<std::mutex> guard(lock_);
  struct stat status;
  if (lstat(path.host.c_str(), &status) != 0) return MissingFileError(path.host);
  // A link is deleted as a file, whatever it points to.
  if (!S_ISLNK(status.st_mode))
    if (DWORD error = CheckDelete(path.host, status); error != ERROR_SUCCESS) return error;
  return ::unlink(path.host.c_str()) == 0 ? ERROR_SUCCESS : HostError(errno, path.host);
}

DWORD OpenFileTable::Rename(std::u16string_view from, std::u16string_view to, bool replace, bool writeThrough) {
  MappedPath source, target;
  if (!MapWindowsPath(from, source) || !MapWindowsPath(to, target)) return ERROR_INVALID_NAME;
  std::lock_guard<std::mutex> guard(lock_);
  struct stat status;
  if (lstat(source.host.c_str(), &status) != 0) return MissingFileError(source.host);
  if (!S_ISDIR(status.st_mode) &&
      !SharingAllows(FileId{status.st_dev, status.st_ino}, kAccessDelete, kAccessRead | kAccessWrite | kAccessDelete))
    return ERROR_SHARING_VIOLATION;
  struct stat existing;
  bool sameFile = false;
  if (lstat(target.host.c_str(), &existing) == 0) {
    sameFile = existing.st_dev == status.st_dev && existing.st_ino == status.st_ino;
    // Renaming a file to another case of its own name is not a replacement.
    if (!sameFile) {
      if (!replace) return ERROR_ALREADY_EXISTS;
      if (DWORD error = CheckDelete(target.host, existing); error != ERROR_SUCCESS) return error;
    }
  } else if (MissingFileError(target.host) == ERROR_PATH_NOT_FOUND) {
    return ERROR_PATH_NOT_FOUND;
  }
  // A case-only rename keeps the caller's new case: the target maps onto the source's host name.
  std::string targetHost = target.host;
  if (sameFile) {
    size_t slash = target.host.rfind('/');
    targetHost = target.host.substr(0, slash + 1) + Utf16ToUtf8(target.windows.substr(target.windows.rfind(u'\\') + 1));
  }
  if (::rename(source.host.c_str(), targetHost.c_str()) != 0) return HostError(errno, targetHost);
  if (writeThrough) {
    SyncToDisk(targetHost);
    SyncToDisk(targetHost.substr(0, targetHost.rfind('/')));  // the folder holds the new name
  }
  return ERROR_SUCCESS;
}

}  // namespace sim
