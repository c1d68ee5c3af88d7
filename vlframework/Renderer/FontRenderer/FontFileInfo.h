// The record of one installed font file or face. So far only what the process-wide font registries need
// of it: the file's path. The system font scan fills in the rest.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LFontFileInfo : public virtual LRefCountedObject {
 public:
  static RCPtr<LFontFileInfo> Create(const StringT<WCHAR, char>& path) { return RCPtr<LFontFileInfo>(new LFontFileInfo(path)); }

  const StringT<WCHAR, char>& GetPath() const { return path_; }

 protected:
  explicit LFontFileInfo(const StringT<WCHAR, char>& path) : path_(path) {}
  ~LFontFileInfo() override = default;

 private:
  StringT<WCHAR, char> path_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFontFileInfo);
