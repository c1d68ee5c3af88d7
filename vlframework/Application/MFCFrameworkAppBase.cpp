#include "Application/MFCFrameworkAppBase.h"

#include <shlobj.h>

#include "Application/Version.h"
#include "Utilities/Exception.h"
#include "Utilities/Storage/FileUtils.h"

namespace VL {
namespace {

constexpr DWORD kPathCapacity = 260;
constexpr ThrowSite kGetFolderSite{"VL::MFCFrameworkApp<class LApplication>::GetFolder",
                                   "vlframework/include/../Application/ApplicationBaseWin", 572};

StringT<WCHAR, char> KnownFolder(int csidl) {
  WCHAR path[kPathCapacity] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, path))) return StringT<WCHAR, char>();
  return StringT<WCHAR, char>(path);
}

// path + "\" + name, made when missing.
StringT<WCHAR, char> SubFolder(const StringT<WCHAR, char>& path, const StringT<WCHAR, char>& name) {
  StringT<WCHAR, char> folder = path + StringT<WCHAR, char>(u"\\") + MakeValidFileName(name);
  EnsureDirectory(folder);
  return folder;
}

}  // namespace

MFCFrameworkAppBase* MFCFrameworkAppBase::GetHost() { return dynamic_cast<MFCFrameworkAppBase*>(AfxGetApp()); }

StringT<WCHAR, char> MFCFrameworkAppBase::GetCompanyName() { return Version(nullptr).GetCompanyName(); }
StringT<WCHAR, char> MFCFrameworkAppBase::GetProductName() { return Version(nullptr).GetProductName(); }
StringT<WCHAR, char> MFCFrameworkAppBase::GetProductVersion() { return Version(nullptr).GetProductVersion(); }

StringT<WCHAR, char> MFCFrameworkAppBase::GetFolder(int id) {
  switch (id) {
    case kProgramFolder: {
      WCHAR path[kPathCapacity] = {};
      DWORD length = GetModuleFileNameW(nullptr, path, kPathCapacity);
      StringT<WCHAR, char> file(length > 0 && length < kPathCapacity ? path : u"");
      int slash = file.ReverseFind(u'\\');
      return slash < 0 ? StringT<WCHAR, char>() : file.Left(slash);
    }
    case kResources:
      return StringT<WCHAR, char>(u"::");
    case kCommonData:
    case kUserData: {
      StringT<WCHAR, char> root = KnownFolder(id == kCommonData ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA);
      if (root.IsEmpty()) return root;
      return SubFolder(SubFolder(root, GetCompanyName()), GetProductName());
    }
    case kDocuments:
      return KnownFolder(CSIDL_PERSONAL);
    default:
      Throw<std::out_of_range>("Unknown Path ID.", kGetFolderSite);
  }
}

}  // namespace VL
