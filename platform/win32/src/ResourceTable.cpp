/*
 * Keeps a process-wide list of resource tables, each tagged with the host object that holds it,
 * and finds an entry by type and name. ModuleResources registers its array when constructed and
 * unregisters it when destroyed. Find compares keys that Key has normalised, so the integer 16,
 * "#16" and "#0016" meet on one entry, and text matches without regard to case. The mutex guards
 * only the list of tables; keys are computed before it is taken.
 */
#include "ResourceTable.h"

#include <sim/Unicode.h>
#include <windows.h>

#include <algorithm>

#include "LastError.h"
#include "ModuleTable.h"

namespace sim {

ResourceTable& ResourceTable::Instance() {
  // Never destroyed: modules unregister from their static destructors, which may run after ours.
  static ResourceTable* table = new ResourceTable();
  return *table;
}

// Example: integer 16 gives "#16"; "#0016" parses to 16 and gives "#16"; "#70000" is above 0xFFFF
// and stays text; "#1234567" has more than five digits and is upper-cased as text, so the parse
// loop never overflows.
std::u16string ResourceTable::Key(LPCWSTR identifier) {
  if (IS_INTRESOURCE(identifier)) return u"#" + Utf8ToUtf16(std::to_string(reinterpret_cast<ULONG_PTR>(identifier)));
  std::u16string_view text(identifier);
  bool number = text.size() > 1 && text.size() <= 6 && text[0] == u'#' &&
                std::all_of(text.begin() + 1, text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
  if (!number) return Upcase(text);
  unsigned value = 0;
  for (char16_t c : text.substr(1)) value = value * 10 + (c - u'0');
  return value <= 0xFFFF ? u"#" + Utf8ToUtf16(std::to_string(value)) : Upcase(text);
}

void ResourceTable::Register(const ResourceEntry* entries, size_t count) {
  Table table{ModuleTable::HostObjectOf(entries), entries, {}};
  // Each Resource points into `entries`, so that array must outlive its registration until
  // Unregister.
  for (size_t i = 0; i < count; ++i) table.resources.push_back({Key(entries[i].type), Key(entries[i].name), &entries[i]});
  std::lock_guard<std::mutex> guard(lock_);
  tables_.push_back(std::move(table));
}

void ResourceTable::Unregister(const ResourceEntry* entries) {
  std::lock_guard<std::mutex> guard(lock_);
  // Removes every table registered with that same array pointer.
  std::erase_if(tables_, [entries](const Table& table) { return table.entries == entries; });
}

const ResourceEntry* ResourceTable::Find(const void* hostObject, LPCWSTR name, LPCWSTR type) {
  std::u16string typeKey = Key(type);
  std::u16string nameKey = Key(name);
  std::lock_guard<std::mutex> guard(lock_);
  bool hasTable = false;
  bool hasType = false;
  for (const Table& table : tables_) {
    // A null host object matches no table, so the lookup ends with ERROR_RESOURCE_DATA_NOT_FOUND.
    if (hostObject == nullptr || table.hostObject != hostObject) continue;
    hasTable = true;
    for (const Resource& resource : table.resources) {
      if (resource.type != typeKey) continue;
      hasType = true;
      // The first match in registration order wins.
      if (resource.name == nameKey) return resource.entry;
    }
  }
  // The error tells how far the search got: no table for the host, tables but no resource of that
  // type, or the type but not the name.
  DWORD error = !hasTable ? ERROR_RESOURCE_DATA_NOT_FOUND
                          : !hasType ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND;
  return FailWith(error, static_cast<const ResourceEntry*>(nullptr));
}

ModuleResources::ModuleResources(const ResourceEntry* entries, size_t count) : entries_(entries) {
  ResourceTable::Instance().Register(entries, count);
}

ModuleResources::~ModuleResources() { ResourceTable::Instance().Unregister(entries_); }

}  // namespace sim
