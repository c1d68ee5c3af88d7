// An output stream whose buffer is a debug buffer of its own (basic_debugbuf): flushing it emits the
// text to the debugger's output or the UDP sink. Destroying it emits text still pending.
#pragma once

#include <memory>
#include <ostream>

#include "Utilities/DebugBuf.h"

namespace VL {

template <class C>
class basic_dostream : public std::basic_ostream<C> {
 public:
  // The target must outlive the stream.
  explicit basic_dostream(const DebugSinkTarget& target);
  ~basic_dostream() override;
  basic_dostream(const basic_dostream&) = delete;
  basic_dostream& operator=(const basic_dostream&) = delete;

 private:
  std::unique_ptr<basic_debugbuf<C>> buffer_;
};

extern template class basic_dostream<char>;
extern template class basic_dostream<WCHAR>;

}  // namespace VL
