#include "Utilities/DOStream.h"

namespace VL {

template <class C>
basic_dostream<C>::basic_dostream(const DebugSinkTarget& target)
    : std::basic_ostream<C>(nullptr), buffer_(std::make_unique<basic_debugbuf<C>>(target)) {
  this->rdbuf(buffer_.get());
}

// The buffer goes with the stream (and emits what is pending); the stream base no longer uses it.
template <class C>
basic_dostream<C>::~basic_dostream() = default;

template class basic_dostream<char>;
template class basic_dostream<WCHAR>;

}  // namespace VL
