/*
 * Builds the framework's exception messages and throws them. Throw<E> takes the kind text from
 * ExceptionKind<E>, adds an optional detail and the fixed throw site through
 * ComposeExceptionMessage, and throws Exception<E> with that complete message. ThrowFailedResult
 * uses a formatted result code as the detail.
 */
#include "Utilities/Exception.h"

#include <cstdio>

namespace VL {

// Reaches std::exception by a cross-cast from ExceptionBase, so one object gives the same text
// through either base. An object that is not also a std::exception gives the empty string.
const char* ExceptionBase::what() const noexcept {
  // Every framework exception also derives from a standard exception; its text is the message.
  const auto* standard = dynamic_cast<const std::exception*>(this);
  return standard ? standard->what() : "";
}

const char* ExceptionNoMsg<std::bad_alloc>::what() const noexcept { return "bad allocation"; }

std::string FormatVLResult(LONG code) {
  char digits[65];
  // The cast gives the two's-complement bits, so a negative code such as -1 prints as FFFFFFFF and
  // the result is "VLRESULT = FFFFFFFF".
  std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(code));
  return std::string("VLRESULT = ") + digits;
}

template <>
std::string_view ExceptionKind<std::logic_error>() { return "Logic Error : "; }
template <>
std::string_view ExceptionKind<std::runtime_error>() { return "Runtime Error : "; }
template <>
std::string_view ExceptionKind<std::out_of_range>() { return "Out of Range : "; }
template <>
std::string_view ExceptionKind<std::domain_error>() { return "Domain Error : "; }
template <>
std::string_view ExceptionKind<std::invalid_argument>() { return "Invalid Argument : "; }
template <>
std::string_view ExceptionKind<FailedResultException>() { return "Failed Result : "; }

std::string ComposeExceptionMessage(std::string_view kind, std::optional<std::string_view> detail,
                                    const ThrowSite& site) {
  std::string text(kind);
  if (detail) {
    text.append(*detail).append(" : ");
  }
  text.append(site.method).append(" : ").append(site.source).append(" : Line ").append(std::to_string(site.line));
  return text;
}

template <class E>
void Throw(const ThrowSite& site) {
  throw Exception<E>(ComposeExceptionMessage(ExceptionKind<E>(), std::nullopt, site));
}

template <class E>
void Throw(std::string_view detail, const ThrowSite& site) {
  throw Exception<E>(ComposeExceptionMessage(ExceptionKind<E>(), detail, site));
}

void ThrowFailedResult(LONG code, const ThrowSite& site) { Throw<FailedResultException>(FormatVLResult(code), site); }

void ThrowOutOfMemory() { throw ExceptionNoMsg<std::bad_alloc>(); }

// The Throw templates are defined only in this file, so other files can link only against the
// kinds instantiated below. A new kind needs an ExceptionKind specialization and a line here.
#define VL_INSTANTIATE_THROW(E)                        \
  template void Throw<E>(const ThrowSite&);            \
  template void Throw<E>(std::string_view, const ThrowSite&);
VL_INSTANTIATE_THROW(std::logic_error)
VL_INSTANTIATE_THROW(std::runtime_error)
VL_INSTANTIATE_THROW(std::out_of_range)
VL_INSTANTIATE_THROW(std::domain_error)
VL_INSTANTIATE_THROW(std::invalid_argument)
VL_INSTANTIATE_THROW(FailedResultException)
#undef VL_INSTANTIATE_THROW

}  // namespace VL
