/*
 * Implements FindFirstFileW, FindNextFileW and FindClose on top of the host file system. Start
 * splits the pattern into a folder and a name pattern and maps the folder to a host path. It then
 * reads, filters and sorts every matching entry at once, so host changes made later never show in
 * a running search. Each search is a heap object whose address serves as its handle. The set
 * g_searches, guarded by g_searchesLock, holds the live ones, so FindNextFileW and FindClose
 * refuse any value that is not in it. FailNextFileSearchStep arms one error that the next
 * FindNextFileW on any search returns instead of an entry.
 */
#include "FileSearch.h"

#include <dirent.h>
#include <sim/FileSearch.h>
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "HostFile.h"
#include "LastError.h"
#include "Wildcard.h"

namespace sim {
namespace {

// Guards both g_searches and g_nextStepError.
std::mutex g_searchesLock;
// A search joins this set only after it is fully built in Start, and leaves it in Close before it
// is deleted.
std::set<FileSearch*> g_searches;
// A single armed failure shared by all searches rather than kept per search; TakeStepFailure
// resets it once it is taken.
DWORD g_nextStepError = ERROR_SUCCESS;  // guarded by g_searchesLock

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Splits "C:\dir\*.txt" into the folder ("C:\dir") and the pattern ("*.txt"). A drive's root keeps its
// separator ("C:\"); a pattern without a folder is searched in the working folder.
void SplitPattern(std::u16string_view fileName, std::u16string& folder, std::u16string& pattern) {
  // Worked example: "C:\dir\*.txt" has its last separator at 6, and nothing strips it back, so the
  // folder is "C:\dir" and the pattern is "*.txt".
  size_t slash = fileName.find_last_of(u"\\/");
  // Only a colon at index 1 counts as a drive prefix.
  size_t colon = fileName.size() >= 2 && fileName[1] == u':' ? 1 : std::u16string_view::npos;
  if (slash == std::u16string_view::npos) {
    // "C:*.txt" yields the folder "C:" with the pattern "*.txt"; a bare "*.txt" is searched in
    // WorkingFolder().
    folder = colon != std::u16string_view::npos ? std::u16string(fileName.substr(0, 2)) : WorkingFolder();
    pattern = fileName.substr(colon != std::u16string_view::npos ? 2 : 0);
    return;
  }
  size_t folderEnd = slash;
  while (folderEnd > 0 && IsSeparator(fileName[folderEnd - 1])) --folderEnd;
  // "C:\*.txt" stops at folderEnd 2 and "\*" at 0; both keep the separator, giving the folders
  // "C:\" and "\".
  bool root = folderEnd == 0 || (colon != std::u16string_view::npos && folderEnd == 2);
  folder = fileName.substr(0, root ? slash + 1 : folderEnd);
  pattern = fileName.substr(slash + 1);
}

// '*' and '?' pass this check. The empty pattern left by a trailing separator, as in "C:\dir\", is
// refused.
bool ValidPattern(std::u16string_view pattern) {
  if (pattern.empty()) return false;
  for (char16_t c : pattern)
    if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|') return false;
  return true;
}

// Builds one listing entry from a stat of the host path; false leaves the entry out of the
// listing.
bool MakeEntry(const std::string& hostPath, std::u16string_view name, WIN32_FIND_DATAW& entry) {
  struct stat status;
  // cFileName holds MAX_PATH characters, so a name of that length leaves no room for the
  // terminator.
  if (name.size() >= MAX_PATH || !StatHost(hostPath, status)) return false;  // a dangling link is no entry
  entry = WIN32_FIND_DATAW{};
  entry.dwFileAttributes = AttributesOf(status);
  entry.ftCreationTime = FileTimeOf(status.st_ctim);
  entry.ftLastAccessTime = FileTimeOf(status.st_atim);
  entry.ftLastWriteTime = FileTimeOf(status.st_mtim);
  // Folders keep a size of 0, as the zeroing above left it.
  if (!S_ISDIR(status.st_mode)) {
    entry.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(status.st_size) >> 32);
    entry.nFileSizeLow = static_cast<DWORD>(status.st_size);
  }
  // The terminator is not copied here; the zeroed struct already supplies it.
  name.copy(entry.cFileName, name.size());
  return true;
}

// "." and ".." first, as the platform lists them, then by name in upper case.
bool ListsBefore(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
  // Names that differ only in case compare equal in upper case, so the raw comparison decides. For
  // example "A" (0x41) lists before "a", which keeps the order strict.
  std::u16string_view nameA(a.cFileName), nameB(b.cFileName);
  bool dotsA = nameA == u"." || nameA == u"..", dotsB = nameB == u"." || nameB == u"..";
  if (dotsA != dotsB) return dotsA;
  std::u16string upperA = Upcase(nameA), upperB = Upcase(nameB);
  return upperA != upperB ? upperA < upperB : nameA < nameB;
}

}  // namespace

