// An object with a text form.
#pragma once

#include "ObjectBase/StringForward.h"

namespace VL {

class IStringable {
 public:
  virtual StringT<WCHAR, char> ToString() const = 0;

 protected:
  ~IStringable() = default;
};

}  // namespace VL
