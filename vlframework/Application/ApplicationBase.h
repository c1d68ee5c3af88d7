// The framework application object under the program's application class TApp: LApplicationBaseWin
// (ApplicationBaseWin.h) does the work; TApp supplies the settings version and files, the main control's
// name, the renderer type and the exit permission.
#pragma once

#include "Application/ApplicationBaseWin.h"

namespace VL {

template <class TApp>
class LApplicationBase : public LApplicationBaseWin {
 protected:
  LApplicationBase(const RCPtr<LControlFactory>& controlFactory, const ConstRCPtr<LStringTable>& frameworkStrings,
                   const StringT<WCHAR, char>& commandLine)
      : LApplicationBaseWin(controlFactory, frameworkStrings, commandLine) {}
  ~LApplicationBase() override = default;
};

}  // namespace VL
