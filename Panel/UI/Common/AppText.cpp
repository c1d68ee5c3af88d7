/*
 * Reaches the running framework application, when there is one, for string lookups and message
 * boxes, so a page needs no pointer of its own to it.
 */
#include "Common/AppText.h"

#include "Application/FrameworkApp.h"

namespace VL {

StringT<WCHAR, char> GetAppString(const WCHAR* identifier) {
  StringT<WCHAR, char> text;
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  RCPtr<LControlFactory> factory = application ? application->GetControlFactory() : nullptr;
  RCPtr<LStringTable> table = factory ? factory->GetApplicationStringTable() : nullptr;
  // When GetString reports failure, text is emptied whatever the call left in it; without a table
  // it keeps its empty start.
  if (table && !table->GetString(identifier, text)) text.Empty();
  return text;
}

int ShowApplicationMessageBox(const StringT<WCHAR, char>& text, const StringT<WCHAR, char>& caption, UINT flags) {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  return application ? application->MessageBox(text, caption, flags) : 0;
}

}  // namespace VL
