// How the pages find the named children their skin must give them, and tell which child sent a notification: a missing child, or one of another
// class, is a runtime error naming the page's class, the child and the place that looked. UI thread only.
#pragma once

#include "ControlBase/Control.h"
#include "Utilities/Exception.h"

namespace VL {

// Throws "Runtime Error : Null Pointer : <owner> couldn't find <name> : <site>".
[[noreturn]] void ThrowChildNotFound(const WCHAR* owner, const WCHAR* name, const ThrowSite& site);

// The direct child of that name as a T, or null.
template <class T>
RCPtr<T> FindChildAs(const LControl& parent, const WCHAR* name) {
  return RCPtr<T>(ConstRCPtr<T>(parent.FindChildByName(name)));
}

template <class T>
RCPtr<T> FindChildOrThrow(const LControl& parent, const WCHAR* name, const WCHAR* owner, const ThrowSite& site) {
  RCPtr<T> child = FindChildAs<T>(parent, name);
  if (!child) ThrowChildNotFound(owner, name, site);
  return child;
}

// Whether a notification came from the child (null never sends).
inline bool IsFrom(const ConstRCPtr<LNotificationDistributor>& sender, const LNotificationDistributor* child) {
  return child && sender.Get() == child;
}

}  // namespace VL
