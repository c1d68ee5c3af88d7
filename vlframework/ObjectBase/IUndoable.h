// An object whose last change can be undone.
#pragma once

#include "ObjectBase/IStringable.h"

namespace VL {

class IUndoable : public IStringable {
 public:
  virtual void Undo() = 0;

 protected:
  ~IUndoable() = default;
};

}  // namespace VL
