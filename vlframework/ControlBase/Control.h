// The base of every control: a node of the control tree with a name, a parent (or, at the top, a root
// window), children kept in creation, z and tab order, a private copy of its layout rules, a frame in its
// parent's client coordinates, weighted looks that draw it, a text, a font and a string table. It receives
// notifications as a client, raises its own as a distributor, and takes input from its root window as a
// UITarget.
//
// Creation. A class's create function (CreateControl<T>) constructs the control under its parent, then runs
// CreateFromDescriptor, CreateChildren, Initialize and PostInitialize and marks it initialized; from then
// on CreateFromDescriptor re-reads a descriptor in place, keeping the children it still names.
//
// References. A child holds its parent; the parent's count of internal references says how many children
// do, so a parent held only by its children is freed when its last outside holder lets go: the final
// release (ReleaseInternalReferences) clears the children, its clients and its registrations, which breaks
// every cycle. A top-level control holds its root window; the window holds its root control until it
// detaches it.
//
// Hit testing and drawing honour unclipped controls (clip-to-parent false): they lie above the normal
// tree in layers (their z order), are hit before any clipped control, and are drawn in a second, deferred
// pass that the root window runs after the normal one.
//
// Threads: the UI thread only. Reference counts are interlocked; nothing else is locked.
//
// Where the virtual operations are defined, each file's in slot order (the others answer inline below;
// a new virtual goes at the end of the slot list, which classes' tables depend on):
//   ControlNotifications.cpp: ReceiveNotification, OnUnregister
//   ControlValues.cpp: SetText, SetValue, SetValueRange, GetEditTarget, PerformEdit, ApplyProperties
//   Control.cpp: SetClipToBounds, SetScrollOffset, GetScrollRange, GetVisibleExtent, Close,
//     CreateFromDescriptor, ApplyInheritedFont, OnChildFrameChanged, CreateChildren, Initialize,
//     ReplaceFromDescriptor
//   ControlPlacement.cpp: SetPlacementMode, BeginDragPlacement, RecordPlacementReference,
//     UpdateDragPlacement, EndDragPlacement, FindDropTarget
//   ControlFocus.cpp: SetFocus, SetNotFocusable, HasFocusableDescendant, SetVisible, SetEnabled,
//     DispatchSiblingKey, OnUnhandledKey, MoveFocus, CollectTabOrder
//   ControlIdle.cpp: OnAttachedToRootWindow
//   ControlChildren.cpp: IsTransparentAt, GetColorAtPoint, HitTest, ContainsPoint, NextSiblingInTabOrder
//   ControlLooks.cpp: SelectLook, AddLook, Invalidate
//   ControlDrawing.cpp: Draw, OnParentScrollOffsetChanged
//   ControlMouse.cpp: FocusFromMouse, OnClick, OnLeftClick, OnMiddleClick, OnRightClick
//   ControlPopups.cpp: ShowToolTip
// Beside them: SetFrame in Control.cpp, context menus in ControlPopups.cpp, idle requests and deferred
// closes in ControlIdle.cpp, the UITarget input in ControlMouse.cpp and ControlFocus.cpp (OnRelayout in
// Control.cpp).
#pragma once

#include <cstdint>

#include "Application/HotKeyTable.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/Look.h"
#include "ControlBase/UITarget.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/TaggableObject.h"
#include "Renderer/Font.h"
#include "System/RootWindow.h"
#include "Utilities/PointT.h"
#include "Utilities/RectList.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/Array.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LBitmap;
class LConditionsParam;
class LMenuDescriptor;
class LMenuItemUpdater;
struct MenuItemState;
class LNotificationReceiver;
class LRenderer;
class LVisualPart;

