// Sets a flag for a scope, also through an exception, and puts back what it was: the re-entry guards of
// the controls (a view updating its bars, a list making its rows or reading a descriptor).
#pragma once

namespace VL {

class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace VL
