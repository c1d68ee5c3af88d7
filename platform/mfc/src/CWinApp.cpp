#include <afxwin.h>
#include <sim/Fatal.h>

#include <atomic>

namespace {
std::atomic<CWinApp*> g_app{nullptr};
}  // namespace

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) {
  CWinApp* none = nullptr;
  if (!g_app.compare_exchange_strong(none, this)) sim::Fatal("CWinApp: a second application object while one lives");
}

CWinApp::~CWinApp() {
  CWinApp* self = this;
  g_app.compare_exchange_strong(self, nullptr);
}

CWinApp* AfxGetApp() { return g_app.load(); }
