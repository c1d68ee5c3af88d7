// The framework's exception family. Every exception carries one complete, readable message:
//   kind, [detail " : "], method " : " source " : Line " number
// and can be caught as std::exception or as VL::ExceptionBase with the same text. The texts are the
// system's own, so each throw site names its method, source and line as fixed text (ThrowSite), not
// from the compiler's __FILE__/__LINE__.
#pragma once

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <winnt.h>

namespace VL {

// The framework's own base; `what` yields the text of the standard base the object also derives from.
struct ExceptionBase {
  ExceptionBase() = default;
  ExceptionBase(const ExceptionBase&) = default;
  ExceptionBase& operator=(const ExceptionBase&) = default;
  virtual ~ExceptionBase() = default;
  virtual const char* what() const noexcept;
};

// A negative result code of a lower layer that the caller cannot continue with. Derives from
// std::exception only (it is not a std::runtime_error).
class FailedResultException : public std::exception {
 public:
  explicit FailedResultException(std::string message) : message_(std::move(message)) {}
  explicit FailedResultException(const char* message) : message_(message) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// E is one of std::logic_error, std::out_of_range, std::runtime_error, std::domain_error,
// std::invalid_argument and VL::FailedResultException; the message is complete when it arrives.
template <class E>
class Exception : public E, public ExceptionBase {
 public:
  explicit Exception(const std::string& message) : E(message) {}
  explicit Exception(const char* message) : E(message) {}
  using E::what;
};

template <class E>
class ExceptionNoMsg;

// Out of memory raised by the framework itself.
template <>
class ExceptionNoMsg<std::bad_alloc> : public std::bad_alloc, public ExceptionBase {
 public:
  const char* what() const noexcept override;
};

// Where a message says it was thrown: the qualified method, the source path without extension and
// the line, as the system's messages spell them.
struct ThrowSite {
  std::string_view method;
  std::string_view source;
  int line;
};

// "VLRESULT = " and the code in upper-case hexadecimal without leading zeros.
std::string FormatVLResult(LONG code);

// The kind text that opens the message of Exception<E>, "Logic Error : " and the like.
template <class E>
std::string_view ExceptionKind();
template <>
std::string_view ExceptionKind<std::logic_error>();
template <>
std::string_view ExceptionKind<std::runtime_error>();
template <>
std::string_view ExceptionKind<std::out_of_range>();
template <>
std::string_view ExceptionKind<std::domain_error>();
template <>
std::string_view ExceptionKind<std::invalid_argument>();
template <>
std::string_view ExceptionKind<FailedResultException>();

// kind + [detail + " : "] + method + " : " + source + " : Line " + line.
std::string ComposeExceptionMessage(std::string_view kind, std::optional<std::string_view> detail,
                                    const ThrowSite& site);

template <class E>
[[noreturn]] void Throw(const ThrowSite& site);
template <class E>
[[noreturn]] void Throw(std::string_view detail, const ThrowSite& site);

// Exception<FailedResultException> for a negative result code: "Failed Result : VLRESULT = ... : site".
[[noreturn]] void ThrowFailedResult(LONG code, const ThrowSite& site);

[[noreturn]] void ThrowOutOfMemory();

}  // namespace VL
