// The MFC library's base: file status (CFile::GetStatus) and the time it is given in.
#pragma once

#include <windows.h>

#include <cstdint>

#define _MAX_PATH 260

typedef int64_t __time64_t;

// A point in time in seconds since 1970-01-01 (UTC).
class CTime {
 public:
  CTime() = default;
  explicit CTime(__time64_t time) : time_(time) {}
  explicit CTime(const FILETIME& fileTime);
  __time64_t GetTime() const { return time_; }
  bool operator==(const CTime& other) const { return time_ == other.time_; }

 private:
  __time64_t time_ = 0;
};

struct CFileStatus {
  CTime m_ctime;                  // creation
  CTime m_mtime;                  // last write
  CTime m_atime;                  // last access
  ULONGLONG m_size = 0;           // bytes; 0 for a folder
  BYTE m_attribute = 0;           // the low byte of the file attributes (0x10: a folder)
  TCHAR m_szFullName[_MAX_PATH];  // the full path
};

class CFile {
 public:
  // The status of a file or folder by path. FALSE when nothing is there or the name holds wildcards
  // (then the status is cleared).
  static BOOL GetStatus(LPCTSTR fileName, CFileStatus& status);
};