FileSearch* FileSearch::Start(std::u16string_view fileName) {
  std::u16string folderName, pattern;
  SplitPattern(fileName, folderName, pattern);
  MappedPath folder;
  // A bad pattern or an unmappable folder both give ERROR_INVALID_NAME; a folder that is absent or
  // not a folder gives ERROR_PATH_NOT_FOUND.
  if (!ValidPattern(pattern) || !MapWindowsPath(folderName, folder)) return FailWith(ERROR_INVALID_NAME, nullptr);
  struct stat status;
  if (!StatHost(folder.host, status) || !S_ISDIR(status.st_mode)) return FailWith(ERROR_PATH_NOT_FOUND, nullptr);

  std::vector<WIN32_FIND_DATAW> entries;
  WIN32_FIND_DATAW entry;
  // Drive roots have no "." or ".." entries.
  bool driveRoot = folder.windows.size() == 3;  // "C:\"
  if (!driveRoot) {
    // The dots are entries only where the pattern matches them: "*" lists them, "*.txt" does not.
    for (std::u16string_view dots : {u".", u".."})
      if (MatchesWildcard(pattern, dots) && MakeEntry(folder.host + "/" + Utf16ToUtf8(dots), dots, entry))
        entries.push_back(entry);
  }
  // The directory is closed on every return path.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.host.c_str()), closedir);
  if (!dir) return FailWith(Win32ErrorFromErrno(errno), nullptr);
  while (dirent* item = readdir(dir.get())) {
    std::string hostName = item->d_name;
    // The host's own dots are skipped because they were already added, or left out, above.
    if (hostName == "." || hostName == "..") continue;
    std::u16string name = Utf8ToUtf16(hostName);
    if (MatchesWildcard(pattern, name) && MakeEntry(folder.host + "/" + hostName, name, entry))
      entries.push_back(entry);
  }
  // A folder with no match fails outright, so a search never holds zero entries.
  if (entries.empty()) return FailWith(ERROR_FILE_NOT_FOUND, nullptr);
  std::sort(entries.begin(), entries.end(), ListsBefore);

  // The search is added to the set only after it is complete, so FromHandle never sees a search
  // that is still being built.
  FileSearch* search = new FileSearch(std::move(entries));
  std::lock_guard<std::mutex> guard(g_searchesLock);
  g_searches.insert(search);
  return search;
}

FileSearch* FileSearch::FromHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(g_searchesLock);
  // The handle is looked up, never dereferenced, so a foreign or closed value yields null.
  auto it = g_searches.find(static_cast<FileSearch*>(handle));
  return it != g_searches.end() ? *it : nullptr;
}

bool FileSearch::Close(HANDLE handle) {
  FileSearch* search;
  {
    std::lock_guard<std::mutex> guard(g_searchesLock);
    auto it = g_searches.find(static_cast<FileSearch*>(handle));
    if (it == g_searches.end()) return false;
    search = *it;
    // The search is erased under the lock and deleted after it, so no FromHandle can return it
    // once Close has begun.
    g_searches.erase(it);
  }
  delete search;
  return true;
}

size_t OpenFileSearchCount() {
  std::lock_guard<std::mutex> guard(g_searchesLock);
  return g_searches.size();
}

void FailNextFileSearchStep(DWORD error) {
  std::lock_guard<std::mutex> guard(g_searchesLock);
  g_nextStepError = error;
}

DWORD FileSearch::TakeStepFailure() {
  std::lock_guard<std::mutex> guard(g_searchesLock);
  // Reads the armed error and resets it to ERROR_SUCCESS in one step under the lock, so exactly
  // one caller gets it.
  return std::exchange(g_nextStepError, ERROR_SUCCESS);
}

bool FileSearch::Next(WIN32_FIND_DATAW& data) {
  // next_ runs from 0 to entries_.size(); once it reaches the end, every call returns false.
  if (next_ == entries_.size()) return false;
  data = entries_[next_++];
  return true;
}

}  // namespace sim

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findFileData) {
  if (fileName == nullptr || findFileData == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  sim::FileSearch* search = sim::FileSearch::Start(fileName);
  if (search == nullptr) return INVALID_HANDLE_VALUE;
  // Start returns only searches with at least one entry, so this always fills the first one.
  search->Next(*findFileData);
  return search->Handle();
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findFileData) {
  sim::FileSearch* search = sim::FileSearch::FromHandle(findFile);
  if (search == nullptr) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  if (findFileData == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  // The armed failure is taken only after the handle and parameter checks pass, and it does not
  // advance the search.
  if (DWORD error = sim::FileSearch::TakeStepFailure(); error != ERROR_SUCCESS) return sim::FailWith(error, FALSE);
  return search->Next(*findFileData) ? TRUE : sim::FailWith(ERROR_NO_MORE_FILES, FALSE);
}

BOOL FindClose(HANDLE findFile) {
  return sim::FileSearch::Close(findFile) ? TRUE : sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
}
