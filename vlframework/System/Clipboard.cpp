/*
 * Holds the application's clipboard service. It swaps text with the system clipboard, keeps the
 * last value it wrote or read, and turns the default notification center's edit requests into edit
 * operations on the focused control. ReadSystemClipboard and WriteSystemClipboard share value_ and
 * sequence_. After a write, sequence_ is set to the system's current sequence number. While that
 * number stays the same, a read returns value_ without opening the clipboard. Initialize must run
 * before the notification handlers dispatch; until then ReceiveNotification falls back to the base
 * client.
 */
#include "System/Clipboard.h"

#include <winbase.h>
#include <winuser.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "Application/ApplicationServices.h"
#include "ControlBase/Control.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/RootWindow.h"
#include "Utilities/Exception.h"

namespace VL {

namespace {

using String = StringT<WCHAR, char>;

// The owner named when the clipboard is opened: the first root window's system window.
HWND ClipboardOwner() {
  // Without an installed application or a first root window with OS services, the clipboard opens
  // with no owner.
  IApplicationServices* application = IApplicationServices::GetInstalled();
  if (!application) return nullptr;
  const ConstRCPtr<LRootWindow> window = application->GetFirstRootWindow();
  if (!window || !window->GetOSServices()) return nullptr;
  return static_cast<HWND>(window->GetOSServices()->GetNativeHandle());
}

// The edit target of the active window's focus control, or null.
ConstRCPtr<LControl> ActiveEditTarget() {
  IApplicationServices* application = IApplicationServices::GetInstalled();
  if (!application) return nullptr;
  const ConstRCPtr<LRootWindow> window = application->GetActiveRootWindow();
  if (!window) return nullptr;
  // Each step stops with null as soon as a link is missing: no active window, no focus control, or
  // no edit target.
  const ConstRCPtr<LControl>& focus = window->GetFocusControl();
  if (!focus) return nullptr;
  return focus->GetEditTarget();
}

// The text of a clipboard block, read no further than the block reaches, so that a block without its
// terminating zero cannot carry the read past its end.
ConstRCPtr<LTaggableObject> TextFromBlock(HANDLE block, bool wide) {
  if (!block) return nullptr;
  // A failed lock yields null, not an empty string.
  const void* data = GlobalLock(block);
  if (!data) return nullptr;
  const SIZE_T bytes = GlobalSize(block);
  String text;
  if (wide) {
    const WCHAR* units = static_cast<const WCHAR*>(data);
    // For example, a 10-byte block without a zero gives a capacity of 5 units, so length stops at
    // 5.
    const SIZE_T capacity = bytes / sizeof(WCHAR);
    SIZE_T length = 0;
    while (length < capacity && units[length] != 0) ++length;
    // A wide block whose first unit is zero leaves the string empty, and the result is still a
    // wrapper around that empty string.
    if (length > 0) text.Assign(units, static_cast<int>(length));
  } else {
    const char* narrow = static_cast<const char*>(data);
    // strnlen caps the length at the block's byte size, just as the wide branch does.
    const SIZE_T length = strnlen(narrow, bytes);
    text.AssignConverted(narrow, static_cast<int>(length));
  }
  GlobalUnlock(block);
  return ConstRCPtr<LTaggableObject>(LStringWrapper::Create(text));
}

// A movable block holding bytes, set on the open clipboard as format: false when any step fails (the
// block is then freed here, since the clipboard did not take it).
bool SetBlock(UINT format, const void* bytes, SIZE_T count) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, count);
  if (!block) return false;
  void* data = GlobalLock(block);
  if (!data) {
    GlobalFree(block);
    return false;
  }
  std::memcpy(data, bytes, count);
  GlobalUnlock(block);
  // After a successful SetClipboardData the system clipboard owns the block, so it is freed only
  // on failure.
  if (!SetClipboardData(format, block)) {
    GlobalFree(block);
    return false;
  }
  return true;
}

// Clears a flag on every way out of a scope.
class GuardScope {
 public:
  // The flag is set on construction; the destructor clears it whether the scope ends normally or
  // by an exception.
  explicit GuardScope(BYTE& flag) : flag_(flag) { flag_ = 1; }
  ~GuardScope() { flag_ = 0; }
  GuardScope(const GuardScope&) = delete;
  GuardScope& operator=(const GuardScope&) = delete;

 private:
  BYTE& flag_;
};

// The edit requests in their registration order, with the source line each failure names.
struct EditRequest {
  const WCHAR* name;
  int (LClipboard::*handler)(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);
  int line;
};

}  // namespace

ConstRCPtr<LClipboard> LClipboard::Create() {
  // With nothrow, a failed allocation gives null rather than an exception, which is what the
  // header promises.
  LClipboard* clipboard = new (std::nothrow) LClipboard();
  return ConstRCPtr<LClipboard>(clipboard);
}

LClipboard::~LClipboard() = default;

