// What the program's host answers whatever the application class: the version texts of the program's
// own version block (read afresh on every call), the program's folders, and the UI language.
// MFCFrameworkApp<TApp> (MFCFrameworkApp.h) is the host itself.
#pragma once

#include <afxwin.h>

#include "Utilities/Storage/StringT.h"

namespace VL {

class MFCFrameworkAppBase : public CWinApp {
 public:
  // Folder ids of GetFolder.
  enum Folder { kProgramFolder = 0, kResources = 1, kCommonData = 2, kUserData = 3, kDocuments = 4 };

  // The running host, or null when the process has no framework host.
  static MFCFrameworkAppBase* GetHost();

  static StringT<WCHAR, char> GetCompanyName();
  static StringT<WCHAR, char> GetProductName();
  static StringT<WCHAR, char> GetProductVersion();
  // The program's folder; "::" (the program's resources); the common and the user's local application
  // data folders with the company and product folders in them (made when missing; empty when the system
  // folder is unknown); the documents folder. Another id throws the range error "Unknown Path ID.".
  static StringT<WCHAR, char> GetFolder(int id);
  int GetLanguageID() const { return languageID_; }
  void SetLanguageID(int languageID) { languageID_ = languageID; }

 protected:
  MFCFrameworkAppBase() : CWinApp(nullptr) {}

 private:
  int languageID_ = 0;
};

}  // namespace VL
