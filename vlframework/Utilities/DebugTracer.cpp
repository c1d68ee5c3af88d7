/*
 * Formats printf-style traces and writes them to a narrow or a wide output stream. By default both
 * are debug streams sharing the tracer's sink target; OpenDebugConsole switches both to the
 * console, with wide text reaching std::cerr as UTF-8. Write drops any trace above the tracer's
 * level, sizes the text with a counting pass, formats it, adds a line feed for TraceLine and
 * flushes, so each trace is emitted at once. DebugSinkSendUdp sets up its socket and destination
 * on first use and keeps them; GetDebugTracer returns one tracer for the process.
 */
#include "Utilities/DebugTracer.h"

#include <io.h>
#include <windows.h>
#include <winsock2.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>

#include "Utilities/ProcessObject.h"
#include "Utilities/Storage/StringT.h"

namespace VL {
namespace {

// The UDP sink's state: set up by the first use, kept for the rest of the process.
SOCKET g_sinkSocket = INVALID_SOCKET;
// Filled only while no socket exists; once the socket is made, the host and port of later calls
// are not read again.
sockaddr_in g_sinkDestination = {};

// The height, in lines, that OpenDebugConsole gives the console's screen buffer.
constexpr short kConsoleLines = 500;

// Count gives the formatted length without the terminator; Format writes at most size units and
// truncates the rest.
int Count(const char* format, va_list args) { return _vscprintf(format, args); }
int Count(const WCHAR* format, va_list args) { return _vscwprintf(format, args); }
int Format(char* buffer, size_t size, const char* format, va_list args) {
  return _vsnprintf_s(buffer, size, _TRUNCATE, format, args);
}
int Format(WCHAR* buffer, size_t size, const WCHAR* format, va_list args) {
  return _vsnwprintf_s(buffer, size, _TRUNCATE, format, args);
}
template <class C>
const C* LineFeed() {
  if constexpr (sizeof(C) == 1) {
    return "\n";
  } else {
    return u"\n";
  }
}

// The console's wide text, as UTF-8 on std::cerr.
class ConsoleWideBuf : public std::basic_stringbuf<WCHAR> {
 protected:
  // Each flush converts the collected wide text to UTF-8, writes and flushes it on std::cerr, then
  // starts over empty.
  int sync() override {
    std::cerr << StringT<char, WCHAR>(StringT<WCHAR, char>(str().c_str())).GetText();
    std::cerr.flush();
    str(std::u16string());
    return 0;
  }
};

class ConsoleWideStream : public std::basic_ostream<WCHAR> {
 public:
  ConsoleWideStream() : std::basic_ostream<WCHAR>(&buffer_) {}

 private:
  ConsoleWideBuf buffer_;
};

// One of the C run-time's standard streams onto the console's handle: text mode, unbuffered.
void Rebind(DWORD standardHandle, FILE* stream, const char* mode) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(GetStdHandle(standardHandle)), _O_TEXT);
  // If the standard handle cannot become a descriptor, the stream is left as it was, buffering
  // included.
  if (fd == -1) return;
  if (FILE* console = _fdopen(fd, mode)) {
    // The console descriptor is copied onto the stream's own descriptor, so the existing FILE now
    // writes to the console; the temporary FILE is then closed.
    _dup2(_fileno(console), _fileno(stream));
    std::fclose(console);
  }
  std::setvbuf(stream, nullptr, _IONBF, 0);
}

}  // namespace

// Both debug streams hold a reference to sink_, so a later SetDebugSinkTarget reaches them; the
// output pointers start on these streams.
DebugTracer::DebugTracer()
    : narrowStream_(sink_), wideStream_(sink_), narrowOutput_(&narrowStream_), wideOutput_(&wideStream_) {}

DebugTracer::~DebugTracer() = default;

