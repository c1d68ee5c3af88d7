#include "Application/MouseButtonParam.h"

#include "Utilities/ProcessObject.h"

namespace VL {

ReusePool<4>& LMouseButtonParam::GetPool() {
  static ProcessObject<ReuseAllocator<LMouseButtonParam, 4>> pool(ProcessObjectRow::kParameterPools);
  return *pool;
}
VL_BUILD_PROCESS_OBJECT(kParameterPools, LMouseButtonParam::GetPool);

void* LMouseButtonParam::operator new(size_t size) { return GetPool().Allocate(size); }
void LMouseButtonParam::operator delete(void* block) { GetPool().Free(block); }

ConstRCPtr<LMouseButtonParam> LMouseButtonParam::Create(int32_t button, const PointT<LONG>& point, int32_t modifiers,
                                                        bool doubleClick, int32_t buttonsHeld) {
  try {
    return ConstRCPtr<LMouseButtonParam>(new LMouseButtonParam(button, point, modifiers, doubleClick, buttonsHeld));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
