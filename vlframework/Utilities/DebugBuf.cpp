/*
 * Collects stream text in a string buffer and sends it to the debug sink in pieces. xsputn appends
 * in chunks no larger than the room left under kPieceLimit, calling sync whenever the pending text
 * reaches that limit. sync hands the whole pending string to Emit and empties the buffer. Emit
 * picks the sink from the target's port on each call, so a target changed between flushes takes
 * effect at the next one.
 */
#include "Utilities/DebugBuf.h"

#include <windows.h>

#include <algorithm>
#include <type_traits>

#include "Utilities/DebugTracer.h"
#include "Utilities/Storage/StringT.h"

namespace VL {
namespace {

// Port 0 or below writes to the debugger's output; otherwise an empty host is passed as null to
// the UDP sender.
void Emit(const DebugSinkTarget& target, const std::string& text) {
  if (target.port <= 0) {
    OutputDebugStringA(text.c_str());
  } else {
    DebugTracer::DebugSinkSendUdp(target.host.empty() ? nullptr : target.host.c_str(), target.port, text.c_str());
  }
}

void Emit(const DebugSinkTarget& target, const std::u16string& text) {
  if (target.port <= 0) {
    OutputDebugStringW(text.c_str());
  } else {
    // Wide text is converted to UTF-8 before it is sent.
    StringT<char, WCHAR> utf8(StringT<WCHAR, char>(text.c_str()));
    DebugTracer::DebugSinkSendUdp(target.host.empty() ? nullptr : target.host.c_str(), target.port, utf8.GetText());
  }
}

template <class C>
bool IsHighSurrogate(C c) {
  if constexpr (std::is_same_v<C, WCHAR>) {
    return c >= 0xD800 && c <= 0xDBFF;
  } else {
    return false;
  }
}

}  // namespace

template <class C>
basic_debugbuf<C>::basic_debugbuf(const DebugSinkTarget& target)
    : std::basic_stringbuf<C>(std::ios_base::in | std::ios_base::out), target_(target) {}

template <class C>
basic_debugbuf<C>::~basic_debugbuf() {
  // Only a non-empty buffer is flushed here.
  if (Pending() > 0) sync();
}

template <class C>
std::streamsize basic_debugbuf<C>::xsputn(const C* text, std::streamsize count) {
  std::streamsize taken = 0;
  while (taken < count) {
    if (Pending() >= kPieceLimit) sync();
    // The room is counted after the emit: counted before it, a full buffer gave a room of 0 and the loop
    // never ended.
    std::streamsize remaining = count - taken;
    std::streamsize piece = std::min(kPieceLimit - Pending(), remaining);
    // Worked example: with 1020 characters pending and 10 to write, piece is 3. If text[2] is a
    // high surrogate, piece drops to 2, and the pair starts the next piece.
    if (piece < remaining && IsHighSurrogate(text[taken + piece - 1])) {
      // With room for only one character and that character a high surrogate, the pending text is
      // emitted first, so the pair goes into a fresh piece.
      if (piece == 1 && Pending() > 0) {
        sync();
        continue;
      }
      if (piece > 1) --piece;
    }
    std::streamsize put = std::basic_stringbuf<C>::xsputn(text + taken, piece);
    // If the base write takes nothing, the loop ends and the count taken so far is returned.
    if (put <= 0) break;
    taken += put;
  }
  return taken;
}

template <class C>
int basic_debugbuf<C>::sync() {
  Emit(target_, this->str());
  this->str(std::basic_string<C>());
  return 0;
}

template class basic_debugbuf<char>;
template class basic_debugbuf<WCHAR>;

}  // namespace VL
