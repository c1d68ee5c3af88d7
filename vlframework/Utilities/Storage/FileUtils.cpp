/*
 * Answers folder and file questions through the Windows file API. CFile::GetStatus sorts a path
 * into missing, file or folder for EnsureDirectory, FileExists and EnumerateFiles.
 * CreateDirectoryPath makes each level from a copy cut at every separator, and EnumerateFiles
 * walks a FindFirstFileW search released by a scoped closer.
 */
#include "Utilities/Storage/FileUtils.h"

#include <afx.h>
#include <io.h>
#include <windows.h>

#include <string>

namespace VL {
namespace {

using WideString = StringT<WCHAR, char>;

// The directory bit of CFileStatus::m_attribute, equal to FILE_ATTRIBUTE_DIRECTORY.
constexpr BYTE kDirectoryBit = 0x10;

enum class PathKind { kMissing, kFile, kFolder };

PathKind KindOf(const WideString& path) {
  CFileStatus status;
  if (!CFile::GetStatus(path.GetText(), status)) return PathKind::kMissing;
  return (status.m_attribute & kDirectoryBit) ? PathKind::kFolder : PathKind::kFile;
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool Exists(const std::u16string& path) { return _waccess(path.c_str(), 0) == 0; }

// Closes a folder search on every way out, errors and exceptions included.
class SearchCloser {
 public:
  explicit SearchCloser(HANDLE search) : search_(search) {}
  ~SearchCloser() { FindClose(search_); }
  SearchCloser(const SearchCloser&) = delete;
  SearchCloser& operator=(const SearchCloser&) = delete;

 private:
  HANDLE search_;
};

}  // namespace

HRESULT EnsureDirectory(const WideString& path) {
  switch (KindOf(path)) {
    case PathKind::kFolder:
      // 1 is a success code apart from S_OK, telling an existing folder from a newly made one.
      return 1;
    case PathKind::kFile:
      return E_FAIL;
    case PathKind::kMissing:
      break;
  }
  return CreateDirectoryPath(path.GetText(), false) ? S_OK : E_FAIL;
}

bool FileExists(const WideString& path) { return KindOf(path) == PathKind::kFile; }

bool CreateDirectoryPath(const WCHAR* path, bool lastIsFile) {
  // A copy is cut at each level, so the caller's text is never written.
  std::u16string whole(path != nullptr ? path : u"");
  size_t lastSeparator = std::u16string::npos;
  // For "a\b\c" the loop makes "a" and "a\b"; starting at 1 skips an empty first level when the
  // path begins with a separator.
  for (size_t i = 1; i < whole.size(); ++i) {
    if (!IsSeparator(whole[i])) continue;
    CreateDirectoryW(whole.substr(0, i).c_str(), nullptr);  // levels that exist are fine
    lastSeparator = i;
  }
  if (!lastIsFile) {
    CreateDirectoryW(whole.c_str(), nullptr);
    return Exists(whole);
  }
  // With no separator the file sits in the current folder, which counts as existing.
  return lastSeparator == std::u16string::npos || Exists(whole.substr(0, lastSeparator));
}

int EnumerateFiles(const WideString& folder, const WideString& pattern, IArray<WideString>& list) {
  list.Clear();
  if (KindOf(folder) != PathKind::kFolder) return E_NOTIMPL;
  WideString prefix = folder + WideString(u'\\');
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((prefix + pattern).GetText(), &entry);
  // Any failure to start the search, no match included, returns the empty list's count.
  if (search == INVALID_HANDLE_VALUE) return list.GetCount();
  SearchCloser closer(search);
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) list.Add(prefix + WideString(entry.cFileName));
  } while (FindNextFileW(search, &entry));
  // The loop also ends after the last entry with ERROR_NO_MORE_FILES; any other code means the
  // listing stopped early.
  if (GetLastError() != ERROR_NO_MORE_FILES) return E_FAIL;
  return list.GetCount();
}

WideString MakeValidFileName(const WideString& text) {
  WideString copy(text);
  copy.ReplaceAny(u"\\/:*?\"<>|&;,^()", u'_');
  return copy;
}

WideString GetLongPathString(const WideString& path) {
  WCHAR longPath[MAX_PATH];
  DWORD length = GetLongPathNameW(path.GetText(), longPath, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return path;
  return WideString(longPath);
}

}  // namespace VL
