// The application's one clipboard service: it keeps the value the program last put on or read from the
// system clipboard, exchanges text with the system clipboard (CF_UNICODETEXT and CF_TEXT), marks a non-text
// value with the private format 0x200 so that it never leaves the program, and turns the four edit
// requests of the default notification center into edit operations on the focused control of the active
// window. The application creates it, initialises it at start-up and releases it at shutdown; the native
// window writes null into it when another program takes the clipboard.
//
// The owner of an open clipboard is the system window of the application's first root window (its
// IWindowOSServices' native handle), none without one.
//
// Threads: the UI thread only. The writing guard stops a write that re-enters through messages that the
// clipboard calls dispatch.
#pragma once

#include <winnt.h>

#include "Notification/NotificationHandler.h"
#include "ObjectBase/TaggableObject.h"

namespace VL {

class LControl;

class LClipboard : public virtual LRefCountedObject, public virtual LNotificationClient {
 public:
  // The private format put on the system clipboard without data for a non-text value.
  static constexpr UINT kPrivateFormat = 0x200;
  // The edit operations of a control's CanPerformEdit and PerformEdit.
  enum EditOperation { kEditDelete = 0, kEditCut = 1, kEditCopy = 2, kEditPaste = 3 };

  // Null when the allocation fails.
  static ConstRCPtr<LClipboard> Create();

  // Subscribes to the four edit requests at the default center: 0, or E_FAIL when a runtime error arose
  // there. A registration that fails throws the failed-result exception naming its line.
  int Initialize();
  bool IsInitialized() const { return initialized_ != 0; }

  // The current value: the stored one while the system clipboard is unchanged or holds this program's
  // private format; else the system clipboard's text (null when it has no text).
  ConstRCPtr<LTaggableObject> ReadSystemClipboard();
  // Stores value and, unless it is null, puts it on the system clipboard: 0, E_FAIL, or 1 when a write is
  // already running.
  int WriteSystemClipboard(const ConstRCPtr<LTaggableObject>& value);
  const ConstRCPtr<LTaggableObject>& GetValue() const { return value_; }
  DWORD GetSequenceNumber() const { return sequence_; }

  // Whether the edit target of the active window's focus control would take the operation.
  bool CanPerformEdit(int operation) const;

  int ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification) override;
  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  HRESULT ReleaseInternalReferences() override;

 protected:
  LClipboard() = default;
  ~LClipboard() override;

 private:
  using Handler = int (LClipboard::*)(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);

  int OnCut(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);
  int OnCopy(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);
  int OnPaste(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);
  int OnDelete(const ConstRCPtr<LNotificationDistributor>&, const ConstRCPtr<LNotification>&);
  void PerformEdit(int operation) const;

  RCPtr<LNotificationHandler<LClipboard>> handlers_;
  DWORD sequence_ = 0;
  ConstRCPtr<LTaggableObject> value_;
  BYTE initialized_ = 0;
  BYTE writing_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LClipboard);
