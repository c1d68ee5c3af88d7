// The definitions a pooled parameter class shares, in its own unit: its process-wide pool (one
// ReuseAllocator per class, all at the parameter pools' row, built before main) and the allocation
// operators that take its objects from that pool and give them back. The class declares
//   static ReusePool<4>& GetPool();
//   static void* operator new(size_t size);
//   static void operator delete(void* block);
// and its unit says VL_POOLED_PARAMETER(Class) at namespace scope inside namespace VL.
#pragma once

#include "Utilities/ProcessObject.h"
#include "Utilities/Storage/ReuseAllocator.h"

#define VL_POOLED_PARAMETER(Class)                                                               \
  ReusePool<4>& Class::GetPool() {                                                               \
    static ProcessObject<ReuseAllocator<Class, 4>> pool(ProcessObjectRow::kParameterPools);     \
    return *pool;                                                                                \
  }                                                                                              \
  VL_BUILD_PROCESS_OBJECT(kParameterPools, Class::GetPool);                                      \
  void* Class::operator new(size_t size) { return GetPool().Allocate(size); }                    \
  void Class::operator delete(void* block) { GetPool().Free(block); }
