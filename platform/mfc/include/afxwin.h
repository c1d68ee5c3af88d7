// MFC for windowed programs. The windowing classes join as the programs need them.
#pragma once

#include <afx.h>

// The program's application object: exactly one lives in a process, built by the static initialisers
// before the entry point runs. A second one while the first lives stops the process.
class CWinApp {
 public:
  // A null name lets the program's module name it when it starts.
  explicit CWinApp(LPCTSTR appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The name given to the constructor (null when none was).
  LPCTSTR m_pszAppName;
};

// The living application object, or null.
CWinApp* AfxGetApp();
