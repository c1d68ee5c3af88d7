// A second process of the simulated machine for the cross-process tests. Commands:
//   root                          prints the machine root
//   import <text>                 seeds the registry with the text
//   export <kernel path>          prints the text of a key and its sub-keys
//   fill <kernel path> <prefix> <count>
//                                 sets REG_DWORD values <prefix>0.. one call each
#include <sim/MachineRoot.h>
#include <sim/RegistryStore.h>
#include <sim/Unicode.h>
#include <winnt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "registry peer: %s\n", what);
  return 1;
}

int Fill(const std::string& path, const std::string& prefix, int count) {
  sim::RegistryStore& store = sim::RegistryStore::Instance();
  sim::RegHandle key;
  if (store.CreateKey(0, sim::Utf8ToUtf16(path), KEY_ALL_ACCESS, sim::RegView::Native, key) != sim::RegStatus::Ok)
    return Fail("cannot create the key");
  for (int i = 0; i < count; ++i) {
    DWORD value = static_cast<DWORD>(i);
    if (store.SetValue(key, sim::Utf8ToUtf16(prefix + std::to_string(i)), REG_DWORD, &value, 4) != sim::RegStatus::Ok)
      return Fail("cannot set a value");
  }
  store.CloseKey(key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  sim::RegistryStore& store = sim::RegistryStore::Instance();
  if (command == "root" && argc == 2) {
    std::printf("%s", sim::MachineRoot().c_str());
    return 0;
  }
  if (command == "import" && argc == 3) {
    std::string error;
    if (store.Import(argv[2], &error) != sim::RegStatus::Ok)
      return Fail(error.empty() ? "cannot import" : error.c_str());
    return 0;
  }
  if (command == "export" && argc == 3) {
    std::string text;
    if (store.Export(sim::Utf8ToUtf16(argv[2]), text) != sim::RegStatus::Ok) return Fail("cannot export");
    std::printf("%s", text.c_str());
    return 0;
  }
  if (command == "fill" && argc == 5) return Fill(argv[2], argv[3], std::atoi(argv[4]));
  return Fail("usage: root | import <text> | export <path> | fill <path> <prefix> <count>");
}
