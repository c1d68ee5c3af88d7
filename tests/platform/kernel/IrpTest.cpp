// IRPs through a two-device stack: completion routines bottom-up at the completer's IRQL, pending marks,
// STATUS_MORE_PROCESSING_REQUIRED keeping the IRP, cancel routines, and the verifier's IRP faults.
#include <ntddk.h>

#include <km/Verifier.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The bottom's dispatch either completes in place, pends and keeps the IRP, or pends with
// CancelHeld set as its cancel routine.
enum class BottomMode { CompleteAtOnce, Pend, PendCancelable };

// Extension of the bottom device, built by placement new in SetUp. `held` is written with a
// release store in BottomDispatch, so another thread can spin on it with an acquire load.
// `cancelIrql` keeps 0xFF until CancelHeld runs.
struct Bottom {
  BottomMode mode = BottomMode::CompleteAtOnce;
  PIRP held = nullptr;
  KIRQL cancelIrql = 0xFF;
};

// Shared through the completion-routine context by TopRoutine and CreatorRoutine. Each row of a
// test resets it with `trace = Trace{}`. `topIrql` keeps 0xFF when the top routine never runs.
struct Trace {
  std::vector<std::string> events;
  bool topSetsRoutine = true;
  NTSTATUS topAnswer = STATUS_CONTINUE_COMPLETION;
  NTSTATUS creatorAnswer = STATUS_MORE_PROCESSING_REQUIRED;
  KIRQL topIrql = 0xFF;
  BOOLEAN topPendingReturned = FALSE;
  BOOLEAN creatorPendingReturned = FALSE;
  PDEVICE_OBJECT topRoutineDevice = nullptr;
  // Starts non-null, so a later nullptr proves the creator's routine ran and was handed no device,
  // not that the field was never written.
  PDEVICE_OBJECT creatorRoutineDevice = reinterpret_cast<PDEVICE_OBJECT>(1);
  NTSTATUS creatorStatus = 0;
};

// Extension of the top device. `lower` is what IoAttachDeviceToDeviceStack returned.
struct Top {
  PDEVICE_OBJECT lower;
  Trace* trace;
};

// Entered holding the cancel spin lock, so the test expects DISPATCH_LEVEL here. The lock is
// released at the IRQL saved in CancelIrql before `held` is cleared and the IRP completed, so the
// routines above see STATUS_CANCELLED without running under that lock.
VOID CancelHeld(PDEVICE_OBJECT device, PIRP irp) {
  auto* bottom = static_cast<Bottom*>(device->DeviceExtension);
  bottom->cancelIrql = KeGetCurrentIrql();
  IoReleaseCancelSpinLock(irp->CancelIrql);
  bottom->held = nullptr;
  irp->IoStatus.Status = STATUS_CANCELLED;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

NTSTATUS BottomDispatch(PDEVICE_OBJECT device, PIRP irp) {
  auto* bottom = static_cast<Bottom*>(device->DeviceExtension);
  if (bottom->mode == BottomMode::CompleteAtOnce) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 5;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
  }
  // The pending mark must be set before returning STATUS_PENDING, so the routines above see
  // PendingReturned. It and the cancel routine are set before `held` is published, so a thread
  // that sees `held` finds the IRP ready.
  IoMarkIrpPending(irp);
  if (bottom->mode == BottomMode::PendCancelable) IoSetCancelRoutine(irp, CancelHeld);
  __atomic_store_n(&bottom->held, irp, __ATOMIC_RELEASE);
  return STATUS_PENDING;
}

// Records what it saw, then passes the pending mark up when the lower driver pended. It does not
// do this when it keeps the IRP with STATUS_MORE_PROCESSING_REQUIRED.
NTSTATUS TopRoutine(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
  auto* trace = static_cast<Trace*>(context);
  trace->events.push_back("top routine");
  trace->topIrql = KeGetCurrentIrql();
  trace->topPendingReturned = irp->PendingReturned;
  trace->topRoutineDevice = device;
  if (irp->PendingReturned && trace->topAnswer != STATUS_MORE_PROCESSING_REQUIRED) IoMarkIrpPending(irp);
  return trace->topAnswer;
}

// Copies its own location to the next so the bottom sees the same READ. The routine is left out
// when `topSetsRoutine` is false, to show the pending mark travelling up without it.
NTSTATUS TopDispatch(PDEVICE_OBJECT device, PIRP irp) {
  auto* top = static_cast<Top*>(device->DeviceExtension);
  IoCopyCurrentIrpStackLocationToNext(irp);
  // The three TRUEs call the routine on success, on error and on cancel.
  if (top->trace->topSetsRoutine) IoSetCompletionRoutine(irp, TopRoutine, top->trace, TRUE, TRUE, TRUE);
  return IoCallDriver(top->lower, irp);
}

