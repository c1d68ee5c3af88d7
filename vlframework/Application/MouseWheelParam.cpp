#include "Application/MouseWheelParam.h"

#include "Utilities/ProcessObject.h"

namespace VL {

ReusePool<4>& LMouseWheelParam::GetPool() {
  static ProcessObject<ReuseAllocator<LMouseWheelParam, 4>> pool(ProcessObjectRow::kParameterPools);
  return *pool;
}
VL_BUILD_PROCESS_OBJECT(kParameterPools, LMouseWheelParam::GetPool);

void* LMouseWheelParam::operator new(size_t size) { return GetPool().Allocate(size); }
void LMouseWheelParam::operator delete(void* block) { GetPool().Free(block); }

ConstRCPtr<LMouseWheelParam> LMouseWheelParam::Create(const PointT<LONG>& point, int32_t modifiers,
                                                      int32_t direction) {
  try {
    return ConstRCPtr<LMouseWheelParam>(new LMouseWheelParam(point, modifiers, direction));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
