// The C run-time's descriptor calls of <io.h>.
#include <io.h>
#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "Console.h"
#include "HostFile.h"
#include "OpenFileTable.h"

namespace {

// Both write bits set at once is not a valid access mode and ToRequest rejects it.
constexpr int kAccessMask = _O_RDONLY | _O_WRONLY | _O_RDWR;
// Flags that need no host counterpart: text and binary mode are the same here, and the hints are hints.
constexpr int kKnownFlags = kAccessMask | _O_APPEND | _O_CREAT | _O_TRUNC | _O_EXCL | _O_TEXT | _O_BINARY |
                            _O_NOINHERIT | _O_TEMPORARY | _O_SHORT_LIVED | _O_SEQUENTIAL | _O_RANDOM;

// Returns -1 so that callers can fail with errno set in a single return.
int SetErrno(int error) {
  errno = error;
  return -1;
}

// Any Windows error not listed here becomes EIO.
int ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EIO;
  }
}

// Returns false for an unknown open flag, an invalid access combination, an unknown share mode, or
// creation permissions beyond read and write. _wsopen_s answers all of these with EINVAL.
bool ToRequest(int openFlag, int shareFlag, int permission, sim::OpenRequest& request) {
  if ((openFlag & ~kKnownFlags) != 0 || (openFlag & kAccessMask) == kAccessMask) return false;
  switch (openFlag & kAccessMask) {
    case _O_RDONLY: request.access = sim::kAccessRead; break;
    case _O_WRONLY: request.access = sim::kAccessWrite; break;
    // The only case left is _O_RDWR, which gets read and write.
    default: request.access = sim::kAccessRead | sim::kAccessWrite; break;
  }
  // The share value names what other openers may still do: _SH_DENYRD denies reading, so only
  // writing stays shared.
  switch (shareFlag) {
    case _SH_DENYRW: request.share = 0; break;
    case _SH_DENYWR: request.share = sim::kAccessRead; break;
    case _SH_DENYRD: request.share = sim::kAccessWrite; break;
    case _SH_DENYNO: request.share = sim::kAccessRead | sim::kAccessWrite; break;
    default: return false;
  }
  bool create = (openFlag & _O_CREAT) != 0;
  bool truncate = (openFlag & _O_TRUNC) != 0;
  // Resulting dispositions: _O_CREAT|_O_EXCL gives CreateNew whatever _O_TRUNC says;
  // _O_CREAT|_O_TRUNC gives CreateAlways; _O_CREAT alone gives OpenAlways; _O_TRUNC alone gives
  // TruncateExisting; neither gives OpenExisting.
  if (create && (openFlag & _O_EXCL)) {
    request.disposition = sim::Disposition::CreateNew;
  } else if (create) {
    request.disposition = truncate ? sim::Disposition::CreateAlways : sim::Disposition::OpenAlways;
  } else {
    request.disposition = truncate ? sim::Disposition::TruncateExisting : sim::Disposition::OpenExisting;
  }
  if (create && (permission & ~(_S_IREAD | _S_IWRITE)) != 0) return false;
  // A file created with only _S_IREAD is marked read-only; without _O_CREAT the permission value
  // is never checked.
  request.readOnlyWhenCreated = (permission & _S_IWRITE) == 0;
  request.append = (openFlag & _O_APPEND) != 0;
  request.deleteOnClose = (openFlag & _O_TEMPORARY) != 0;
  return true;
}

}  // namespace

errno_t _wsopen_s(int* fileHandle, const WCHAR* fileName, int openFlag, int shareFlag, int permission) {
  // Returns the errno value and also stores it in errno. *fileHandle is set to -1 before any later
  // check, so it reads -1 on every later failure.
  if (fileHandle == nullptr) return errno = EINVAL;
  *fileHandle = -1;
  sim::OpenRequest request;
  if (fileName == nullptr || !ToRequest(openFlag, shareFlag, permission, request)) return errno = EINVAL;
  DWORD error;
  int fd = sim::OpenFileTable::Instance().Open(fileName, request, error);
  if (fd < 0) return errno = ErrnoFromWin32(error);
  *fileHandle = fd;
  return 0;
}

int _read(int fd, void* buffer, unsigned int count) {
  if (count > INT_MAX || (buffer == nullptr && count != 0)) return SetErrno(EINVAL);
  ssize_t done;
  // Interrupted reads are retried; any other failure returns -1 with the host's errno.
  do done = ::read(fd, buffer, count);
  while (done < 0 && errno == EINTR);
  return static_cast<int>(done);
}

