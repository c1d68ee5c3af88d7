// The product's model for tests that hand the buffer ring its capture themselves, on a device without a
// bus below it: its open succeeds without the engine (which stays closed and never streams), and its clock
// status is what the test sets (the product's only source is internal and always locked).
#pragma once

#include <HardwareModel.h>
#include <PoolTags.h>

#include <cstring>
#include <new>

class ScriptedModel final : public TarvixModel {
 public:
  // Destroyed with TarvixModel::Destroy.
  static ScriptedModel* Create(DeviceContext* owner) {
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(ScriptedModel), POOL_TAG_OBJECT);
    memset(memory, 0, sizeof(ScriptedModel));
    return new (memory) ScriptedModel(owner);
  }
  NTSTATUS ModelOpen() override {
    WriteRelease(&started, 1);
    return STATUS_SUCCESS;
  }
  LONG ModelGetClockStatus() override { return clock; }
  // The test hands the ring its capture: its clients run without streams, whose start fails only where the
  // test says so.
  NTSTATUS ModelPrepareStart() override { return prepareStart; }
  NTSTATUS ModelStreamingStatus() override { return STATUS_SUCCESS; }

  volatile LONG clock = CLOCK_STATUS_LOCKED;
  NTSTATUS prepareStart = STATUS_SUCCESS;

 private:
  explicit ScriptedModel(DeviceContext* owner) : TarvixModel(owner, 3) { ApplyInitialConfiguration(); }
};