template <class C>
void DebugTracer::Write(std::basic_ostream<C>& out, int level, const C* format, va_list args, bool line) {
  if (level > level_) return;
  va_list counting;
  // The argument list is copied for the counting pass because a va_list can be walked only once.
  va_copy(counting, args);
  int length = Count(format, counting);
  va_end(counting);
  if (length < 0) return;
  // Worked example: "%d items" with 42 counts 8, so 9 units are allocated, for the text and its
  // terminator.
  size_t size = static_cast<size_t>(length) + 1;
  std::unique_ptr<C[]> text(new (std::nothrow) C[size]);
  // A failed allocation or format drops the trace silently.
  if (!text) return;
  if (Format(text.get(), size, format, args) < 0) return;
  // Only length units are written, leaving out the terminator.
  out.write(text.get(), length);
  if (line) out.write(LineFeed<C>(), 1);
  out.flush();
}

void DebugTracer::Trace(int level, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  Write(*wideOutput_, level, format, args, false);
  va_end(args);
}

void DebugTracer::Trace(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(*narrowOutput_, level, format, args, false);
  va_end(args);
}

void DebugTracer::TraceLine(int level, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  Write(*wideOutput_, level, format, args, true);
  va_end(args);
}

void DebugTracer::TraceLine(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(*narrowOutput_, level, format, args, true);
  va_end(args);
}

void DebugTracer::SetDebugSinkTarget(const char* host, int port) {
  // A null host keeps the previous host; the port is always replaced.
  if (host) sink_.host = host;
  sink_.port = port;
}

void DebugTracer::OpenDebugConsole() {
  AllocConsole();
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output, &info)) {
    info.dwSize.Y = kConsoleLines;
    SetConsoleScreenBufferSize(output, info.dwSize);
  }
  Rebind(STD_OUTPUT_HANDLE, stdout, "w");
  Rebind(STD_INPUT_HANDLE, stdin, "r");
  Rebind(STD_ERROR_HANDLE, stderr, "w");
  std::ios_base::sync_with_stdio(true);
  // The wide console stream is made once and reused; from here on, narrow traces go to std::cerr
  // and wide ones to that stream.
  if (!consoleWide_) consoleWide_ = std::make_unique<ConsoleWideStream>();
  narrowOutput_ = &std::cerr;
  wideOutput_ = consoleWide_.get();
}

void DebugTracer::DebugSinkSendUdp(const char* host, int port, const char* text) {
  if (g_sinkSocket == INVALID_SOCKET) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    hostent* entry = host ? gethostbyname(host) : nullptr;
    if (!entry) {
      char name[64];
      if (gethostname(name, sizeof name) == 0) {
        name[sizeof name - 1] = 0;
        entry = gethostbyname(name);
      }
    }
    std::string address = "127.0.0.1";
    if (entry && entry->h_addrtype == AF_INET && entry->h_addr_list && entry->h_addr_list[0]) {
      in_addr first;
      std::memcpy(&first, entry->h_addr_list[0], sizeof first);
      address = inet_ntoa(first);
    }
    g_sinkDestination = sockaddr_in{};
    g_sinkDestination.sin_family = AF_INET;
    g_sinkDestination.sin_addr.s_addr = inet_addr(address.c_str());
    g_sinkDestination.sin_port = htons(static_cast<uint16_t>(port));
    g_sinkSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (g_sinkSocket != INVALID_SOCKET) {
      // With the socket made, these recursive calls skip setup and announce the destination
      // address.
      DebugSinkSendUdp(host, port, "*** APPLICATION Launched on ");
      DebugSinkSendUdp(host, port, address.c_str());
      DebugSinkSendUdp(host, port, "***\n");
    }
  }
  // Null or empty text sends nothing, so a call without text only sets up the sink.
  if (!text || !*text) return;
  if (sendto(static_cast<int>(g_sinkSocket), text, std::strlen(text), 0,
             reinterpret_cast<const sockaddr*>(&g_sinkDestination), sizeof g_sinkDestination) == SOCKET_ERROR) {
    WSAGetLastError();  // a lost trace is not reported
  }
}

DebugTracer& GetDebugTracer() {
  // Built on the first call; every later call returns the same tracer.
  static ProcessObject<DebugTracer> tracer(ProcessObjectRow::kDebugTracer);
  return *tracer;
}

VL_BUILD_PROCESS_OBJECT(kDebugTracer, GetDebugTracer);

}  // namespace VL
