// The skin and string-table reader sees documents that may come from a folder anyone can write: every
// input is read once as a skin document and once as a string-table document, by a fresh factory.
#include <cstddef>
#include <cstdint>

#include "ControlBase/ControlFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VL::RCPtr<VL::LControlFactory> skins = VL::LControlFactory::Create(u"Fuzz");
  skins->ParseXML(data, size);
  VL::RCPtr<VL::LControlFactory> strings = VL::LControlFactory::Create(u"Fuzz");
  // No documents: this only puts the reader into string-table mode with English as the language.
  strings->LoadStringTables(u"::", u"::", 9);
  strings->ParseXML(data, size);
  strings->GetApplicationStringTable();
  return 0;
}