// `creatorAnswer` defaults to STATUS_MORE_PROCESSING_REQUIRED, so the creator gets the IRP back
// and the test can free it with IoFreeIrp.
NTSTATUS CreatorRoutine(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
  auto* trace = static_cast<Trace*>(context);
  trace->events.push_back("creator routine");
  trace->creatorPendingReturned = irp->PendingReturned;
  trace->creatorRoutineDevice = device;
  trace->creatorStatus = irp->IoStatus.Status;
  return trace->creatorAnswer;
}

bool Contains(const std::vector<std::string>& failures, const char* text) {
  for (const std::string& failure : failures) {
    if (failure.find(text) != std::string::npos) return true;
  }
  return false;
}

// Public: the fault rows reach into it.
class IrpStack : public ::testing::Test {
 public:
  // Placement new builds each extension in the memory IoCreateDevice sized for it. The top's
  // `lower` comes from attaching, which is also what gives the top device a stack size covering
  // both devices.
  void SetUp() override {
    bottomDriver.MajorFunction[IRP_MJ_READ] = BottomDispatch;
    topDriver.MajorFunction[IRP_MJ_READ] = TopDispatch;
    ASSERT_EQ(IoCreateDevice(&bottomDriver, sizeof(Bottom), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &bottomDevice),
              STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(&topDriver, sizeof(Top), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &topDevice),
              STATUS_SUCCESS);
    bottom = new (bottomDevice->DeviceExtension) Bottom;
    PDEVICE_OBJECT lower = IoAttachDeviceToDeviceStack(topDevice, bottomDevice);
    new (topDevice->DeviceExtension) Top{lower, &trace};
  }

  // Detaches before deleting either device, so the top is no longer attached when it goes.
  void TearDown() override {
    IoDetachDevice(bottomDevice);
    IoDeleteDevice(topDevice);
    IoDeleteDevice(bottomDevice);
  }

