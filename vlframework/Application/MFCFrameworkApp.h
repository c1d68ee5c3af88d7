// The program's host over the program's application class TApp (MFCFrameworkAppBase.h does the work). The
// program names it once, at namespace scope of one of its units, with VL_FRAMEWORK_APPLICATION(TApp): the
// host is then the first process-wide object built before main and among the last destroyed at exit, and
// the reference to the framework application object (set by Run) is released first at exit.
//
// TApp provides Create(control factory, framework string table, wide command line), answering the new
// application object in an RCPtr or ConstRCPtr.
#pragma once

#include "Application/ApplicationBaseWin.h"
#include "Application/MFCFrameworkAppBase.h"

#include "ObjectBase/RCPtr.h"
#include "Utilities/ProcessObject.h"

namespace VL {

template <class TApp>
class MFCFrameworkApp : public MFCFrameworkAppBase {
 public:
  // The accessor of the process-wide application reference.
  using Reference = RCPtr<TApp>& (*)();

  explicit MFCFrameworkApp(Reference reference) : reference_(reference) {}

 protected:
  RCPtr<LApplicationBaseWin> CreateApplication(const RCPtr<LControlFactory>& controlFactory,
                                               const ConstRCPtr<LStringTable>& frameworkStrings,
                                               const StringT<WCHAR, char>& commandLine) override {
    RCPtr<TApp>& application = reference_();
    application = RCPtr<TApp>(TApp::Create(controlFactory, frameworkStrings, commandLine));
    return RCPtr<LApplicationBaseWin>(application);
  }
  LApplicationBaseWin* GetApplication() const override { return reference_().Get(); }
  void ReleaseApplication() override { reference_() = nullptr; }

 private:
  Reference reference_;
};

}  // namespace VL

// The program's host and its framework-application reference, as process-wide objects:
//   VL::MFCFrameworkApp<TApp>& GetFrameworkHost();
//   VL::RCPtr<TApp>& GetFrameworkApplication();
#define VL_FRAMEWORK_APPLICATION(TApp)                                                                   \
  ::VL::RCPtr<TApp>& GetFrameworkApplication();                                                         \
  ::VL::MFCFrameworkApp<TApp>& GetFrameworkHost() {                                                    \
    static ::VL::ProcessObject<::VL::MFCFrameworkApp<TApp>> host(::VL::ProcessObjectRow::kApplication, \
                                                                   &GetFrameworkApplication);          \
    return *host;                                                                                        \
  }                                                                                                      \
  ::VL::RCPtr<TApp>& GetFrameworkApplication() {                                                        \
    static ::VL::ProcessObject<::VL::RCPtr<TApp>> application(                                          \
        ::VL::ProcessObjectRow::kFrameworkApplicationReference);                                         \
    return *application;                                                                                 \
  }                                                                                                      \
  VL_BUILD_PROCESS_OBJECT(kApplication, GetFrameworkHost);                                              \
  VL_BUILD_PROCESS_OBJECT(kFrameworkApplicationReference, GetFrameworkApplication)
