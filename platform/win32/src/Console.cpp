/*
 * Gives the process one console whose standard handles stand for the host's descriptors 0, 1 and
 * 2. GetStdHandle hands out those fixed values. WriteConsoleW turns UTF-16 text into UTF-8 and
 * writes it to the matching descriptor. The screen buffer is only a remembered size behind a fixed
 * 80×25 window, guarded by the state's mutex together with the allocated flag. AllocConsole and
 * FreeConsole toggle that flag and nothing else.
 */
#include "Console.h"

#include <sim/Unicode.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "LastError.h"

namespace sim {
namespace {

// Values with the low bits set, as console handles have always had, so they never meet an object handle
// (a multiple of four).
const HANDLE kStandardHandles[] = {reinterpret_cast<HANDLE>(3), reinterpret_cast<HANDLE>(7),
                                   reinterpret_cast<HANDLE>(11)};

// The window never changes size, so these also act as the smallest buffer
// SetConsoleScreenBufferSize accepts.
constexpr SHORT kWindowWidth = 80;
constexpr SHORT kWindowHeight = 25;
constexpr SHORT kLargestBuffer = 32766;

struct ConsoleState {
  std::mutex lock;
  bool allocated = false;
  // The buffer starts at 80 columns by 300 rows and changes only through
  // SetConsoleScreenBufferSize.
  COORD bufferSize{kWindowWidth, 300};
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// Only the output and error handles count as screen buffers; the input handle fails output calls
// with ERROR_INVALID_HANDLE.
bool IsOutput(HANDLE handle) { return handle == kStandardHandles[1] || handle == kStandardHandles[2]; }

}  // namespace

// The handle's index in kStandardHandles is its descriptor: 3 gives 0, 7 gives 1, 11 gives 2, and
// any other handle gives -1.
int ConsoleDescriptor(HANDLE handle) {
  for (int fd = 0; fd < 3; ++fd)
    if (handle == kStandardHandles[fd]) return fd;
  return -1;
}

}  // namespace sim

BOOL AllocConsole(void) {
  sim::ConsoleState& state = sim::State();
  std::lock_guard<std::mutex> guard(state.lock);
  // A second AllocConsole without a FreeConsole in between fails. Neither GetStdHandle nor
  // WriteConsoleW consults the flag.
  if (state.allocated) return sim::FailWith(ERROR_ACCESS_DENIED, FALSE);
  state.allocated = true;
  return TRUE;
}

BOOL FreeConsole(void) {
  sim::ConsoleState& state = sim::State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.allocated) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  state.allocated = false;
  return TRUE;
}

HANDLE GetStdHandle(DWORD stdHandle) {
  switch (stdHandle) {
    case STD_INPUT_HANDLE: return sim::kStandardHandles[0];
    case STD_OUTPUT_HANDLE: return sim::kStandardHandles[1];
    case STD_ERROR_HANDLE: return sim::kStandardHandles[2];
    // An unknown selector gets INVALID_HANDLE_VALUE, not null.
    default: return sim::FailWith(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
  }
}

BOOL GetConsoleScreenBufferInfo(HANDLE consoleOutput, PCONSOLE_SCREEN_BUFFER_INFO info) {
  if (!sim::IsOutput(consoleOutput)) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  if (info == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  sim::ConsoleState& state = sim::State();
  std::lock_guard<std::mutex> guard(state.lock);
  *info = CONSOLE_SCREEN_BUFFER_INFO{};
  info->dwSize = state.bufferSize;
  info->wAttributes = 0x07;  // light grey on black
  // Window corners are inclusive, so 80×25 spans columns 0 to 79 and rows 0 to 24.
  info->srWindow = SMALL_RECT{0, 0, sim::kWindowWidth - 1, sim::kWindowHeight - 1};
  info->dwMaximumWindowSize = COORD{state.bufferSize.X, state.bufferSize.Y};
  return TRUE;
}

BOOL SetConsoleScreenBufferSize(HANDLE consoleOutput, COORD size) {
  if (!sim::IsOutput(consoleOutput)) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  // Both sides are bounded: {80, 25} and {200, 9000} are accepted, while {79, 300} and {80, 40000}
  // fail.
  if (size.X < sim::kWindowWidth || size.Y < sim::kWindowHeight || size.X > sim::kLargestBuffer ||
      size.Y > sim::kLargestBuffer)
    return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  sim::ConsoleState& state = sim::State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.bufferSize = size;
  return TRUE;
}

BOOL WriteConsoleW(HANDLE consoleOutput, const VOID* buffer, DWORD numberOfCharsToWrite,
                   LPDWORD numberOfCharsWritten, LPVOID reserved) {
  if (numberOfCharsWritten != nullptr) *numberOfCharsWritten = 0;
  if (!sim::IsOutput(consoleOutput)) return sim::FailWith(ERROR_INVALID_HANDLE, FALSE);
  if (buffer == nullptr && numberOfCharsToWrite != 0) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  // The count is in UTF-16 units, and the whole text is converted before anything is written.
  std::string text =
      sim::Utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(buffer), numberOfCharsToWrite));
  int fd = sim::ConsoleDescriptor(consoleOutput);
  size_t written = 0;
  // Partial writes are resumed and EINTR is retried, so on success every byte reached the
  // descriptor.
  while (written < text.size()) {
    ssize_t done = ::write(fd, text.data() + written, text.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return sim::FailWith(sim::Win32ErrorFromErrno(errno), FALSE);
    written += static_cast<size_t>(done);
  }
  // The count reported is the UTF-16 units asked for, not bytes: writing "é" reports 1 although 2
  // UTF-8 bytes went out.
  if (numberOfCharsWritten != nullptr) *numberOfCharsWritten = numberOfCharsToWrite;
  return TRUE;
}
