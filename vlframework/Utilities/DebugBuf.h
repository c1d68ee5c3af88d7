// The stream buffer behind the debug streams: it collects text and emits it, on flush, in pieces of at
// most 1023 characters, to the debugger's output or, when a port is set, as UDP datagrams of UTF-8 text.
#pragma once

#include <sstream>
#include <string>

#include <winnt.h>

namespace VL {

// Where emitted text goes: port 0 or less is the debugger's output; above 0, UDP to the host (this
// machine when empty).
struct DebugSinkTarget {
  std::string host;
  int port = -1;
};

// C is char or WCHAR. The target must outlive the buffer.
template <class C>
class basic_debugbuf : public std::basic_stringbuf<C> {
 public:
  // The most characters one emitted piece holds, without its terminator.
  static constexpr std::streamsize kPieceLimit = 1023;

  explicit basic_debugbuf(const DebugSinkTarget& target);
  // Emits text still pending.
  ~basic_debugbuf() override;

 protected:
  // Takes every character, emitting whenever the pending text reaches a piece's limit. A wide piece never
  // ends between the two halves of a surrogate pair, so each piece converts to UTF-8 on its own.
  std::streamsize xsputn(const C* text, std::streamsize count) override;
  // Emits the pending text (also when there is none) and starts over empty. 0.
  int sync() override;

 private:
  std::streamsize Pending() const { return this->pptr() - this->pbase(); }

  const DebugSinkTarget& target_;
};

extern template class basic_debugbuf<char>;
extern template class basic_debugbuf<WCHAR>;

}  // namespace VL
