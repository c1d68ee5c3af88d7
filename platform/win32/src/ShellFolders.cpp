/*
 * Answers SHGetFolderPathW from a fixed table that pairs CSIDL values with the machine's known
 * folders; a value not in the table fails with E_INVALIDARG.
 */
#include <shlobj.h>
#include <sim/MachineRoot.h>

#include <algorithm>

namespace {

struct FolderRow {
  int csidl;
  sim::KnownFolder folder;
};

constexpr FolderRow kFolders[] = {
    {CSIDL_FONTS, sim::KnownFolder::Fonts},
    {CSIDL_PERSONAL, sim::KnownFolder::Personal},
    {CSIDL_APPDATA, sim::KnownFolder::RoamingAppData},
    {CSIDL_LOCAL_APPDATA, sim::KnownFolder::LocalAppData},
    {CSIDL_COMMON_APPDATA, sim::KnownFolder::CommonAppData},
    {CSIDL_PROGRAM_FILES, sim::KnownFolder::ProgramFiles},
    {CSIDL_WINDOWS, sim::KnownFolder::Windows},
    {CSIDL_SYSTEM, sim::KnownFolder::System},
};

}  // namespace

HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  // The buffer holds an empty string on every path past the null check, including failure.
  path[0] = 0;
  // Flag bits such as CSIDL_FLAG_CREATE are masked off, so they do not change which row matches.
  int csidl = folder & ~CSIDL_FLAG_MASK;
  for (const FolderRow& row : kFolders) {
    if (row.csidl != csidl) continue;
    std::u16string_view windows = sim::KnownFolderPath(row.folder);
    // The path is cut to MAX_PATH-1 characters so the terminator fits in a MAX_PATH buffer.
    size_t count = std::min<size_t>(windows.size(), MAX_PATH - 1);
    std::copy_n(windows.data(), count, path);
    path[count] = 0;
    return S_OK;
  }
  return E_INVALIDARG;
}