  // An IRP for the whole stack with the creator's routine in its first location.
  PIRP NewIrp(bool withRoutine = true) {
    // Sized from the top device's StackSize, which counts both devices after the attach. The
    // creator has no location of its own, so its routine is handed a null device. Without a
    // routine, the verifier's "not kept by its creator" row fires.
    PIRP irp = IoAllocateIrp(topDevice->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_READ;
    if (withRoutine) IoSetCompletionRoutine(irp, CreatorRoutine, &trace, TRUE, TRUE, TRUE);
    return irp;
  }

  // Drops the returned status; the fault rows look only at what the verifier captures.
  void IoCallDriverChecked(PIRP irp) { IoCallDriver(topDevice, irp); }

  // Completes the IRP the bottom holds, from DISPATCH_LEVEL as a DPC or a bus completion would.
  void CompleteHeldAtDispatch(NTSTATUS status) {
    // Needs `held` non-null. It is cleared before completing, and the raise makes every completion
    // routine run at DISPATCH_LEVEL, which the "pended" row expects of the top routine.
    PIRP irp = bottom->held;
    bottom->held = nullptr;
    irp->IoStatus.Status = status;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    KeLowerIrql(old);
  }

  DRIVER_OBJECT bottomDriver{};
  DRIVER_OBJECT topDriver{};
  PDEVICE_OBJECT bottomDevice = nullptr;
  PDEVICE_OBJECT topDevice = nullptr;
  Bottom* bottom = nullptr;
  Trace trace;
};

TEST_F(IrpStack, CompletionRoutinesRunBottomUp) {
  struct Row {
    const char* name;
    BottomMode mode;
    bool topSetsRoutine;
    NTSTATUS callAnswer;
    KIRQL routineIrql;
    BOOLEAN pendingReturned;
  };
  const Row rows[] = {
      {"completed in the dispatch routine", BottomMode::CompleteAtOnce, true, STATUS_SUCCESS, PASSIVE_LEVEL, FALSE},
      {"pended, completed later at DISPATCH_LEVEL", BottomMode::Pend, true, STATUS_PENDING, DISPATCH_LEVEL, TRUE},
      // With no routine in the middle, the pending mark travels up to the creator's routine by itself.
      {"pended through a layer without a routine", BottomMode::Pend, false, STATUS_PENDING, 0xFF, TRUE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh trace, because earlier rows leave events and answers behind.
    trace = Trace{};
    trace.topSetsRoutine = row.topSetsRoutine;
    bottom->mode = row.mode;
    PIRP irp = NewIrp();
    EXPECT_EQ(IoCallDriver(topDevice, irp), row.callAnswer);
    // A pended IRP has run no routine yet; only CompleteHeldAtDispatch starts the walk up.
    if (row.mode == BottomMode::Pend) {
      EXPECT_TRUE(trace.events.empty());
      CompleteHeldAtDispatch(STATUS_SUCCESS);
    }
    if (row.topSetsRoutine) {
      EXPECT_EQ(trace.events, (std::vector<std::string>{"top routine", "creator routine"}));
      EXPECT_EQ(trace.topPendingReturned, row.pendingReturned);
      EXPECT_EQ(trace.topRoutineDevice, topDevice);
    } else {
      EXPECT_EQ(trace.events, std::vector<std::string>{"creator routine"});
    }
    EXPECT_EQ(trace.topIrql, row.routineIrql);
    EXPECT_EQ(trace.creatorPendingReturned, row.pendingReturned);
    EXPECT_EQ(trace.creatorRoutineDevice, nullptr);  // no location above the creator's
    // A fully completed IRP's CurrentLocation is back one past its last location.
    EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
    IoFreeIrp(irp);
  }
}

// STATUS_MORE_PROCESSING_REQUIRED stops the walk; the routine's driver may finish the completion later.
TEST_F(IrpStack, MoreProcessingRequiredKeepsTheIrp) {
  trace.topAnswer = STATUS_MORE_PROCESSING_REQUIRED;
  PIRP irp = NewIrp();
  // IoCallDriver still returns the bottom's STATUS_SUCCESS, even though the top routine stopped
  // the walk.
  EXPECT_EQ(IoCallDriver(topDevice, irp), STATUS_SUCCESS);
  EXPECT_EQ(trace.events, std::vector<std::string>{"top routine"});
  EXPECT_EQ(IoGetCurrentIrpStackLocation(irp)->DeviceObject, topDevice);  // back at the top driver's location
  irp->IoStatus.Information = 9;
  // Completing again from the top driver's location resumes the walk. Only the creator's routine
  // is left to run, and the Information set here reaches it unchanged.
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"top routine", "creator routine"}));
  EXPECT_EQ(irp->IoStatus.Information, 9u);
  // Reused, the same IRP makes the trip again.
  IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED);
  // After reuse the next location's major function and the creator's routine have to be set again,
  // as NewIrp does.
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  IoSetCompletionRoutine(irp, CreatorRoutine, &trace, TRUE, TRUE, TRUE);
  trace = Trace{};
  EXPECT_EQ(IoCallDriver(topDevice, irp), STATUS_SUCCESS);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"top routine", "creator routine"}));
  IoFreeIrp(irp);
}

