/*
 * Converts Win32 file times to CTime seconds and fills a CFileStatus for one named file or folder
 * from the first result of a directory search. Every failure returns FALSE with an empty full
 * name.
 */
#include <afx.h>

#include <cwchar>

namespace {
// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr ULONGLONG kEpochTicks = 116444736000000000ull;
}  // namespace

CTime::CTime(const FILETIME& fileTime) {
  ULONGLONG ticks = (static_cast<ULONGLONG>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
  // Times before 1970 round toward earlier seconds: ticks = kEpochTicks + 15'000'000 gives 1,
  // while kEpochTicks − 5'000'000 gives (5'000'000 + 9'999'999) / 10'000'000 = 1, so −1.
  time_ = ticks >= kEpochTicks ? static_cast<__time64_t>((ticks - kEpochTicks) / 10'000'000ull)
                               : -static_cast<__time64_t>((kEpochTicks - ticks + 9'999'999ull) / 10'000'000ull);
}

BOOL CFile::GetStatus(LPCTSTR fileName, CFileStatus& status) {
  status = CFileStatus{};
  // Wildcards are refused because FindFirstFileW would read them as a pattern and report some
  // matching entry instead.
  if (fileName == nullptr || wcspbrk(fileName, u"*?") != nullptr) return FALSE;
  // A result of _MAX_PATH or more is the size the full name would need, so it did not fit.
  if (GetFullPathNameW(fileName, _MAX_PATH, status.m_szFullName, nullptr) >= _MAX_PATH) {
    status.m_szFullName[0] = 0;
    return FALSE;
  }
  // "C:\dir\" names the folder itself.
  size_t length = wcslen(status.m_szFullName);
  // A root such as "C:\" is three characters long and keeps its backslash.
  if (length > 3 && status.m_szFullName[length - 1] == u'\\') status.m_szFullName[length - 1] = 0;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(status.m_szFullName, &data);
  if (search == INVALID_HANDLE_VALUE) {
    status.m_szFullName[0] = 0;
    return FALSE;
  }
  FindClose(search);
  status.m_ctime = CTime(data.ftCreationTime);
  status.m_mtime = CTime(data.ftLastWriteTime);
  status.m_atime = CTime(data.ftLastAccessTime);
  status.m_size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // Only the low byte of the attributes is kept.
  status.m_attribute = static_cast<BYTE>(data.dwFileAttributes);
  return TRUE;
}