int _write(int fd, const void* buffer, unsigned int count) {
  if (count > INT_MAX || (buffer == nullptr && count != 0)) return SetErrno(EINVAL);
  const char* bytes = static_cast<const char*>(buffer);
  unsigned int written = 0;
  while (written < count) {
    ssize_t done = ::write(fd, bytes + written, count - written);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return -1;
    // A write that makes no progress would loop forever, so it is reported as a full disk.
    if (done == 0) return SetErrno(ENOSPC);
    written += static_cast<unsigned int>(done);
  }
  return static_cast<int>(written);
}

LONGLONG _lseeki64(int fd, LONGLONG offset, int origin) {
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return SetErrno(EINVAL);
  return ::lseek(fd, offset, origin);
}

// The position before the seek is recorded so it can be put back. Seeking to 3 GiB would pass
// 64-bit lseek but does not fit a LONG, so the descriptor returns to where it was and the call
// fails with EINVAL.
LONG _lseek(int fd, LONG offset, int origin) {
  LONGLONG before = _lseeki64(fd, 0, SEEK_CUR);
  if (before < 0) return -1;
  LONGLONG after = _lseeki64(fd, offset, origin);
  if (after < 0) return -1;
  if (after > MAXLONG) {
    ::lseek(fd, before, SEEK_SET);
    return SetErrno(EINVAL);
  }
  return static_cast<LONG>(after);
}

// Descriptors are closed through OpenFileTable; one it does not accept gives EBADF.
int _close(int fd) { return sim::OpenFileTable::Instance().Close(fd) ? 0 : SetErrno(EBADF); }

int _fstat(int fd, struct _stat* status) {
  if (status == nullptr) return SetErrno(EINVAL);
  struct stat host;
  if (::fstat(fd, &host) != 0) return -1;
  // st_size here is a LONG, so a file past MAXLONG bytes fails rather than reporting a truncated
  // size.
  if (host.st_size > MAXLONG) return SetErrno(EOVERFLOW);
  // Only a directory or a regular-file mode is reported. Read permission is always set, and write
  // permission is set unless the host file counts as read-only.
  status->st_mode = static_cast<unsigned short>((S_ISDIR(host.st_mode) ? _S_IFDIR : _S_IFREG) | _S_IREAD |
                                                (sim::IsReadOnly(host) ? 0 : _S_IWRITE));
  status->st_nlink = static_cast<short>(host.st_nlink);
  status->st_size = static_cast<LONG>(host.st_size);
  status->st_atim = host.st_atim;
  status->st_mtim = host.st_mtim;
  status->st_ctim = host.st_ctim;
  return 0;
}

int _wunlink(const WCHAR* fileName) {
  if (fileName == nullptr) return SetErrno(EINVAL);
  DWORD error = sim::OpenFileTable::Instance().Delete(fileName);
  return error == ERROR_SUCCESS ? 0 : SetErrno(ErrnoFromWin32(error));
}

int _waccess(const WCHAR* path, int mode) {
  // Mode 0 tests existence, 2 write, 4 read and 6 both; any other bit is EINVAL. Read is granted
  // whenever the path exists.
  if (path == nullptr || (mode & ~6) != 0) return SetErrno(EINVAL);
  sim::MappedPath mapped;
  struct stat status;
  // A path that does not map to the host or does not exist there gives ENOENT.
  if (!sim::MapWindowsPath(path, mapped) || !sim::StatHost(mapped.host, status)) return SetErrno(ENOENT);
  // Directories never fail the write test, even when read-only.
  if ((mode & 2) && !S_ISDIR(status.st_mode) && sim::IsReadOnly(status)) return SetErrno(EACCES);
  return 0;
}

// Only the console's standard handles can be wrapped. The copy is placed at descriptor 3 or above
// and closed on exec, so closing it leaves the host's own 0, 1 or 2 open.
int _open_osfhandle(intptr_t osHandle, int flags) {
  int hostFd = sim::ConsoleDescriptor(reinterpret_cast<HANDLE>(osHandle));
  if (hostFd < 0 || (flags & ~(_O_TEXT | _O_BINARY | _O_APPEND | _O_RDONLY | _O_NOINHERIT)) != 0)
    return SetErrno(EBADF);
  return ::fcntl(hostFd, F_DUPFD_CLOEXEC, 3);
}

int _dup2(int fd1, int fd2) { return ::dup2(fd1, fd2) < 0 ? -1 : 0; }

int _fileno(FILE* stream) { return ::fileno(stream); }

FILE* _fdopen(int fd, const char* mode) {
  if (mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  std::string hostMode;
  // Host fdopen has no text mode, so 't' is dropped: "rt" becomes "r" and "w+t" becomes "w+".
  for (const char* c = mode; *c != 0; ++c)
    if (*c != 't') hostMode += *c;
  return ::fdopen(fd, hostMode.c_str());
}