TEST_F(IrpStack, CancelCallsTheCancelRoutineUnderTheCancelLock) {
  bottom->mode = BottomMode::PendCancelable;
  PIRP irp = NewIrp();
  ASSERT_EQ(IoCallDriver(topDevice, irp), STATUS_PENDING);
  // Returns TRUE because a cancel routine was found and called. Afterwards the caller is back at
  // PASSIVE_LEVEL, since CancelHeld released the lock at the saved IRQL.
  EXPECT_TRUE(IoCancelIrp(irp));
  EXPECT_EQ(bottom->cancelIrql, DISPATCH_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_EQ(trace.creatorStatus, STATUS_CANCELLED);
  EXPECT_TRUE(irp->Cancel);
  IoFreeIrp(irp);

  // Without a cancel routine the IRP is only marked; its driver completes it as usual.
  bottom->mode = BottomMode::Pend;
  trace = Trace{};
  irp = NewIrp();
  ASSERT_EQ(IoCallDriver(topDevice, irp), STATUS_PENDING);
  // No cancel routine, so IoCancelIrp returns FALSE. It only sets Cancel, and the bottom's normal
  // completion with STATUS_SUCCESS stands.
  EXPECT_FALSE(IoCancelIrp(irp));
  EXPECT_TRUE(irp->Cancel);
  CompleteHeldAtDispatch(STATUS_SUCCESS);
  EXPECT_EQ(trace.creatorStatus, STATUS_SUCCESS);
  IoFreeIrp(irp);
}

TEST_F(IrpStack, ForwardSynchronouslyGivesTheIrpBack) {
  bottom->mode = BottomMode::Pend;
  // One location more than the bottom needs; IoSetNextIrpStackLocation makes that extra one the
  // caller's current location. IoForwardIrpSynchronously copies it down, calls the bottom and
  // waits until the completer thread finishes the IRP.
  PIRP irp = IoAllocateIrp(bottomDevice->StackSize + 1, FALSE);
  IoSetNextIrpStackLocation(irp);  // the caller's own location, as in a dispatch routine
  IoGetCurrentIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  // The bottom completes from another thread while the caller waits.
  std::thread completer([this] {
    while (__atomic_load_n(&bottom->held, __ATOMIC_ACQUIRE) == nullptr) std::this_thread::yield();
    CompleteHeldAtDispatch(STATUS_SUCCESS);
  });
  EXPECT_TRUE(IoForwardIrpSynchronously(bottomDevice, irp));
  completer.join();
  EXPECT_EQ(irp->IoStatus.Information, 0u);
  EXPECT_EQ(irp->IoStatus.Status, STATUS_SUCCESS);
  IoFreeIrp(irp);
}

// Each fault the verifier follows IRPs for, provoked on purpose.
TEST_F(IrpStack, VerifierCatchesIrpFaults) {
  struct Row {
    const char* name;
    void (*provoke)(IrpStack& test);
    const char* failure;
  };
  const Row rows[] = {
      {"completed twice",
       [](IrpStack& test) {
         // The creator's routine keeps the IRP, so when IoCallDriverChecked returns it is already
         // back with its creator and a second completion is reported.
         PIRP irp = test.NewIrp();
         test.IoCallDriverChecked(irp);
         IoCompleteRequest(irp, IO_NO_INCREMENT);  // the creator already has it back
         IoFreeIrp(irp);
       },
       "IoCompleteRequest: IRP"},
      {"completed twice by the driver",
       [](IrpStack& test) {
         // Here the creator's routine lets the completion finish, so the second IoCompleteRequest
         // on `held` is reported as completed twice.
         test.bottom->mode = BottomMode::Pend;
         PIRP irp = test.NewIrp();
         test.trace.creatorAnswer = STATUS_CONTINUE_COMPLETION;  // nothing keeps it: it is finished
         test.IoCallDriverChecked(irp);
         PIRP held = test.bottom->held;
         test.CompleteHeldAtDispatch(STATUS_SUCCESS);
         IoCompleteRequest(held, IO_NO_INCREMENT);
         IoFreeIrp(held);
       },
       "completed twice"},
      {"freed while a driver holds it",
       [](IrpStack& test) {
         test.bottom->mode = BottomMode::Pend;
         PIRP irp = test.NewIrp();
         test.IoCallDriverChecked(irp);
         // The bottom still holds the IRP when it is freed; the IRP is then completed and freed
         // again.
         IoFreeIrp(irp);
         test.CompleteHeldAtDispatch(STATUS_SUCCESS);
         IoFreeIrp(irp);
       },
       "IoFreeIrp: IRP"},
      {"not kept by its creator",
       [](IrpStack& test) {
         // With no routine of the creator's, the completion walks past the top location, which the
         // verifier reports.
         PIRP irp = test.NewIrp(false);
         test.IoCallDriverChecked(irp);
         IoFreeIrp(irp);
       },
       "came back to the top"},
      {"out of stack locations",
       [](IrpStack& test) {
         // Only one location, which the top's dispatch takes; passing the IRP on leaves none, so
         // IoCallDriver answers STATUS_INVALID_PARAMETER.
         PIRP irp = IoAllocateIrp(1, FALSE);
         IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
         EXPECT_EQ(IoCallDriver(test.topDevice, irp), STATUS_INVALID_PARAMETER);  // the top passes it on
         irp->IoStatus.Status = STATUS_SUCCESS;
         IoCompleteRequest(irp, IO_NO_INCREMENT);
         IoFreeIrp(irp);
       },
       "no stack location left"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    trace = Trace{};
    // Reset because some rows switch the bottom to Pend.
    bottom->mode = BottomMode::CompleteAtOnce;
    // Failures are collected here rather than ending the process, which is what happens without a
    // capture.
    kernel::VerifierCapture capture;
    row.provoke(*this);
    std::vector<std::string> failures = capture.Take();
    // Matches a substring anywhere in any captured failure; on a miss it shows the first failure.
    EXPECT_TRUE(Contains(failures, row.failure)) << (failures.empty() ? "no failure" : failures.front());
  }
}

}  // namespace
