/*
 * Puts the panel's parts on the simulated machine in order: first the ini-file library into the
 * program folder, then three text values into the registry through WriteText, then the process's
 * program path. The first step that fails sets error and returns false, and the steps after it do
 * not run.
 */
#include "PanelInstall.h"

#include <sim/Modules.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <HalvernInterface.h>

namespace panelrun {
namespace {

constexpr char16_t kPanelFolder[] = u"C:\\Program Files\\Ostrand\\Panel";
constexpr char16_t kPanelProgram[] = u"C:\\Program Files\\Ostrand\\Panel\\panel.exe";
constexpr char16_t kProductCode[] = u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

// Creates or opens the key in the view asked for (KEY_WOW64_32KEY, or 0 for the default) and sets
// one REG_SZ value. The byte count includes the terminating null, so "panel.exe", 9 characters,
// takes 20 bytes.
bool WriteText(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& text, REGSAM view) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      DWORD((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

}  // namespace

bool InstallPanel(const std::string& iniLibraryFile, std::string* error) {
  if (!sim::InstallModule(iniLibraryFile, std::u16string(kPanelFolder) + u"\\Tollard.dll"))
    return *error = "cannot install the ini-file library", false;
  if (!WriteText(HKEY_LOCAL_MACHINE, kDriverRegistryKey, u"ControlPanelApp", u"panel.exe", KEY_WOW64_32KEY) ||
      !WriteText(HKEY_LOCAL_MACHINE, kDriverRegistryKey, u"ProductCode", kProductCode, 0) ||
      !WriteText(HKEY_LOCAL_MACHINE,
                 std::u16string(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProductCode,
                 u"DisplayVersion", u"5.10.6029", 0))
    return *error = "cannot write the panel's registry values", false;
  return sim::SetProgramPath(kPanelProgram) ? true : (*error = "cannot name the program", false);
}

}  // namespace panelrun
