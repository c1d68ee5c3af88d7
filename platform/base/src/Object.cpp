/*
 * Allocates reference-counted objects with a hidden header placed directly before the body pointer
 * that callers receive. CreateObject starts the count at one and zeroes the body; ReferenceObject
 * and DereferenceObject adjust the count, and the dereference that drops it to zero runs the
 * optional destroy callback and frees the block. A global counter tracks how many objects are
 * alive.
 */
#include <sim/Object.h>

#include <sim/Fatal.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sim {

const ObjectType EventObjectType{"Event", true};
const ObjectType MutexObjectType{"Mutant", true};
const ObjectType SemaphoreObjectType{"Semaphore", true};
const ObjectType ThreadObjectType{"Thread", true};

namespace {

// alignas makes sizeof(ObjectHeader) a multiple of kObjectBodyAlignment, so the body at header + 1
// keeps that alignment.
struct alignas(kObjectBodyAlignment) ObjectHeader {
  std::atomic<int32_t> references;
  const ObjectType* type;
  void (*destroy)(void* body);
};

std::atomic<size_t> liveObjects{0};

ObjectHeader* HeaderOf(const void* body) {
  // Steps back exactly one header from the body pointer that CreateObject returned.
  return const_cast<ObjectHeader*>(static_cast<const ObjectHeader*>(body) - 1);
}

}  // namespace

void* CreateObject(const ObjectType* type, size_t size, void (*destroy)(void* body)) {
  // aligned_alloc wants a multiple of the alignment.
  size_t rounded = (size + kObjectBodyAlignment - 1) / kObjectBodyAlignment * kObjectBodyAlignment;
  void* memory = std::aligned_alloc(kObjectBodyAlignment, sizeof(ObjectHeader) + rounded);
  if (!memory) Fatal("out of memory creating a %s object", type->name);
  auto* header = new (memory) ObjectHeader{{1}, type, destroy};
  void* body = header + 1;
  // Only the requested size is zeroed, not the rounding padding after it.
  std::memset(body, 0, size);
  liveObjects.fetch_add(1, std::memory_order_relaxed);
  return body;
}

void ReferenceObject(void* body) {
  // fetch_add returns the previous count; a previous count of zero or less means the object had
  // already been released.
  if (HeaderOf(body)->references.fetch_add(1, std::memory_order_relaxed) <= 0) {
    Fatal("reference taken on a %s object that is already gone", HeaderOf(body)->type->name);
  }
}

void DereferenceObject(void* body) {
  ObjectHeader* header = HeaderOf(body);
  // acq_rel makes the writes of every earlier holder visible to the thread that ends up destroying
  // the object.
  int32_t before = header->references.fetch_sub(1, std::memory_order_acq_rel);
  // A previous count of exactly 1 means this call released the last reference and must destroy the
  // object.
  if (before > 1) return;
  if (before < 1) Fatal("a %s object was dereferenced more often than referenced", header->type->name);
  if (header->destroy) header->destroy(body);
  header->~ObjectHeader();
  std::free(header);
  liveObjects.fetch_sub(1, std::memory_order_relaxed);
}

const ObjectType* TypeOfObject(const void* body) { return HeaderOf(body)->type; }

size_t LiveObjectCount() { return liveObjects.load(std::memory_order_relaxed); }

}  // namespace sim
