#include "ControlBase/ValueParam.h"

#include <new>

#include "Utilities/ProcessObject.h"

namespace VL {

ReusePool<4>& LValueParam::GetPool() {
  static ProcessObject<ReuseAllocator<LValueParam, 4>> pool(ProcessObjectRow::kParameterPools);
  return *pool;
}
VL_BUILD_PROCESS_OBJECT(kParameterPools, LValueParam::GetPool);

void* LValueParam::operator new(size_t size) { return GetPool().Allocate(size); }
void LValueParam::operator delete(void* block) { GetPool().Free(block); }

ConstRCPtr<LValueParam> LValueParam::Create(double normalizedValue, double value) {
  try {
    return ConstRCPtr<LValueParam>(new LValueParam(normalizedValue, value));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
