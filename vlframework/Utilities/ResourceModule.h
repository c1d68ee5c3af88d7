// The program's resources as the framework names them. A document or image name that begins with "::"
// names a resource of the application's resource module: the rest of the name upper-cased, with every "."
// and blank turned into "_" ("::Skins.xml" is SKINS_XML). The resource module is the program's own until
// the application host sets another; it is read on the UI thread while skins and images load.
#pragma once

#include <windows.h>

#include "Utilities/Storage/StringT.h"

namespace VL {

HMODULE GetResourceModule();
void SetResourceModule(HMODULE module);

// True when the name begins with "::".
bool IsResourceName(const StringT<WCHAR, char>& name);
// The resource name of a "::" name ("::Tarvix.png" gives TARVIX_PNG).
StringT<WCHAR, char> ResourceNameOf(const StringT<WCHAR, char>& name);
// The bytes of the "::" name's resource of that type in the resource module, in place; false when there is
// no such resource. An empty resource is found with size 0.
bool FindResourceBytes(const StringT<WCHAR, char>& name, LPCWSTR type, const BYTE*& data, DWORD& size);

}  // namespace VL
