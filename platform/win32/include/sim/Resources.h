// Resources embedded in a module when it is built. cmake/VL.cmake's vl_resources(<target> TYPE <type>
// <name> <file>...) compiles the files into the program or library as data, with one ModuleResources
// object that registers them while the module is loaded; FindResourceW (<libloaderapi.h>) then finds them
// by the module's handle, the program's own or one that LoadLibraryW returned.
#pragma once

#include <cstddef>

namespace sim {

struct ResourceEntry {
  const char16_t* type;  // "VLXML", or "#16" for a numbered type
  const char16_t* name;  // "APP_SKINS", or "#1"
  const unsigned char* data;
  size_t size;  // 0 for an empty file; data still points at a readable byte
};

// The registration of one module's table, made by the generated code at the module's static start-up and
// undone when the module is unloaded. The table must live inside the module it belongs to: its address
// tells which module that is.
class ModuleResources {
 public:
  ModuleResources(const ResourceEntry* entries, size_t count);
  ~ModuleResources();
  ModuleResources(const ModuleResources&) = delete;
  ModuleResources& operator=(const ModuleResources&) = delete;

 private:
  const ResourceEntry* entries_;
};

}  // namespace sim
