// A mask area of a size. A stencil carries no pixels: it names the area, and the renderers keep the
// current one in their render state; a back end that masks draws it from there.
#pragma once

#include "ObjectBase/RCPtr.h"
#include "Utilities/RectT.h"

namespace VL {

class LStencil : public virtual LRefCountedObject {
 public:
  static RCPtr<LStencil> Create(LONG width, LONG height);
  // A new stencil of this one's size.
  RCPtr<LStencil> CreateSameSize() const;

  LONG GetWidth() const { return width_; }
  LONG GetHeight() const { return height_; }
  // Always (0, 0, width, height).
  const RectT<LONG>& GetRect() const { return rect_; }

 protected:
  LStencil(LONG width, LONG height) : width_(width), height_(height), rect_{0, 0, width, height} {}
  ~LStencil() override = default;

 private:
  LONG width_;
  LONG height_;
  RectT<LONG> rect_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LStencil);