int LClipboard::Initialize() {
  handlers_ = LNotificationHandler<LClipboard>::Create(this);
  const EditRequest requests[] = {
      {NID_EDIT_CUT_REQ, &LClipboard::OnCut, 40},
      {NID_EDIT_COPY_REQ, &LClipboard::OnCopy, 41},
      {NID_EDIT_PASTE_REQ, &LClipboard::OnPaste, 42},
      {NID_EDIT_DELETE_REQ, &LClipboard::OnDelete, 43},
  };
  // Only std::runtime_error becomes E_FAIL here. Any other exception passes out of Initialize, and
  // initialized_ stays 0.
  try {
    const RCPtr<LNotificationCenter>& center = GetDefaultNotificationCenter();
    for (const EditRequest& request : requests) {
      // With no default center, each request fails with E_INVALIDARG, and the first failure throws
      // from inside the loop.
      const int result =
          center ? handlers_->AddHandler(request.handler, ConstRCPtr<LNotificationDistributor>(center.Get()), request.name, 0)
                 : E_INVALIDARG;
      if (result < 0) ThrowFailedResult(result, ThrowSite{"VL::LClipboard::Initialize", "System\\ClipBoard", request.line});
    }
  } catch (const std::runtime_error&) {
    return E_FAIL;
  }
  // The flag is set only after all four registrations succeed, so a partial setup never
  // dispatches.
  initialized_ = 1;
  return 0;
}

int LClipboard::ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                                    const ConstRCPtr<LNotification>& notification) {
  // Until initialization finishes, notifications go to the base client's handling.
  if (!initialized_ || !handlers_) return LNotificationClient::ReceiveNotification(sender, notification);
  return handlers_->Dispatch(sender, notification);
}

int LClipboard::OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) {
  // Removes the handler entry before the base class handles the unregistration.
  if (handlers_) handlers_->RemoveEntry(distributor, id);
  return LNotificationClient::OnUnregister(distributor, id);
}

HRESULT LClipboard::ReleaseInternalReferences() { return LNotificationClient::ReleaseInternalReferences(); }

int LClipboard::OnCut(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
  // Each handler ignores whether the edit was performed and always reports 0.
  PerformEdit(kEditCut);
  return 0;
}
int LClipboard::OnCopy(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
  PerformEdit(kEditCopy);
  return 0;
}
int LClipboard::OnPaste(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
  PerformEdit(kEditPaste);
  return 0;
}
int LClipboard::OnDelete(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&) {
  PerformEdit(kEditDelete);
  return 0;
}

void LClipboard::PerformEdit(int operation) const {
  const ConstRCPtr<LControl> target = ActiveEditTarget();
  if (target && target->IsEditTarget() && target->CanPerformEdit(operation)) {
    // The edit target is held as a const pointer, and PerformEdit is called through a non-const
    // copy.
    RCPtr<LControl>(target)->PerformEdit(operation);
  }
}

bool LClipboard::CanPerformEdit(int operation) const {
  const ConstRCPtr<LControl> target = ActiveEditTarget();
  return target && target->IsEditTarget() && target->CanPerformEdit(operation);
}

ConstRCPtr<LTaggableObject> LClipboard::ReadSystemClipboard() {
  // Unchanged sequence number: nothing was written since the last read or write. Private format
  // present: the program's own non-text value is still on the clipboard. In both cases the stored
  // value is the answer.
  if (GetClipboardSequenceNumber() == sequence_ || IsClipboardFormatAvailable(kPrivateFormat)) return value_;
  const bool wide = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
  if (!wide && !IsClipboardFormatAvailable(CF_TEXT)) {
    value_ = nullptr;
    return value_;
  }
  // If the clipboard cannot be opened, the old value is kept and sequence_ is not updated, so the
  // next read tries again.
  if (!OpenClipboard(ClipboardOwner())) return value_;
  ConstRCPtr<LTaggableObject> value = TextFromBlock(GetClipboardData(wide ? CF_UNICODETEXT : CF_TEXT), wide);
  CloseClipboard();
  value_ = value;
  // The sequence number is recorded after closing, so a repeat read with no outside change skips
  // the clipboard.
  sequence_ = GetClipboardSequenceNumber();
  return value_;
}

int LClipboard::WriteSystemClipboard(const ConstRCPtr<LTaggableObject>& value) {
  // A write that re-enters through messages dispatched by the clipboard calls returns 1 and
  // changes nothing.
  if (writing_) return 1;
  GuardScope guard(writing_);
  value_ = value;
  // A null value clears only the stored value and leaves the system clipboard alone. The native
  // window relies on this when another program takes the clipboard.
  if (!value) return 0;
  if (!OpenClipboard(ClipboardOwner())) return E_FAIL;
  int result = 0;
  if (!EmptyClipboard()) {
    result = E_FAIL;
  } else if (const auto* text = dynamic_cast<const LStringWrapper*>(value.Get())) {
    const String& wide = *text;
    const StringT<char, WCHAR> narrow = wide.ToNarrow();
    // Sizes include the terminator; for "abc" that is 4 WCHARs (8 bytes) and 4 narrow bytes.
    // Because of &&, CF_TEXT is not set when CF_UNICODETEXT fails.
    const bool set = SetBlock(CF_UNICODETEXT, wide.GetText(), (static_cast<SIZE_T>(wide.GetLength()) + 1) * sizeof(WCHAR)) &&
                     SetBlock(CF_TEXT, narrow.GetText(), static_cast<SIZE_T>(narrow.GetLength()) + 1);
    if (!set) result = E_FAIL;
  } else {
    // SetClipboardData with a null handle can return null even when it succeeds. Clearing the
    // error code first means failure is reported only when the call sets one.
    SetLastError(0);
    if (!SetClipboardData(kPrivateFormat, nullptr) && GetLastError() != 0) result = E_FAIL;
  }
  CloseClipboard();
  // Storing the sequence number after this program's own write makes the next read return value_
  // rather than re-reading the text.
  sequence_ = GetClipboardSequenceNumber();
  return result;
}

}  // namespace VL
