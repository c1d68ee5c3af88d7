// Prints what this build contains and checks that the platform base behaves on this machine.
#include <guiddef.h>
#include <sim/MachineRoot.h>
#include <sim/RegistryStore.h>
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>
#include <sys/stat.h>
#include <winnt.h>

#include <cstdio>
#include <string>

namespace {

// One named check: run fills detail with what it looked at and returns whether it passed.
struct Check {
  const char* name;
  bool (*run)(std::string& detail);
};

bool CheckGuid(std::string& detail) {
  GUID g{};
  detail = "{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";
  // Round trip: the text must parse and then format back to exactly the same characters, braces
  // and case included.
  return sim::ParseGuid(detail.c_str(), g) && sim::FormatGuid(g) == detail;
}

bool CheckRoot(std::string& detail) {
  detail = sim::MachineRoot();
  struct stat info;
  // Detail shows the machine root, but the check passes only when drive C's folder holds
  // Windows/System32 as a folder.
  return stat((sim::DriveFolder(u'C') + "/Windows/System32").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CheckPaths(std::string& detail) {
  sim::MappedPath mapped;
  if (!sim::MapWindowsPath(u"c:/program files/../PROGRAM FILES\\Ostrand", mapped)) return false;
  detail = sim::Utf16ToUtf8(mapped.windows) + " -> " + mapped.host;
  // The expected host path has the folder names' own casing, so this passes only when ".." is
  // resolved and the backslash and differently cased names map onto it.
  return mapped.host == sim::DriveFolder(u'C') + "/Program Files/Ostrand";
}

// Writes in the 32-bit view, reads back through the explicit Wow6432Node path, then cleans up.
bool CheckRegistry(std::string& detail) {
  sim::RegistryStore& store = sim::RegistryStore::Instance();
  // The open-key count is compared at the end, so a handle left open by any step fails the check.
  const size_t open = store.OpenKeyCount();
  sim::RegHandle key;
  if (store.CreateKey(0, u"\\Registry\\Machine\\Software\\Selfcheck", KEY_ALL_ACCESS, sim::RegView::Wow32, key) !=
      sim::RegStatus::Ok)
    return false;
  DWORD written = 0x5E1F, read = 0;
  store.SetValue(key, u"Value", REG_DWORD, &written, sizeof written);
  sim::RegHandle native;
  // The key is opened by another spelling of its name and the value is read back as "value", so
  // the check also needs names matched without regard to case.
  bool ok = store.OpenKey(0, u"\\Registry\\Machine\\Software\\Wow6432Node\\SELFCHECK", KEY_READ,
                          sim::RegView::Native, native) == sim::RegStatus::Ok;
  if (ok) {
    sim::RegValueInfo info;
    ok = store.QueryValue(native, u"value", info, &read, sizeof read) == sim::RegStatus::Ok && read == written;
    store.CloseKey(native);
  }
  // The delete comes first in the expression, so the key is removed even when reading failed.
  ok = store.DeleteKey(key) == sim::RegStatus::Ok && ok;
  store.CloseKey(key);
  ok = ok && store.OpenKeyCount() == open;
  detail = "32-bit view write, native read, delete";
  return ok;
}

const Check kPlatformBase[] = {
    {"guid", CheckGuid},
    {"machine root", CheckRoot},
    {"path mapping", CheckPaths},
    {"registry", CheckRegistry},
};

}  // namespace

int main() {
  std::printf("build contains: %s\n", VL_BUILD_AREAS);
  bool all = true;
  std::printf("platform base:\n");
  // Every check runs and prints even after one has failed; the exit code is 1 if any did.
  for (const Check& check : kPlatformBase) {
    std::string detail;
    bool ok = check.run(detail);
    all = all && ok;
    std::printf("  %-14s %s  %s\n", check.name, ok ? "ok" : "FAILED", detail.c_str());
  }
  return all ? 0 : 1;
}
