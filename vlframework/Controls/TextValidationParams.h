// The record a text box hands to the receivers of "NID_TEXTBOX_VALIDATING" and "NID_TEXTBOX_VALIDATED": the
// text being validated, which a validating receiver may replace, the box's text when the record was made,
// and whether the text is accepted, which a validating receiver may clear to refuse it.
//
// Threads: the UI thread only.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LTextValidationParams : public LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  // Both texts equal to text, valid.
  static RCPtr<LTextValidationParams> Create(const String& text);

  String text;
  String initialText;
  bool valid = true;

 protected:
  explicit LTextValidationParams(const String& value) : text(value), initialText(value) {}
  ~LTextValidationParams() override = default;
};

}  // namespace VL

VL_CLASS_NAME(VL::LTextValidationParams);
