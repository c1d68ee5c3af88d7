// The message of the exception a call throws, or "no error": framework errors are checked by their
// complete text.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace vltest {

inline std::string ErrorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace vltest
