/*
 * Wraps a wide string in a new taggable string object.
 */
#include "ObjectBase/WrapperStringable.h"

namespace VL {

ConstRCPtr<LTaggableObject> MakeStringable(const StringT<WCHAR, char>& text) { return LStringWrapper::Create(text); }

}  // namespace VL
