// A value made into a taggable framework object whose text form comes from ToText; the wrapper is the
// value itself too, so it can be read wherever the value is. The one instance wraps a wide string
// (LStringWrapper); MakeStringable makes the item data of list and combo items from their texts.
#pragma once

#include "ObjectBase/TaggableObject.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

template <class V, StringT<WCHAR, char> (*ToText)(const V&), class Base>
class LWrapperStringable : public V, public virtual Base {
 public:
  static ConstRCPtr<LWrapperStringable> Create(const V& value) {
    return ConstRCPtr<LWrapperStringable>(new LWrapperStringable(value));
  }

  StringT<WCHAR, char> ToString() const override { return ToText(*this); }

 private:
  explicit LWrapperStringable(const V& value) : V(value) {}
  ~LWrapperStringable() override = default;
};

using LStringWrapper = LWrapperStringable<StringT<WCHAR, char>, &StringToString, LTaggableObject>;

// The text wrapped as a taggable object, held once by the result.
ConstRCPtr<LTaggableObject> MakeStringable(const StringT<WCHAR, char>& text);

}  // namespace VL

VL_TYPE_NAME(VL::LStringWrapper,
             "class VL::LWrapperStringable<class VL::StringT<wchar_t,char>,&VL::StringToString,class "
             "VL::LTaggableObject>");
