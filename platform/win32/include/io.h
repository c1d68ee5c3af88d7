// The C run-time's low-level file descriptors, with the platform's flag values, on the machine's drives.
// The platform keeps some of these names in <fcntl.h>, <sys/stat.h> and <stdio.h>; those are the host's
// headers here, so everything of the descriptor calls is declared in this one header.
//
// A descriptor is a host descriptor: the calls keep the platform's arguments, results and errno values.
// Text mode (_O_TEXT) is accepted and reads and writes bytes unchanged: the machine's text files are the
// host's. Share modes are kept between the opens of one process (<share.h>, <fileapi.h>).
#pragma once

#include <share.h>
#include <sys/stat.h>
#include <stdint.h>
#include <stdio.h>
#include <wincrt.h>

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000
#define _O_NOINHERIT 0x0080
#define _O_TEMPORARY 0x0040  // the file is deleted when its descriptor is closed
#define _O_SHORT_LIVED 0x1000
#define _O_SEQUENTIAL 0x0020
#define _O_RANDOM 0x0010

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

// Status of an open file with a 32-bit size. The times are the host's structures, so the platform's
// field names st_atime, st_mtime and st_ctime (seconds) read the same as on the host.
struct _stat {
  unsigned short st_mode;  // _S_IFDIR or _S_IFREG, _S_IREAD, _S_IWRITE unless read-only
  short st_nlink;
  LONG st_size;
  struct timespec st_atim;
  struct timespec st_mtim;
  struct timespec st_ctim;
};

// Opens or creates; *fileHandle is the descriptor, or -1 with the error returned (and in errno):
// EINVAL for bad flags or a null argument, ENOENT for a missing file or folder, EEXIST for _O_CREAT |
// _O_EXCL on an existing file, EACCES for a folder, a read-only file opened for writing or a share
// conflict. `permission` matters with _O_CREAT: without _S_IWRITE the new file is read-only.
errno_t _wsopen_s(int* fileHandle, const WCHAR* fileName, int openFlag, int shareFlag, int permission);
// Results: bytes read (0 at the end) or written, or -1 with errno (EBADF, EINVAL, EIO...).
int _read(int fd, void* buffer, unsigned int count);
int _write(int fd, const void* buffer, unsigned int count);
// The new position, or -1 with errno EINVAL (bad origin, a position before the start or one beyond the
// 32-bit range of _lseek) or EBADF.
LONG _lseek(int fd, LONG offset, int origin);
LONGLONG _lseeki64(int fd, LONGLONG offset, int origin);
// A descriptor opened with _O_TEMPORARY deletes its file here.
int _close(int fd);
// 0, or -1 with errno EOVERFLOW for a file of 2 GiB or more, EBADF for a bad descriptor.
int _fstat(int fd, struct _stat* status);
// Files only: -1 with EACCES for a folder, a read-only file or a file open without delete sharing.
int _wunlink(const WCHAR* fileName);
// Mode 0 (exists), 2 (write), 4 (read) or 6: 0 when allowed, else -1 with errno ENOENT or
// EACCES (writing a read-only file); EINVAL for another mode.
int _waccess(const WCHAR* path, int mode);

// A descriptor for a handle of the console (GetStdHandle); -1 with errno EBADF for other handles.
int _open_osfhandle(intptr_t osHandle, int flags);
int _dup2(int fd1, int fd2);
int _fileno(FILE* stream);
// The mode's "t" (text) is accepted, as text mode is the host's.
FILE* _fdopen(int fd, const char* mode);
