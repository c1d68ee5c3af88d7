// One skin `Skin` element: the look list of a control and the font it asks for. Font values below their
// "set" thresholds (empty name, size under 1, style -1) leave the inherited font in force.
#pragma once

#include <cstdint>

#include "ControlBase/LookDescriptor.h"

namespace VL {

class LSkinDescriptor : public virtual LRefCountedObject {
 public:
  static RCPtr<LSkinDescriptor> Create(const StringT<WCHAR, char>& name) { return RCPtr<LSkinDescriptor>(new LSkinDescriptor(name)); }

  bool HasFontName() const { return !fontName.IsEmpty(); }
  bool HasFontSize() const { return fontSize >= 1; }
  bool HasFontStyle() const { return fontStyle != -1; }

  StringT<WCHAR, char> name;
  RCPtr<LLookList> lookList;
  bool fontInheritsFromParent = false;
  bool fontSizeIsRelative = false;
  StringT<WCHAR, char> fontName;
  float fontSize = 0;
  int32_t fontStyle = -1;  // 1 bold, 2 italic, 4 underline, 8 strikeout

 protected:
  explicit LSkinDescriptor(const StringT<WCHAR, char>& name) : name(name) {}
  ~LSkinDescriptor() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LSkinDescriptor);
