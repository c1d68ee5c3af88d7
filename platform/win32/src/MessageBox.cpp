/*
 * Implements MessageBoxA and MessageBoxW without showing anything. Each box is written to the
 * debug output, then either recorded by the installed MessageBoxCapture, which returns its fixed
 * answer, or answered with the box's default button. Only one capture may be installed at a time,
 * and g_lock orders its installation, removal and reads against boxes arriving from any thread.
 */
#include <sim/Fatal.h>
#include <sim/MessageBoxes.h>
#include <sim/Unicode.h>
#include <windows.h>
#include <winuser.h>

#include <mutex>

namespace sim {
namespace {

// Guards the active capture and every capture's list.
std::mutex g_lock;
MessageBoxCapture* g_capture = nullptr;

// The default button of a box: its first one.
int DefaultAnswer(UINT type) {
  // The low four bits of the type select the button set; e.g. MB_YESNO answers IDYES, and any set
  // not listed answers IDOK.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return IDOK;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    default:
      return IDOK;
  }
}

}  // namespace

struct MessageBoxSink {
  static int Show(MessageBoxRecord box) {
    OutputDebugStringW((box.caption + u": " + box.text + u"\n").c_str());
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_capture == nullptr) return DefaultAnswer(box.type);
    g_capture->boxes_.push_back(std::move(box));
    return g_capture->answer_;
  }
};

MessageBoxCapture::MessageBoxCapture(int answer) : answer_(answer) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Installing a second capture while one is live is fatal.
  if (g_capture != nullptr) Fatal("MessageBoxCapture: a capture is already installed");
  g_capture = this;
}

MessageBoxCapture::~MessageBoxCapture() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_capture = nullptr;
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep adding
// boxes.
std::vector<MessageBoxRecord> MessageBoxCapture::Boxes() const {
  std::lock_guard<std::mutex> guard(g_lock);
  return boxes_;
}

}  // namespace sim

// In both variants a null caption becomes "Error" and a null text becomes empty.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return sim::MessageBoxSink::Show({owner, sim::Utf8ToUtf16(text != nullptr ? text : ""),
                                    sim::Utf8ToUtf16(caption != nullptr ? caption : "Error"), type});
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return sim::MessageBoxSink::Show({owner, text != nullptr ? text : u"", caption != nullptr ? caption : u"Error", type});
}
