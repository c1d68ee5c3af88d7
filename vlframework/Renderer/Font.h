// A font of the renderers. So far only what the process-wide font map needs of it: a framework object,
// keyed by identity, with its face, size and style.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LFont : public virtual LRefCountedObject {
 public:
  static RCPtr<LFont> GetFont(const StringT<WCHAR, char>& name, float size, int style) {
    return RCPtr<LFont>(new LFont(name, size, style));
  }

  const StringT<WCHAR, char>& GetName() const { return name_; }
  float GetSize() const { return size_; }
  int GetStyle() const { return style_; }

 protected:
  LFont(const StringT<WCHAR, char>& name, float size, int style) : name_(name), size_(size), style_(style) {}
  ~LFont() override = default;

 private:
  StringT<WCHAR, char> name_;
  float size_;
  int style_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFont);
