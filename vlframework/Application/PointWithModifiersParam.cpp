#include "Application/PointWithModifiersParam.h"

#include "Utilities/ProcessObject.h"

namespace VL {

ReusePool<4>& LPointWithModifiersParam::GetPool() {
  static ProcessObject<ReuseAllocator<LPointWithModifiersParam, 4>> pool(ProcessObjectRow::kParameterPools);
  return *pool;
}
VL_BUILD_PROCESS_OBJECT(kParameterPools, LPointWithModifiersParam::GetPool);

void* LPointWithModifiersParam::operator new(size_t size) { return GetPool().Allocate(size); }
void LPointWithModifiersParam::operator delete(void* block) { GetPool().Free(block); }

ConstRCPtr<LPointWithModifiersParam> LPointWithModifiersParam::Create(const PointT<LONG>& point, int32_t modifiers) {
  try {
    return ConstRCPtr<LPointWithModifiersParam>(new LPointWithModifiersParam(point, modifiers));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
