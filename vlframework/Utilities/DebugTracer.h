// The framework's trace facility: printf-style messages with a level, written to a narrow and a wide
// output stream. By default the streams are debug streams (basic_dostream) that pass each flushed message
// to the debugger's output; the application host may point them at a UDP listener (SetDebugSinkTarget) or
// switch to a console's standard error (OpenDebugConsole), once, while it starts.
//
// The process has one tracer, GetDebugTracer(), built before main and destroyed at exit (text still
// pending is then emitted). Nothing locks: the tracer and the UDP sink belong to the UI thread.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include <winnt.h>

#include "Utilities/DOStream.h"

namespace VL {

class DebugTracer {
 public:
  DebugTracer();
  virtual ~DebugTracer();
  DebugTracer(const DebugTracer&) = delete;
  DebugTracer& operator=(const DebugTracer&) = delete;

  // Messages of a level above the tracer's (1) are dropped. A format the formatting functions reject
  // writes nothing.
  virtual void Trace(int level, const WCHAR* format, ...);
  virtual void Trace(int level, const char* format, ...);
  // The message and a line feed.
  virtual void TraceLine(int level, const WCHAR* format, ...);
  virtual void TraceLine(int level, const char* format, ...);

  // Stores the host (when not null) and the port: a port above 0 sends the debug streams' text to that UDP
  // port of the host (this machine when the host is empty).
  void SetDebugSinkTarget(const char* host, int port);
  // Gives the process a console (500 lines of screen buffer), binds the C run-time's standard streams to
  // it and sends every later trace to its standard error.
  void OpenDebugConsole();

  // One datagram with the text (none for an empty text). The first use sets up the socket and the
  // destination for the rest of the process (the host, else this machine's address, else 127.0.0.1) and
  // sends the banner "*** APPLICATION Launched on <address>***\n" as three datagrams; a set-up whose
  // socket could not be made is tried again on the next call. Failures are dropped.
  static void DebugSinkSendUdp(const char* host, int port, const char* text);

  int GetLevel() const { return level_; }
  const DebugSinkTarget& GetSinkTarget() const { return sink_; }

 private:
  template <class C>
  void Write(std::basic_ostream<C>& out, int level, const C* format, va_list args, bool line);

  // Before the streams, which emit to it until they are gone.
  DebugSinkTarget sink_;
  basic_dostream<char> narrowStream_;
  basic_dostream<WCHAR> wideStream_;
  std::ostream* narrowOutput_;
  std::basic_ostream<WCHAR>* wideOutput_;
  // The console's wide stream: UTF-8 to std::cerr, as the host's console has no wide stream.
  std::unique_ptr<std::basic_ostream<WCHAR>> consoleWide_;
  int level_ = 1;
};

// The process's tracer.
DebugTracer& GetDebugTracer();

}  // namespace VL
