/*
 * Emulates structured exception handling with C++ exceptions: ExRaiseStatus throws a
 * StructuredException only while some SehGuard on the thread is counted in guardDepth, and
 * GetExceptionCode reads the status that the innermost catching guard recorded.
 */
#include <km/Seh.h>

#include <sim/Fatal.h>

namespace kernel {
namespace {

// Guards whose guarded block the thread is in, and the status its innermost handler is handling.
thread_local int guardDepth = 0;
thread_local NTSTATUS handledCode = 0;

}  // namespace

SehGuard::SehGuard() { ++guardDepth; }

SehGuard::~SehGuard() {
  if (guarding_) --guardDepth;
  if (caught_) handledCode = outerCode_;
}

// Pass 1 runs the guarded block. Every later pass takes the guard out of the depth, and only pass
// 2 after a catch runs the handler.
bool SehGuard::NextPass() {
  ++pass_;
  if (pass_ == 1) return true;
  if (guarding_) {
    --guardDepth;
    guarding_ = false;
  }
  return pass_ == 2 && caught_;
}

void SehGuard::Caught(const StructuredException& exception) {
  caught_ = true;
  code_ = exception.code;
  // Saved so the destructor can hand an outer handler its own status back.
  outerCode_ = handledCode;
  handledCode = code_;
}

bool SehGuard::Filter(int disposition) {
  if (disposition == EXCEPTION_EXECUTE_HANDLER) return true;
  if (disposition == EXCEPTION_CONTINUE_SEARCH) ExRaiseStatus(code_);
  sim::Fatal("SEH_EXCEPT: filter answered %d; only EXCEPTION_EXECUTE_HANDLER and EXCEPTION_CONTINUE_SEARCH are "
             "supported",
             disposition);
}

}  // namespace kernel

VOID ExRaiseStatus(NTSTATUS Status) {
  if (kernel::guardDepth == 0) {
    sim::Fatal("kernel: status 0x%08X raised with no SEH_TRY guard on the thread", static_cast<unsigned>(Status));
  }
  throw kernel::StructuredException{Status};
}

NTSTATUS GetExceptionCode() { return kernel::handledCode; }
