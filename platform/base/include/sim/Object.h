// Reference-counted objects that user and kernel mode both reach (events first): a hidden header in front of
// the object's body keeps the count and the type, so the body pointer itself is the object (a PKEVENT from
// the kernel's side is the body of an event object).
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace sim {

// One static instance per kind of object; layers add their own kinds.
struct ObjectType {
  const char* name;
  bool waitable;  // the body starts with a DispatcherHeader
};

extern const ObjectType EventObjectType;
extern const ObjectType MutexObjectType;
extern const ObjectType SemaphoreObjectType;
extern const ObjectType ThreadObjectType;

// The largest alignment a body may need.
constexpr size_t kObjectBodyAlignment = 16;

// Allocates a zeroed body of `size` bytes holding one reference for the caller. `destroy` (may be null)
// runs on the body when the last reference goes, before the memory is freed.
void* CreateObject(const ObjectType* type, size_t size, void (*destroy)(void* body));
void ReferenceObject(void* body);
void DereferenceObject(void* body);
const ObjectType* TypeOfObject(const void* body);
// Objects alive in the process (leak checks).
size_t LiveObjectCount();

template <typename T, typename... Args>
T* NewObject(const ObjectType* type, Args&&... args) {
  static_assert(alignof(T) <= kObjectBodyAlignment);
  void* body = CreateObject(type, sizeof(T), [](void* p) { static_cast<T*>(p)->~T(); });
  return new (body) T(std::forward<Args>(args)...);
}

}  // namespace sim
