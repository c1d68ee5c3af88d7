// Fuzzes the panel program's command line, the only command line the product's programs read, through the
// host's own code. The input's bytes are the UTF-16 line GetCommandLineW answers (up to its first zero, no
// longer than a Windows command line can be). The host reads it as a start does: InitInstance takes the
// debug options from its upper-cased UTF-8 form, the application object keeps it in UTF-8 and its
// ProcessCommandLine looks for "renderer_gdi". The running instance's main window then takes it as a
// second start hands it over (its UTF-8 form and the NUL, WM_COPYDATA 1125; a well-formed line arrives as
// it was), and takes the input's raw bytes the same way at exactly their size, as any program of the
// desktop may send them (the address sanitizer sees a read past them). The second start itself, which
// loads the program's documents first, is the start-up test's (ASecondStartHandsItsCommandLine...).
#include <sim/Win32Process.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "Application/MFCFrameworkApp.h"
#include "System/OSWindow.h"

// The program's host, as the panel program names it.
VL_FRAMEWORK_APPLICATION(LApplication);

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The panel's application, keeping what another start hands it.
class ReceivingPanel : public LApplication {
 public:
  ReceivingPanel(const VL::RCPtr<VL::LControlFactory>& controlFactory,
                 const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings, const String& commandLine)
      : LApplication(controlFactory, frameworkStrings, commandLine) {}

  int OnCommandLineFromOtherInstance(const String& commandLine) override {
    received.emplace_back(commandLine.GetText(), commandLine.GetLength());
    return LApplication::OnCommandLineFromOtherInstance(commandLine);
  }

  std::vector<std::u16string> received;
};

// The longest command line Windows passes, in UTF-16 units.
constexpr size_t kMaxCommandLine = 32767;

bool IsWellFormed(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

VL_CLASS_NAME(ReceivingPanel);

// The running instance: the host started once (its single-instance mutex made), and a main window of the
// panel's class (its root window is not needed to take a command line).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::SetCommandLine(u"\"C:\\Program Files\\Vorlane\\Panel.exe\"");
  Check(GetFrameworkHost().InitApplication() == TRUE);
  Check(GetFrameworkHost().IsFirstInstance());
  auto* window = new VL::OSWindow;
  Check(window->CreateEx(0, VL::MFCFrameworkAppBase::GetWindowClassName(), u"Running", WS_OVERLAPPEDWINDOW, 0, 0,
                         200, 100, nullptr, nullptr) != FALSE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string line(std::min(size / 2, kMaxCommandLine), u'\0');
  std::memcpy(line.data(), data, line.size() * 2);
  line.resize(std::char_traits<char16_t>::length(line.c_str()));
  sim::SetCommandLine(line);
  VL::MFCFrameworkApp<LApplication>& host = GetFrameworkHost();

  Check(host.InitInstance() == TRUE);

  VL::RCPtr<ReceivingPanel> panel(
      new ReceivingPanel(host.GetControlFactory(), host.GetFrameworkStringTable(), LApplication::String(GetCommandLineW())));
  panel->ProcessCommandLine(LApplication::String(panel->GetCommandLine()));

  // As a second start hands it over: the text and its NUL.
  HWND running = FindWindowW(VL::MFCFrameworkAppBase::GetWindowClassName(), nullptr);
  const VL::StringT<char, WCHAR> text{LApplication::String(GetCommandLineW())};
  if (!text.IsEmpty()) {
    COPYDATASTRUCT forward{VL::MFCFrameworkAppBase::kCommandLineCopyData, static_cast<DWORD>(text.GetLength() + 1),
                           const_cast<char*>(text.GetText())};
    SendMessageW(running, WM_COPYDATA, VL::MFCFrameworkAppBase::kCommandLineCopyData,
                 reinterpret_cast<LPARAM>(&forward));
  }
  if (!line.empty() && IsWellFormed(line)) {
    Check(panel->received.size() == 1);
    Check(panel->received[0] == line);
  }

  std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  COPYDATASTRUCT copy{VL::MFCFrameworkAppBase::kCommandLineCopyData, static_cast<DWORD>(size), bytes.get()};
  SendMessageW(running, WM_COPYDATA, VL::MFCFrameworkAppBase::kCommandLineCopyData, reinterpret_cast<LPARAM>(&copy));
  return 0;
}
