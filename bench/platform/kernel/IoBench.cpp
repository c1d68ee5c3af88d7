// What the audio path pays the I/O manager per transfer: an IRP sent to a device that completes it at once
// and kept by its creator's completion routine, reused for the next trip; and a remove-lock reference taken
// and dropped. Each is printed beside its bare reference: an indirect call there and back, an interlocked
// increment and decrement.
#include <benchmark/benchmark.h>

#include <ntddk.h>

namespace {

NTSTATUS CompleteAtOnce(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

NTSTATUS Keep(PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_MORE_PROCESSING_REQUIRED; }

void BM_IrpRoundTrip(benchmark::State& state) {
  DRIVER_OBJECT driver{};
  driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = CompleteAtOnce;
  PDEVICE_OBJECT device;
  IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  PIRP irp = IoAllocateIrp(2, FALSE);
  for (auto _ : state) {
    IoReuseIrp(irp, STATUS_SUCCESS);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    IoSetCompletionRoutine(irp, Keep, nullptr, TRUE, TRUE, TRUE);
    benchmark::DoNotOptimize(IoCallDriver(device, irp));
  }
  IoFreeIrp(irp);
  IoDeleteDevice(device);
}
BENCHMARK(BM_IrpRoundTrip);

// Reference: a call through a pointer to a routine that calls back through another.
NTSTATUS (*volatile dispatchReference)(PDEVICE_OBJECT, PIRP) = CompleteAtOnce;
PIO_COMPLETION_ROUTINE volatile routineReference = Keep;
NTSTATUS BareDispatch(PDEVICE_OBJECT device, PIRP irp) { return routineReference(device, irp, nullptr); }

void BM_IrpRoundTripReference_IndirectCalls(benchmark::State& state) {
  dispatchReference = BareDispatch;
  for (auto _ : state) benchmark::DoNotOptimize(dispatchReference(nullptr, nullptr));
}
BENCHMARK(BM_IrpRoundTripReference_IndirectCalls);

void BM_RemoveLockPair(benchmark::State& state) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, 0x68636E42, 0, 0);  // "Bnch"
  for (auto _ : state) {
    benchmark::DoNotOptimize(IoAcquireRemoveLock(&lock, nullptr));
    IoReleaseRemoveLock(&lock, nullptr);
  }
}
BENCHMARK(BM_RemoveLockPair);

void BM_RemoveLockPairReference_Interlocked(benchmark::State& state) {
  LONG count = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(InterlockedIncrement(&count));
    InterlockedDecrement(&count);
  }
}
BENCHMARK(BM_RemoveLockPairReference_Interlocked);

}  // namespace
