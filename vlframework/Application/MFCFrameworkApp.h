// The program's host: the process's one CWinApp, over the program's application class TApp. The program
// names it once, at namespace scope of one of its units, with VL_FRAMEWORK_APPLICATION(TApp): the host is
// then the first process-wide object built before main and among the last destroyed at exit, and the
// reference to the framework application object (set by Run) is released first at exit.
//
// So far the host holds only its construction state; start-up, the message loop and shutdown join with
// the application host.
#pragma once

#include "Application/MFCFrameworkAppBase.h"

#include "ObjectBase/RCPtr.h"
#include "Utilities/ProcessObject.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

template <class TApp>
class MFCFrameworkApp : public MFCFrameworkAppBase {
 public:
  // The base gets no name: the program's module names the application when it starts.
  MFCFrameworkApp() = default;

  // Set while the host has not started its graphics (cleared when the application starts).
  bool IsHost() const { return host_; }
  // False when another instance of the program was running first.
  bool IsFirstInstance() const { return firstInstance_; }

 private:
  bool host_ = true;
  bool firstInstance_ = true;
  // Built by the default string constructor: the host is the first user of the empty strings, before
  // their own row is built.
  StringT<WCHAR, char> text_;
};

}  // namespace VL

// The program's host and its framework-application reference, as process-wide objects:
//   VL::MFCFrameworkApp<TApp>& GetFrameworkHost();
//   VL::RCPtr<TApp>& GetFrameworkApplication();
#define VL_FRAMEWORK_APPLICATION(TApp)                                                                   \
  ::VL::MFCFrameworkApp<TApp>& GetFrameworkHost() {                                                    \
    static ::VL::ProcessObject<::VL::MFCFrameworkApp<TApp>> host(::VL::ProcessObjectRow::kApplication); \
    return *host;                                                                                        \
  }                                                                                                      \
  ::VL::RCPtr<TApp>& GetFrameworkApplication() {                                                        \
    static ::VL::ProcessObject<::VL::RCPtr<TApp>> application(                                          \
        ::VL::ProcessObjectRow::kFrameworkApplicationReference);                                         \
    return *application;                                                                                 \
  }                                                                                                      \
  VL_BUILD_PROCESS_OBJECT(kApplication, GetFrameworkHost);                                              \
  VL_BUILD_PROCESS_OBJECT(kFrameworkApplicationReference, GetFrameworkApplication)
