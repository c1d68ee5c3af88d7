// The resources of the loaded modules, by the host object (the shared object or the program) that holds
// each registered table. Lock order: the loader lock (ModuleTable) may be held while a module registers
// or unregisters its table here, so nothing here calls into the module table under this table's lock.
#pragma once

#include <sim/Resources.h>
#include <windef.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class ResourceTable {
 public:
  static ResourceTable& Instance();

  void Register(const ResourceEntry* entries, size_t count);
  void Unregister(const ResourceEntry* entries);
  // The entry of that type and name in the tables of `hostObject`; null with the last error set.
  const ResourceEntry* Find(const void* hostObject, LPCWSTR name, LPCWSTR type);

  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

 private:
  struct Resource {
    std::u16string type;  // both as Key() gives them
    std::u16string name;
    const ResourceEntry* entry;
  };
  struct Table {
    const void* hostObject;
    const ResourceEntry* entries;
    std::vector<Resource> resources;
  };

  ResourceTable() = default;
  // One spelling per resource identifier: "#" and the decimal number for a number (also one given as
  // "#0016"), else the text upper-cased.
  static std::u16string Key(LPCWSTR identifier);

  std::mutex lock_;
  std::vector<Table> tables_;
};

}  // namespace sim
