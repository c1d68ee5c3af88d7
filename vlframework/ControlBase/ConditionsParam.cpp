#include "ControlBase/ConditionsParam.h"

#include <new>

#include "ObjectBase/RCPtr.h"
#include "Utilities/ProcessObject.h"

namespace VL {

ReusePool<4>& LConditionsParam::GetPool() {
  static ProcessObject<ReuseAllocator<LConditionsParam, 4>> pool(ProcessObjectRow::kParameterPools);
  return *pool;
}
VL_BUILD_PROCESS_OBJECT(kParameterPools, LConditionsParam::GetPool);

void* LConditionsParam::operator new(size_t size) { return GetPool().Allocate(size); }
void LConditionsParam::operator delete(void* block) { GetPool().Free(block); }

RCPtr<LConditionsParam> LConditionsParam::Create() {
  try {
    return RCPtr<LConditionsParam>(new LConditionsParam());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace VL