class LControl : public LNotificationClient,
                 public LNotificationDistributor,
                 public virtual LTaggableObject,
                 public UITarget {
 public:
  using String = StringT<WCHAR, char>;

  // Order arguments of ChildControlList::GetAt and IndexOfChild.
  enum ChildOrder : int { kCreationOrder = 0, kZOrder = 1, kTabOrder = 2 };
  // The layer of a control that clips to its parent: below every overlay.
  static constexpr int kClippedLayer = INT32_MIN;

  // The children of one control in creation order, with the z and tab orders as index arrays sorted on
  // demand: every change of a key (a child added or removed, a child's clip rule, focusability or docked
  // flags) bumps the change count, and the next reader of an order sorts again.
  class ChildControlList {
   public:
    explicit ChildControlList(LControl* owner) : owner_(owner) {}
    ChildControlList(const ChildControlList&) = delete;
    ChildControlList& operator=(const ChildControlList&) = delete;

    int GetCount() const { return children_.GetCount(); }
    // The child at index in the order; throws the runtime error of its overload for an index past the
    // end or an unknown order.
    RCPtr<LControl>& GetAt(uint32_t index, int order);
    const RCPtr<LControl>& GetAt(uint32_t index, int order) const;

    // 0; E_INVALIDARG for a null child; E_FAIL when a child has the name already.
    int Add(const ConstRCPtr<LControl>& child);
    // The index the child had in creation order, or -1.
    int Remove(const ConstRCPtr<LControl>& child);
    // 1 when the list was empty, else 0.
    int RemoveAll();
    // 1 for the child's own name, 0 when renamed, E_FAIL for a sibling's name, E_INVALIDARG for a
    // control that is not a child.
    int RenameChild(const ConstRCPtr<LControl>& child, const String& name);

    void IncrementChangeCount() { ++changeCount_; }
    int GetChangeCount() const { return changeCount_; }

   private:
    friend class LControl;
    // Add's work on a plain pointer: a control still in its constructor is held by nobody, and a holder
    // made and dropped here would free it.
    int AddControl(LControl* child);
    void SortIfStale() const;

    LControl* owner_;
    RCPtrArray<LControl> children_;
    mutable Array<unsigned int> tabIndices_;
    mutable Array<unsigned int> zIndices_;
    int changeCount_ = 1;
    mutable int sortedAt_ = 0;
  };

  // ---- the virtual operations, in slot order ----
  int ReceiveNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                          const ConstRCPtr<LNotification>& notification) override;
  int OnUnregister(const ConstRCPtr<LNotificationDistributor>& distributor, NotificationId id) override;
  virtual int SetText(const String& text);
  virtual double SetValue(double value);
  virtual int OnValueChanged() { return 0; }
  [[nodiscard]] virtual int SetValueRange(double minimum, double maximum, int scale);
  virtual int OnFrameChanging() { return 0; }
  virtual int OnFrameChanged() { return 0; }
  virtual int OnScrollOffsetChanged(const PointT<double>& /*oldOffset*/, const PointT<double>& /*newOffset*/) {
    return 0;
  }
  virtual int OnChildFrameChangedHook(const ConstRCPtr<LControl>& /*child*/) { return 0; }
  virtual bool SetClipToBounds(bool clip);
  virtual void SetScrollOffset(const PointT<double>& offset);
  virtual const RCPtr<LStringTable>& GetStringTable() const { return stringTable_; }
  virtual bool IsEditTarget() const { return false; }
  virtual ConstRCPtr<LControl> GetEditTarget() const;
  virtual bool CanPerformEdit(int /*edit*/) const { return false; }
  virtual int PerformEdit(int edit);
  virtual int SetPlacementMode(int mode, int flags);
  [[nodiscard]] virtual int BeginDragPlacement();
  virtual int RecordPlacementReference();
  virtual int UpdateDragPlacement(const ConstRCPtr<LPointWithModifiersParam>& mouse);
  virtual int OnDragPlacementUpdated(const ConstRCPtr<LPointWithModifiersParam>& /*mouse*/) { return 0; }
  virtual int EndDragPlacement();
  virtual ConstRCPtr<LControl> FindDropTarget(const ConstRCPtr<LControl>& dragged, const PointT<LONG>& pointInRoot);
  virtual bool AcceptsDrop(const ConstRCPtr<LControl>& /*dragged*/) { return false; }
  virtual int GetDropAutoScrollEdges(const ConstRCPtr<LControl>& /*dragged*/) { return 0; }
  virtual RectT<double> GetScrollRange() const;
  virtual RectT<double> GetVisibleExtent() const;
  virtual void AdjustPlacementBounds(RectT<double>& /*bounds*/) {}
  // The dragged control's own say over the bounds its parent gave (parent coordinates), after the parent's.
  virtual void GetDragPlacementBounds(RectT<double>& /*bounds*/) {}
  virtual int OnDragEnter(const ConstRCPtr<LControl>& /*dragged*/) { return 0; }
  virtual int OnDragOver(const ConstRCPtr<LControl>& /*dragged*/, const PointT<LONG>& /*pointInRoot*/) { return 0; }
  virtual int OnDragLeave(const ConstRCPtr<LControl>& /*dragged*/) { return 0; }
  virtual int Drop(const ConstRCPtr<LControl>& /*dragged*/) { return E_FAIL; }
  // 0 when this control or one below it took the focus; E_FAIL when the focused control will not let it
  // go (CanLoseFocus) or nothing here can take it; 1 when neither this control nor its top can.
  [[nodiscard]] virtual int SetFocus(bool forward);
  virtual void SetNotFocusable(bool notFocusable);
  virtual bool HasFocusableDescendant() const;
  virtual int OnConditionsChanged(const ConstRCPtr<LConditionsParam>& /*conditions*/) { return 0; }
  virtual int Close();
  // When the control reaches a root window: its tree joins one, or it is made under a parent already in one.
  virtual int OnAttachedToRootWindow();
  virtual int OnChildRemoved(const ConstRCPtr<LControl>& /*child*/, int /*index*/) { return 0; }
  virtual bool SetVisible(bool visible);
  virtual bool IsTransparentAt(const PointT<LONG>& point) const;
  virtual uint32_t GetColorAtPoint(const PointT<LONG>& point, int lookIndex) const;
  // Asked by a shown menu for each of its leaf items: 0 when this control set the state, 1 when it left it.
  virtual int UpdateMenuItemState(const ConstRCPtr<LMenuDescriptor>& /*menu*/, int /*index*/,
                                  const String& /*commandId*/, MenuItemState& /*state*/) {
    return 1;
  }
  virtual int OnContextMenuOpening(const ConstRCPtr<LMenuDescriptor>& /*menu*/) { return 0; }
  virtual int SelectLook(int index, bool exclusive);
  virtual int AddLook(const ConstRCPtr<LLook>& look);
  virtual int AdjustTopLevelRect(RectT<double>& /*rect*/) { return 0; }
  virtual void SetEnabled(bool enabled);
  [[nodiscard]] virtual int CreateFromDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor);
  [[nodiscard]] virtual int Draw(const ConstRCPtr<LRenderer>& renderer, const RectList& region,
                                 RCPtrArray<LControl>& deferred, bool deferredPass);
  virtual int Invalidate(const RectT<double>& rect, bool clip);
  virtual ConstRCPtr<LControl> HitTest(const PointT<LONG>& point, bool insideClip, PointT<LONG>& outPoint,
                                       int& bestLayer);
  virtual int OnFontChanged() { return 0; }
  virtual int FocusFromMouse(const ConstRCPtr<LControl>& child);
  virtual int OnLeftButtonDown(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 0; }
  virtual int OnLeftButtonUp(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 0; }
  virtual int OnMiddleButtonDown(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 0; }
  virtual int OnMiddleButtonUp(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 0; }
  virtual int OnRightButtonDown(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 0; }
  virtual int OnRightButtonUp(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 0; }
  virtual int OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& /*point*/) { return 0; }
  virtual int OnMouseWheel(const ConstRCPtr<LMouseWheelParam>& /*wheel*/) { return 1; }
  virtual int OnMouseHWheel(const ConstRCPtr<LMouseWheelParam>& /*wheel*/) { return 1; }
  virtual int OnClick(const ConstRCPtr<LMouseButtonParam>& button);
  virtual int OnLeftClick(const ConstRCPtr<LMouseButtonParam>& button);
  virtual int OnMiddleClick(const ConstRCPtr<LMouseButtonParam>& button);
  virtual int OnRightClick(const ConstRCPtr<LMouseButtonParam>& button);
  virtual int OnLeftClicked(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 0; }
  virtual int OnMiddleClicked(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 0; }
  virtual int OnRightClicked(const ConstRCPtr<LMouseButtonParam>& /*button*/) { return 0; }
  virtual bool ContainsPoint(const PointT<LONG>& point) const;
  virtual const ConstRCPtr<LControl>& NextSiblingInTabOrder(const ConstRCPtr<LControl>& child, bool backwards) const;
  virtual int OnKey(const ConstRCPtr<LKeyParam>& /*key*/) { return 1; }
  virtual bool DispatchSiblingKey(const ConstRCPtr<LKeyParam>& key);
  virtual int OnUnhandledKey(const ConstRCPtr<LKeyParam>& key);
  [[nodiscard]] virtual int MoveFocus(const ConstRCPtr<LKeyParam>& key);
  // Fills indices with positions in clients, in the order DispatchSiblingKey offers the key from the end.
  virtual int CollectTabOrder(const ConstRCPtr<LKeyParam>& key, const RCPtrArray<LNotificationReceiver>& clients,
                              Array<unsigned int>& indices);
  virtual int ApplyInheritedFont();
  virtual int OnParentScrollOffsetChanged(const PointT<double>& oldOffset, const PointT<double>& newOffset);
  virtual int OnChildFrameChanged(const ConstRCPtr<LControl>& child);
  virtual int OnIdleHook() { return 0; }
  virtual int DrawContent(const ConstRCPtr<LRenderer>& /*renderer*/) { return 0; }
  virtual int DrawOverlay(const ConstRCPtr<LRenderer>& /*renderer*/) { return 0; }
  [[nodiscard]] virtual int CreateChildren(const ConstRCPtr<LControlDescriptor>& descriptor);
  virtual int Initialize();
  virtual int ApplyProperties();
  [[nodiscard]] virtual int ReplaceFromDescriptor(const ConstRCPtr<LControl>& control,
                                                  const ConstRCPtr<LControlDescriptor>& descriptor);
  virtual int PostInitialize() { return 0; }
  virtual String GetToolTipText() const { return toolTipText_; }
  virtual int ShowToolTip(bool show);

  // ---- UITarget ----
  int OnMouseEnter() override;
  int OnMouseMove(const ConstRCPtr<LPointWithModifiersParam>& point) override;
  int OnMouseDown(const ConstRCPtr<LMouseButtonParam>& button) override;
  int OnMouseUp(const ConstRCPtr<LMouseButtonParam>& button) override;
  int OnMouseLeave() override;
  int OnBeginCapture(int button, int x, int y) override;
  int OnEndCapture() override;
  int OnKeyInput(const ConstRCPtr<LKeyParam>& key) override;
  int OnWheelInput(const ConstRCPtr<LMouseWheelParam>& wheel) override;
  int OnHWheelInput(const ConstRCPtr<LMouseWheelParam>& wheel) override;
  int OnRelayout(int width, int height) override;
  bool CanLoseFocus() override { return true; }
  int OnKillFocus() override;

  // ---- reference counting ----
  // Clears clients, the menu updater's back reference, the children and this control's registrations;
  // S_OK when no internal reference remains and the count is 1, else E_FAIL.
  HRESULT ReleaseInternalReferences() override;

  // ---- tree ----
  // 1 when the parent is unchanged, 0 when moved; E_FAIL when the new parent refused the control (a
  // sibling has its name): it is then left without a parent.
  int SetParent(const ConstRCPtr<LControl>& parent);
  // 0; E_FAIL for a control that has a parent.
  [[nodiscard]] int SetRootWindow(const ConstRCPtr<LRootWindow>& rootWindow);
  ConstRCPtr<LControl> GetTopLevelControl() const;
  // The root-window member of the top-most ancestor.
  const ConstRCPtr<LRootWindow>& GetRootWindowSlot() const;
  const ConstRCPtr<LControl>& GetParent() const { return parent_; }
  const String& GetName() const { return name_; }
  ChildControlList& GetChildren() { return children_; }
  const ChildControlList& GetChildren() const { return children_; }
  const ConstRCPtr<LControlDescriptor>& GetDescriptor() const { return descriptor_; }
  // The control's private rules; null before a descriptor was read.
  const RCPtr<LLayoutDescriptor>& GetLayoutRules() const { return layout_; }
  bool IsInitialized() const { return initialized_; }
  void SetInitialized(bool initialized) { initialized_ = initialized; }
  bool IsRelayoutInProgress() const { return relayoutInProgress_; }

  // ---- child orders and hit testing ----
  const ConstRCPtr<LControl>& FindChildByName(const String& name) const;
  int IndexOfChild(const ConstRCPtr<LControl>& child, int order) const;
  // The largest layer of this control and its ancestors: kClippedLayer for the normal tree.
  int GetEffectiveLayer() const;
  // kClippedLayer when the control clips to its parent, else its z order.
  int GetLayer() const;
  // Appends the unclipped controls below (and with includeSelf, at) this one, z order first: the number
  // appended.
  int CollectUnclippedDescendants(RCPtrArray<LControl>& list, bool skipHidden, bool includeSelf) const;
  int GetUnclippedDescendantCount() const { return unclippedDescendants_; }
  bool ClipsToParent() const { return !layout_ || layout_->clipToParent; }
  // Docked on both axes: outside the scrolled client area, drawn and hit without the client clip.
  int GetDockedAxisCount() const;
  void SetHitTestExclusion(bool excluded) { hitTestExcluded_ = excluded; }

  // ---- looks and invalidation ----
  // 0, or E_INVALIDARG for an index not below the number of weights. Weights outside 0 .. 1 are ignored.
  [[nodiscard]] int SetLookWeight(uint32_t index, float weight, bool exclusive);
  float GetLookWeight(int index) const;
  int GetLookCount() const { return looks_.GetCount(); }
  int GetActiveLookIndex() const;
  // The look at index, else the active look, else the first non-null look, else a shared empty slot.
  const RCPtr<LLook>& GetLook(int index) const;
  // -1 asks for the active look; (0, 0, width, height) without a look.
  RectT<double> GetLookClientRect(int index) const;
  void ClearLookRegions();
  void ClearLookRegion(int index);
  [[nodiscard]] int SetLookRegion(int index, const RectList& region);
  [[nodiscard]] int SetLookRegionFromLook(int target, int subtracted);
  [[nodiscard]] int SetLookOverlayImage(const ConstRCPtr<LBitmap>& bitmap, int resizeType, int index,
                                        bool replaceClient);
  // A skin part drawn over the look's client part (null clears it): E_FAIL without such a look, 1 when
  // nothing changed, else 0; the control is invalidated when that look is the active one.
  [[nodiscard]] int SetLookOverlayPart(const ConstRCPtr<LVisualPart>& part, int index);
  [[nodiscard]] int SetLookTextPart(const ConstRCPtr<LVisualPart>& part, int index);
  bool IsTextTruncated() const;
  // The parent's rectangle in this control's coordinates.
  RectT<double> GetParentArea() const;
  // Invalidates what this control draws outside its clipped ancestors: itself when unclipped, and its
  // unclipped descendants.
  void InvalidateOverlays();
  // Invalidate of the whole control with its clip rule.
  int InvalidateAll();
  float GetOpacity() const { return opacity_; }
  void SetOpacity(float opacity) { opacity_ = opacity; }
  bool IsScrolledLabel() const { return scrolledLabel_; }
  void SetScrolledLabel(bool scrolled) { scrolledLabel_ = scrolled; }

  // ---- geometry and layout ----
  const RectT<double>& GetFrame() const { return frame_; }
  const PointT<double>& GetScrollOffset() const { return scrollOffset_; }
  // 1 when the frame is exactly the current one, else 0.
  int SetFrame(const PointT<double>& origin, const PointT<double>& size);
  // 0 when the frame changed, 1 when not; E_FAIL without rules, and at the top without a root window.
  [[nodiscard]] int RelayoutFromRules();
  // The frame the rules give against the parent's areas, or at the top (no parent) against the screen
  // rectangle, the window's client size and the cursor (client coordinates); edges rounded, before the
  // limits and the pixel snap. E_INVALIDARG without rules (frame untouched), else 0.
  static int ComputeLayoutFrame(const ConstRCPtr<LLayoutDescriptor>& rules, const ConstRCPtr<LControl>& parent,
                                const RectT<double>& screen, const PointT<double>& clientSize,
                                const PointT<double>& cursor, RectT<double>& frame);
  int SetLayoutRules(const LLayoutPlacementRule& xPlacement, const LLayoutRule& xSize,
                     const LLayoutPlacementRule& yPlacement, const LLayoutRule& ySize);
  int SetAxisLayout(int axis, const LLayoutPlacementRule& placement, const LLayoutRule& size);
  int SetAxisLimits(int axis, const LLayoutLimit& minimum, const LLayoutLimit& maximum);
  // One part of an axis's rules rewritten, the other rule kept as it stands: the placement's absolute
  // position, or a size of the control's own; SetAxisLayout's answer.
  int SetAxisAbsolutePosition(int axis, double position);
  int SetAxisAbsoluteSize(int axis, double size);
  PointT<double> GetNaturalSize();
  PointT<double> GetFixedMaximumSize() const;
  // The frame origin in root-window coordinates.
  PointT<double> GetPositionInRoot() const;
  void ConvertPointFromControl(const LControl* source, PointT<double>& point) const;
  // With ancestors: this control and every ancestor visible with a non-empty frame.
  bool IsVisible(int withAncestors) const;
  // The limiting passes over a candidate frame. Minimum: 0 when nothing happened, else the outcome of the
  // last axis that did something (1 changed, E_FAIL for a control-relative limit its anchor cannot reach).
  int ApplyMinimumLimits(PointT<double>& origin, PointT<double>& size);
  // 1 when it changed the frame, else 0.
  int ApplyMaximumLimits(PointT<double>& origin, PointT<double>& size);

  // ---- drag placement and auto-scroll ----
  // One axis of the timed scroll a held control asks of its host: while running, every idle pass moves
  // the scroll offset by the rate times the time since the last pass, within minimum .. maximum, and the
  // linked (held) control follows.
  struct AutoScrollState {
    bool running = false;
    double startTime = 0;  // seconds of the application clock
    double rate = 0;       // pixels per second, negative towards smaller offsets
    double minimum = 0;
    double maximum = 0;
    ConstRCPtr<LControl> linked;
  };
  // 0; E_INVALIDARG for an axis other than 0 or 1, or the idle request's failure (the axis stays still).
  // A running axis only takes the new rate, bounds and link.
  [[nodiscard]] int StartAutoScroll(int axis, double rate, double maximum, double minimum,
                                    const ConstRCPtr<LControl>& linked);
  // 0 when it stopped a running scroll, 1 when none ran.
  [[nodiscard]] int StopAutoScroll(int axis);
  const AutoScrollState& GetAutoScroll(int axis) const { return autoScroll_[axis == 0 ? 0 : 1]; }
  // The handler of "NID_IDLE" while the control holds idle requests: the auto-scroll steps, the deferred
  // closes, then OnIdleHook.
  int OnIdleNotification(const ConstRCPtr<LNotificationDistributor>& sender,
                         const ConstRCPtr<LNotification>& notification);
  // The handler bound to a context menu's accelerator commands: hands the command to the target of the
  // window's hot-key manager when that binds it, else the application's; 1.
  int OnAcceleratorCommand(const ConstRCPtr<LNotificationDistributor>& sender,
                           const ConstRCPtr<LNotification>& notification);
  int GetPlacementMode() const { return placementMode_; }
  const ConstRCPtr<LControl>& GetDropTarget() const { return dropTarget_; }
  // How far the pointer has moved from the press during the current placement drag, inside its bounds.
  const PointT<double>& GetPlacementOffset() const { return placementLastOffset_; }

  // ---- mouse, focus, keys and conditions ----
  [[nodiscard]] int SetDragThreshold(int pixels);
  int GetDragThreshold() const { return dragThreshold_; }
  // The system cursor shown while the pointer is over the control; 0 leaves the one in force.
  void SetCursor(HCURSOR cursor);
  HCURSOR GetCursor() const { return cursor_; }
  void SetHoverOverride(bool on);
  // Visible with every ancestor, enabled, and the parent enabled with every ancestor: what input needs.
  bool IsUsable() const { return IsVisible(1) && IsEnabled(true); }
  bool HasFocus() const { return hasFocus_; }
  bool ContainsFocus() const { return containsFocus_; }
  bool HasCapture() const { return capture_; }
  // Stops ancestors from passing their not-focusable flag down (pop-up menus).
  void SetFocusBoundary(bool on) { focusBoundary_ = on; }
  bool WantsTab() const { return wantsTab_; }
  void SetWantsTab(bool on) { wantsTab_ = on; }
  const HotKeyTable& GetLocalHotKeys() const { return localHotKeys_; }
  // The conditions parameter every condition notification of this control carries.
  const RCPtr<LConditionsParam>& GetConditionsParam() const { return conditions_; }
  bool CanTakeFocus() const;
  // CanTakeFocus or HasFocusableDescendant, asking the subtree once: a walk over nested containers stays
  // linear in the tree.
  bool IsFocusCandidate() const;
  bool IsEnabled(bool withAncestors) const;
  bool IsNotFocusable(bool inherited) const;
  bool OnChildFocused(const ConstRCPtr<LControl>& child);
  ConstRCPtr<LControl> GetFocusedChild() const;
  ConstRCPtr<LControl> FirstFocusCandidate() const;
  ConstRCPtr<LControl> LastFocusCandidate() const;
  int OnSiblingKey(const ConstRCPtr<LNotificationDistributor>& sender, const ConstRCPtr<LNotification>& notification);
  uint32_t GetConditionFlags() const;
  void UpdateConditions();

  // ---- text, font, values, menus and idle ----
  // Returns whether the text changed; hands it to every look, relays out when asked and invalidates.
  bool SetTextImpl(const String& text, bool relayout);
  const String& GetText() const { return text_; }
  String GetString(const WCHAR* identifier) const;
  // A descriptor property, only when present (false when absent, value unchanged): a boolean is on when
  // its text, lower-cased and trimmed, is "true"; a number that is no number reads 0.
  bool ReadBoolProperty(const WCHAR* name, bool& value) const;
  bool ReadNumberProperty(const WCHAR* name, double& value) const;
  // The result of ApplyFont, or E_FAIL when no font results.
  [[nodiscard]] int SetFont(const String& name, float size, int style, bool sizeIsRelative);
  // 1 for the current font, 0 when applied, E_INVALIDARG for null.
  [[nodiscard]] int ApplyFont(const ConstRCPtr<LFont>& font);
  const ConstRCPtr<LFont>& GetFont() const { return font_; }
  bool InheritsFontFromParent() const { return fontInheritsFromParent_; }
  double GetValue() const { return value_; }
  bool UsesParentToolTip() const { return useParentToolTip_; }
  void SetUseParentToolTip(bool on) { useParentToolTip_ = on; }
  double ValueFromNormalized(double t) const;
  double NormalizedFromValue(double value) const;
  // Appends the menus the string table defines under "CONTEXT_MENU." (one) or "CONTEXT_MENU<name>." (one
  // per name, in name order); 1. A definition the menu model refuses is appended as an empty menu, and the
  // result is then its refusal (LMenuDescriptor::kTooDeep or kTooManyEntries).
  int ReadMenuDescriptors(RCPtrArray<LMenuDescriptor>& menus);
  // Replaces the context menu; the old one's accelerators go, the new one's are bound. 0.
  int SetContextMenu(const ConstRCPtr<LMenuDescriptor>& menu);
  const ConstRCPtr<LMenuDescriptor>& GetContextMenu() const { return contextMenu_; }
  // Binds (or unbinds) every leaf command that a hot-key manager knows, so that the command reaches the
  // manager's target while this control takes notifications. E_INVALIDARG for a null menu.
  [[nodiscard]] int RegisterMenuAccelerators(const ConstRCPtr<LMenuDescriptor>& menu, bool add);
  int ShowContextMenu(const ConstRCPtr<LMenuDescriptor>& menu);
  // Made on first use; it refers back to this control until the final release.
  const ConstRCPtr<LMenuItemUpdater>& GetMenuItemUpdater();
  // Counted: the first request registers for "NID_IDLE" at the window's queue (at once, or when the
  // control reaches a window). 0; a refused registration's code, with nothing counted, so that a caller
  // who holds a request only on 0 gives back no one else's.
  [[nodiscard]] int RequestIdle();
  int ReleaseIdleRequest();
  int GetIdleRequestCount() const { return idleRequests_; }
  [[nodiscard]] int CloseChildOnIdle(const ConstRCPtr<LControl>& child);
  int ProcessDeferredCloses();
  // Closes now the child of that name still waiting on the deferred-close list, so that a new child can
  // take the name (a tooltip or pop-up shown again before the idle pass): 0, or 1 when none waits.
  int ClosePendingChild(const String& name);
  int GetDeferredCloseCount() const { return deferredCloses_.GetCount(); }
  // The receiver's answer to the notification handed to it directly; E_INVALIDARG for no receiver or a
  // name that does not intern.
  [[nodiscard]] int SendNotificationTo(LNotificationReceiver* receiver, const WCHAR* name,
                                       const ConstRCPtr<LRefCountedObject>& parameter);
  const RCPtr<LNotificationCenter>& GetApplicationCenter() const { return applicationCenter_; }
  const RCPtr<LNotificationHandler<LControl>>& GetHandler() const { return handler_; }
  // The control a notification's sender is (a new reference), or null.
  static ConstRCPtr<LControl> FromDistributor(const ConstRCPtr<LNotificationDistributor>& sender) {
    return ConstRCPtr<LControl>(sender);
  }

 protected:
  LControl(const ConstRCPtr<LControl>& parent, const String& name);
  ~LControl() override;

  // The handler's dispatch, class by class; the base table's result.
  virtual int DispatchToHandler(const ConstRCPtr<LNotificationDistributor>& sender,
                                const ConstRCPtr<LNotification>& notification);
  // The key goes up a level: to the parent's MoveFocus or, at the top, past the end of the window.
  void PassFocusUp(const ConstRCPtr<LKeyParam>& key);
  // The root window's hot keys, then the application's.
  void OfferGlobalHotKey(const ConstRCPtr<LKeyParam>& key);

 private:
  friend class ChildControlList;

  // Adds delta to the unclipped-descendant count of this control and every ancestor.
  void AdjustUnclippedCount(int delta);
  // A holder of this control across a call that may drop the last outside reference.
  ConstRCPtr<LControl> Self() const { return ConstRCPtr<LControl>(const_cast<LControl*>(this)); }
  // The parent's active look client origin minus its scroll offset, plus the frame origin.
  PointT<double> OriginInParent() const;
  void ReadLooks(const ConstRCPtr<LControlDescriptor>& descriptor);
  // "NID_IDLE" at the top-level window's queue: 0 without a window. Unregistering gives E_FAIL when the
  // handler had no entry.
  int RegisterIdleHandler();
  int UnregisterIdleHandler();
  void KeepTopLevelPlace();
  void FillWindowClientArea();
  // Frame size, the parent's scroll offset and the absolute parts of the four rules, as a placement's base.
  void RecordPlacementStart();
  // Keeps the placement offset inside the parent's bounds (and a resized control at least 1 wide) and
  // finds the parent's edge bands the mouse is in: their rates per axis.
  void LimitPlacementOffset(PointT<double>& d, PointT<double>& rates);
  void ApplyPlacementOffset(const PointT<double>& d);
  // Mode 1: the target under the mouse, told of enter, over and leave, and its edge bands' rates.
  ConstRCPtr<LControl> UpdateDropTarget(const PointT<LONG>& mouseInRoot, PointT<double>& rates);
  void ShowNamedCursor(const WCHAR* name);
  // A look's overlay answer passed on: 1 unchanged, else 0 with the control invalidated when the look is
  // the active one.
  int LookOverlayChanged(uint8_t lookResult, int index);
  void DrawChildren(const ConstRCPtr<LRenderer>& renderer, const RectList& region, RCPtrArray<LControl>& deferred,
                    int lookIndex);
  template <class Hook>
  void DrawPerRegionRect(const ConstRCPtr<LRenderer>& renderer, const RectList& region, Hook hook);
  // Not focusable itself and not under an ancestor that passes its flag down.
  bool TakesFocusItself() const;
  // The button's pressed or dragging flag (buttons 1, 2, 4), or null for another button.
  bool* PressedFlag(int button);
  bool* DraggingFlag(int button);
  int RouteWheel(const ConstRCPtr<LMouseWheelParam>& wheel);
  void ApplyCursorRules(uint32_t oldWord, uint32_t newWord);
  void RaiseConditionChanges(uint32_t oldWord, uint32_t newWord);

  // Identity and tree
  String name_;
  ConstRCPtr<LControl> parent_;
  ConstRCPtr<LRootWindow> rootWindow_;
  ChildControlList children_{this};
  ConstRCPtr<LControlDescriptor> descriptor_;
  RCPtr<LLayoutDescriptor> layout_;
  RCPtr<LStringTable> stringTable_;
  RCPtr<LNotificationHandler<LControl>> handler_;
  RCPtr<LNotificationCenter> applicationCenter_;
  bool initialized_ = false;
  bool relayoutInProgress_ = false;

  // Geometry
  RectT<double> frame_{0, 0, 0, 0};
  PointT<double> scrollOffset_{0, 0};
  int unclippedDescendants_ = 0;
  int placementMode_ = 0;
  int placementFlags_ = 0;

  // Drag placement and auto-scroll
  AutoScrollState autoScroll_[2];
  PointT<double> placementStartSize_{0, 0};
  PointT<double> placementStartScroll_{0, 0};
  double placementStartAbsolute_[4] = {0, 0, 0, 0};  // X position, Y position, X size, Y size
  bool placementWasUnclipped_ = false;
  bool placementWasDocked_[2] = {false, false};
  ConstRCPtr<LControl> dropTarget_;
  PointT<double> placementLastOffset_{0, 0};
  bool placementUpdating_ = false;

  // Looks and drawing
  RCPtrArray<LLook> looks_;
  Array<float> weights_;
  float opacity_ = 1.0f;
  bool scrolledLabel_ = false;

  // Text and font
  String text_;
  String toolTipText_;
  ConstRCPtr<LMenuDescriptor> contextMenu_;
  ConstRCPtr<LMenuItemUpdater> menuItemUpdater_;
  ConstRCPtr<LFont> font_;
  bool fontInheritsFromParent_ = false;
  bool fontNameInherited_ = false;
  bool fontSizeInherited_ = false;
  bool fontStyleInherited_ = false;
  bool fontSizeRelative_ = false;
  float fontRelativeFactor_ = 0;

  // Input, focus and conditions
  bool hitTestExcluded_ = false;
  bool hoverOverride_ = false;
  int dragThreshold_ = 1;
  bool notFocusable_ = true;
  bool focusBoundary_ = false;
  bool wantsTab_ = false;
  bool hasFocus_ = false;
  bool containsFocus_ = false;
  bool hover_ = false;
  bool capture_ = false;
  // Left, middle, right.
  bool pressed_[3] = {false, false, false};
  bool dragging_[3] = {false, false, false};
  PointT<double> pressOrigin_{0, 0};
  RCPtr<LConditionsParam> conditions_;
  HotKeyTable localHotKeys_;

  // Values, tooltips, idle, cursor
  double value_ = 0;
  double minimum_ = 0;
  double maximum_ = 1;
  int scale_ = 0;
  bool useParentToolTip_ = false;
  int idleRequests_ = 0;
  RCPtrArray<LControl> deferredCloses_;
  HCURSOR cursor_ = nullptr;
  HCURSOR savedCursor_ = nullptr;
};

// The creation sequence after construction (CreateControl<T>).
ConstRCPtr<LControl> FinishCreation(const RCPtr<LControl>& control, const ConstRCPtr<LControl>& parent,
                                    const ConstRCPtr<LControlDescriptor>& descriptor);

// The create function of a control class: constructs T under the parent with the descriptor's name and
// runs the creation sequence. A control that its parent refused (a sibling has its name) or whose
// Initialize failed is closed and not marked initialized, and the result is empty.
template <class T>
ConstRCPtr<LControl> CreateControl(const ConstRCPtr<LControl>& parent,
                                   const ConstRCPtr<LControlDescriptor>& descriptor) {
  RCPtr<T> control(new T(parent, descriptor->name));
  return FinishCreation(RCPtr<LControl>(control), parent, descriptor);
}

}  // namespace VL

VL_CLASS_NAME(VL::LControl);
