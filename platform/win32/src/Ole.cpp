/*
 * Counts OLE starts per thread: the first OleInitialize answers S_OK and later ones S_FALSE,
 * unless a failing result set for the whole process is returned instead, without counting.
 */
#include <ole2.h>
#include <sim/Ole.h>

#include <atomic>

namespace {

std::atomic<HRESULT> g_failure{S_OK};
thread_local int t_starts = 0;

}  // namespace

void sim::SetOleInitializeResult(HRESULT result) { g_failure = result; }

HRESULT OleInitialize(LPVOID) {
  HRESULT failure = g_failure;
  if (FAILED(failure)) return failure;
  return t_starts++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize(void) {
  // Extra calls leave the count at zero rather than below it.
  if (t_starts > 0) --t_starts;
}
