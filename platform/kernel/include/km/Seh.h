// The kernel's guarded blocks. Where the platform reports a bad user buffer by raising a structured
// exception (ProbeForRead, ProbeForWrite, MmProbeAndLockPages), driver code guards the call and handles the
// failure in place. The same code here reads:
//
//   SEH_TRY {
//     MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
//   } SEH_EXCEPT(EXCEPTION_EXECUTE_HANDLER) {
//     IoFreeMdl(mdl);
//     return STATUS_UNSUCCESSFUL;
//   }
//
// A raise leaves the guarded block at once and runs the handler when the filter expression answers
// EXCEPTION_EXECUTE_HANDLER (GetExceptionCode() tells the status in the filter and the handler);
// EXCEPTION_CONTINUE_SEARCH hands it to the next guard out. Guards nest and may sit in different functions.
// A raise with no guard on the thread stops the machine, as it stops the platform. `break` and `continue`
// inside either block act on the guard (they leave it, like the platform's __leave), not on an enclosing
// loop.
//
// Underneath, a raise is a C++ exception that only these guards catch; driver code never throws or catches
// one itself.
#pragma once

#include <km/KernelTypes.h>

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

// Raises Status as a structured exception.
[[noreturn]] VOID ExRaiseStatus(NTSTATUS Status);
// The status being handled (filter expression and handler block only).
NTSTATUS GetExceptionCode();

namespace kernel {

struct StructuredException {
  NTSTATUS code;
};

// One guard's state; the macros below are its only users.
class SehGuard {
 public:
  SehGuard();
  ~SehGuard();
  SehGuard(const SehGuard&) = delete;
  SehGuard& operator=(const SehGuard&) = delete;

  // Loop control: the first pass runs the guarded block, a second one runs the filter and the handler.
  bool NextPass();
  bool InGuardedBlock() const { return pass_ == 1; }
  void Caught(const StructuredException& exception);
  // Decides after the filter: true runs the handler; false passes the exception on to the next guard out.
  bool Filter(int disposition);

 private:
  int pass_ = 0;
  bool caught_ = false;
  bool guarding_ = true;
  NTSTATUS code_ = 0;
  NTSTATUS outerCode_ = 0;
};

}  // namespace kernel

#define SEH_TRY                                                                   \
  for (::kernel::SehGuard kernelSehGuard_; kernelSehGuard_.NextPass();)           \
    if (kernelSehGuard_.InGuardedBlock()) try
#define SEH_EXCEPT(filter)                                                        \
  catch (const ::kernel::StructuredException& kernelSehException_) {             \
    kernelSehGuard_.Caught(kernelSehException_);                                  \
  }                                                                               \
  else if (kernelSehGuard_.Filter(filter))
