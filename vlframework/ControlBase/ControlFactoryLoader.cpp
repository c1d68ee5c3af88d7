// The element handlers of the skin and string-table documents and the syntaxes of their attributes.
#include <wincrt.h>

#include <cmath>
#include <limits>

#include "ControlBase/ControlFactory.h"
#include "Utilities/Exception.h"
#include "Utilities/Storage/ArrayUtils.h"

namespace VL {
namespace {

// Which document an element belongs to. String-table elements act only while stringTableMode_ is
// set, and skin elements only while it is clear. kBoth rows (only Application) act in either.
enum class Mode { kBoth, kStrings, kSkins };

// One row of the dispatch table. A row whose handler is null names a container element: it is
// recognised and does nothing, and its children are still dispatched on their own names.
struct ElementRow {
  const WCHAR* name;
  Mode mode;
  LControlFactory::ElementHandler handler;
};

// Upper bound on the NumLooks that OnLookList accepts. A list declaring more, or a negative count,
// is not created at all.
constexpr int32_t kMaxLooksPerList = 1024;
// Both SubControl errors (missing Class or Name, nesting too deep) throw from this site. The throw
// stops the parser as a handler failure.
constexpr ThrowSite kBadSubControlSite{"VL::LControlFactory::XMLStartElement", "ControlBase\\ControlFactory", 1084};
// Controls are made, laid out, drawn, focused and released by walks that recurse once per level; the
// shipped skin nests 9 deep. A deeper skin is refused while it is read, before any walk could run out of
// stack on it.
constexpr int kMaxSubControlNesting = 64;

// The value of a hexadecimal digit, or -1.
int HexDigit(WCHAR c) {
  // Only ASCII digits and the letters a to f in either case count. The string terminator gives -1,
  // which ends GetIntAttribute's hex loop on short text.
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// A number read from the document as the float the model keeps; values beyond a float's range become
// infinite rather than undefined.
float ToFloat(double value) {
  // Example: 1e39 becomes +infinity and -1e39 becomes -infinity. A value inside the range, or a
  // NaN (both comparisons are false for it), goes straight through the cast.
  if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Decimal only, unlike GetIntAttribute: "0x10" reads as 0 because _wtoi stops at the x. Used for a
// look-list entry's Index.
bool GetDecimalAttribute(const LControlFactory::XMLAttributes& attributes, const WCHAR* name, int32_t& value) {
  WideString text;
  if (!LControlFactory::GetAttribute(attributes, name, text)) return false;
  value = _wtoi(text.GetText());
  return true;
}

bool GetColorAttribute(const LControlFactory::XMLAttributes& attributes, const WCHAR* name, Color& value) {
  WideString text;
  if (!LControlFactory::GetAttribute(attributes, name, text)) return false;
  // The value is reset before parsing, so a text that FromHexString only partly reads does not
  // leave the caller's previous color mixed in. The text is narrowed because FromHexString takes a
  // narrow string.
  value = Color();
  value.FromHexString(text.ToNarrow().GetText());
  return true;
}

// ---- SubControl attributes into the layout descriptor ----

int32_t PlacementReference(const WideString& text, WideString& name) {
  // "Screen" is read as the parent and "Active Window" as the client. Every other text, including
  // a misspelt keyword, is taken as the name of a control to place against.
  if (text == u"Parent" || text == u"Screen") return kPlaceToParent;
  if (text == u"Client" || text == u"Active Window") return kPlaceToClient;
  name = text;
  return kPlaceToControl;
}

int32_t SizeReference(const WideString& text, WideString& name) {
  if (text == u"Parent" || text == u"Screen") return kSizeToParent;
  if (text == u"Client" || text == u"Active Window") return kSizeToClient;
  // Only sizes can refer to the control itself; placements have no Self.
  if (text == u"Self") return kSizeToSelf;
  name = text;
  return kSizeToControl;
}

void LimitReference(const WideString& text, LLayoutLimit& limit) {
  // "Self" clears relativeToControl and leaves referenceName as it was. Any other text makes the
  // limit follow the named control.
  limit.relativeToControl = !(text == u"Self");
  if (limit.relativeToControl) limit.referenceName = text;
}

// A layout attribute name paired with the function that writes its parsed value into the layout.
// OnSubControl applies every row whose name is present.
struct LayoutAttribute {
  const WCHAR* name;
  // value: the attribute's text; underApplication: the control is a direct child of a skin root.
  void (*apply)(LLayoutDescriptor& layout, const WideString& value, bool underApplication);
};

// Builds a captureless lambda, which converts to the plain function pointer the table holds. The
// body sees the layout as l and the text as v.
#define VL_LAYOUT(body) [](LLayoutDescriptor & l, const WideString& v, bool underApplication) { body; }

// Booleans here are true exactly for "True". Integers go through _wtoi, so unlike GetIntAttribute,
// "0x10" reads as 0. Floats go through _wtof and ToFloat, so "0.5abc" reads as 0.5. An unknown
// overflow keyword leaves the field unchanged.
const LayoutAttribute kLayoutAttributes[] = {
    {u"ClipToParent", VL_LAYOUT(l.clipToParent = v == u"True")},
    {u"Z_Order", VL_LAYOUT(l.zOrder = _wtoi(v.GetText()))},
    // Top-level controls are always visible and take no part in a tab order.
    {u"TabStop", VL_LAYOUT(if (!underApplication) l.tabStop = _wtoi(v.GetText()))},
    {u"IsVisible", VL_LAYOUT(if (!underApplication) l.visible = v == u"True")},
    {u"XPlacementAnchor", VL_LAYOUT(l.xPlacement.anchor = ToFloat(_wtof(v.GetText())))},
    {u"YPlacementAnchor", VL_LAYOUT(l.yPlacement.anchor = ToFloat(_wtof(v.GetText())))},
    {u"XIsDocked", VL_LAYOUT(l.xPlacement.docked = v == u"True")},
    {u"YIsDocked", VL_LAYOUT(l.yPlacement.docked = v == u"True")},
    {u"XPositionToControl", VL_LAYOUT(l.xPlacement.reference = PlacementReference(v, l.xPlacement.referenceName))},
    {u"YPositionToControl", VL_LAYOUT(l.yPlacement.reference = PlacementReference(v, l.yPlacement.referenceName))},
    {u"XPositionRel", VL_LAYOUT(l.xPlacement.relative = ToFloat(_wtof(v.GetText())))},
    {u"YPositionRel", VL_LAYOUT(l.yPlacement.relative = ToFloat(_wtof(v.GetText())))},
    {u"XPositionAbs", VL_LAYOUT(l.xPlacement.absolute = _wtoi(v.GetText()))},
    {u"YPositionAbs", VL_LAYOUT(l.yPlacement.absolute = _wtoi(v.GetText()))},
    {u"XSizeToControl", VL_LAYOUT(l.xSize.reference = SizeReference(v, l.xSize.referenceName))},
    {u"YSizeToControl", VL_LAYOUT(l.ySize.reference = SizeReference(v, l.ySize.referenceName))},
    {u"XSizeRel", VL_LAYOUT(l.xSize.relative = ToFloat(_wtof(v.GetText())))},
    {u"YSizeRel", VL_LAYOUT(l.ySize.relative = ToFloat(_wtof(v.GetText())))},
    {u"XSizeAbs", VL_LAYOUT(l.xSize.absolute = _wtoi(v.GetText()))},
    {u"YSizeAbs", VL_LAYOUT(l.ySize.absolute = _wtoi(v.GetText()))},
    {u"XMinSizeToControl", VL_LAYOUT(LimitReference(v, l.xMinimum))},
    {u"YMinSizeToControl", VL_LAYOUT(LimitReference(v, l.yMinimum))},
    {u"XMaxSizeToControl", VL_LAYOUT(LimitReference(v, l.xMaximum))},
    {u"YMaxSizeToControl", VL_LAYOUT(LimitReference(v, l.yMaximum))},
    {u"XMinSizeRel", VL_LAYOUT(l.xMinimum.relative = ToFloat(_wtof(v.GetText())))},
    {u"YMinSizeRel", VL_LAYOUT(l.yMinimum.relative = ToFloat(_wtof(v.GetText())))},
    {u"XMaxSizeRel", VL_LAYOUT(l.xMaximum.relative = ToFloat(_wtof(v.GetText())))},
    {u"YMaxSizeRel", VL_LAYOUT(l.yMaximum.relative = ToFloat(_wtof(v.GetText())))},
    {u"XMinSizeAbs", VL_LAYOUT(l.xMinimum.absolute = _wtoi(v.GetText()))},
    {u"YMinSizeAbs", VL_LAYOUT(l.yMinimum.absolute = _wtoi(v.GetText()))},
    {u"XMaxSizeAbs", VL_LAYOUT(l.xMaximum.absolute = _wtoi(v.GetText()))},
    {u"YMaxSizeAbs", VL_LAYOUT(l.yMaximum.absolute = _wtoi(v.GetText()))},
    {u"TextDecoration", VL_LAYOUT(l.textDecoration = v)},
    {u"TextOverflowXType", VL_LAYOUT(if (v == u"Clip") l.textOverflowX = kOverflowClip;
                                     else if (v == u"Expand") l.textOverflowX = kOverflowExpand;
                                     else if (v == u"Wrap") l.textOverflowX = kOverflowWrap)},
    // Text does not wrap vertically.
    {u"TextOverflowYType", VL_LAYOUT(if (v == u"Clip") l.textOverflowY = kOverflowClip;
                                     else if (v == u"Expand") l.textOverflowY = kOverflowExpand)},
};

#undef VL_LAYOUT

}  // namespace

// ---- attribute syntaxes ----

bool LControlFactory::GetAttribute(const XMLAttributes& attributes, const WCHAR* name, WideString& value) {
  // Lookup is an exact, case-sensitive match on the map's keys, so "name" does not find "Name".
  auto found = attributes.find(WideString(name));
  if (found == attributes.end()) return false;
  // An attribute that is present with empty text still returns true and replaces value.
  value = found->second;
  return true;
}

bool LControlFactory::GetBoolAttribute(const XMLAttributes& attributes, const WCHAR* name, bool& value) {
  WideString text;
  if (!GetAttribute(attributes, name, text)) return false;
  // Case matters: "true" or "1" gives false, not absent, so the caller's default is overwritten.
  value = text == u"True";
  return true;
}

bool LControlFactory::GetFloatAttribute(const XMLAttributes& attributes, const WCHAR* name, float& value) {
  WideString text;
  if (!GetAttribute(attributes, name, text)) return false;
  // Reads the leading number, so "12px" gives 12 and "px" gives 0. Values beyond a float's range
  // become infinite through ToFloat.
  value = ToFloat(_wtof(text.GetText()));
  return true;
}

bool LControlFactory::GetIntAttribute(const XMLAttributes& attributes, const WCHAR* name, int32_t& value) {
  WideString text;
  if (!GetAttribute(attributes, name, text)) return false;
  const WCHAR* c = text.GetText();
  // Only a lowercase "0x" prefix selects hex, so "0X1F" goes to _wtoi and reads as 0. On empty
  // text c[0] is the terminator, so c[1] is never read.
  if (c[0] != u'0' || c[1] != u'x') {
    value = _wtoi(c);
    return true;
  }
  // At most four digits: "0x00009" reads as 0.
  int32_t number = 0;
  // Reads the digits at offsets 2 to 5. "0x1F" gives 1*16+15 = 31 and stops at the terminator, so
  // text shorter than six characters is never read past its end.
  for (int i = 2; i < 6; ++i) {
    int digit = HexDigit(c[i]);
    if (digit < 0) break;
    number = number * 16 + digit;
  }
  value = number;
  return true;
}

// ---- dispatch ----

void LControlFactory::XMLStartElement(const WideString& name, const XMLAttributes& attributes) {
  // The flag clears itself, so exactly one start element is dropped without dispatch. Its children
  // are still dispatched.
  if (skipNextElement_) {
    skipNextElement_ = false;  // the document's root, whatever its name
    return;
  }
  // Names are compared in table order and the first match wins. A name found in no row is ignored,
  // along with its attributes.
  static const ElementRow elements[] = {
      {u"Application", Mode::kBoth, &LControlFactory::OnApplication},
      {u"StringTable", Mode::kStrings, &LControlFactory::OnStringTable},
      {u"String", Mode::kStrings, &LControlFactory::OnString},
      {u"Locale", Mode::kStrings, &LControlFactory::OnLocale},
      {u"Skins", Mode::kSkins, nullptr},
      {u"Skin", Mode::kSkins, &LControlFactory::OnSkin},
      {u"FontLocale", Mode::kSkins, &LControlFactory::OnFontLocale},
      {u"FontXLat", Mode::kSkins, &LControlFactory::OnFontXLat},
      {u"SubControl", Mode::kSkins, &LControlFactory::OnSubControl},
      {u"CreateParamList", Mode::kSkins, &LControlFactory::OnCreateParamList},
      {u"CreateParam", Mode::kSkins, &LControlFactory::OnCreateParam},
      {u"LookList", Mode::kSkins, &LControlFactory::OnLookList},
      {u"LookLists", Mode::kSkins, &LControlFactory::OnLookLists},
      {u"Look", Mode::kSkins, &LControlFactory::OnLook},
      {u"Looks", Mode::kSkins, &LControlFactory::OnLooks},
      {u"ClientPart", Mode::kSkins, &LControlFactory::OnClientPart},
      {u"TextProperties", Mode::kSkins, &LControlFactory::OnTextProperties},
      {u"NonClientParts", Mode::kSkins, nullptr},
      {u"NonClientPart", Mode::kSkins, &LControlFactory::OnNonClientPart},
      {u"Parts", Mode::kSkins, nullptr},
      {u"Part", Mode::kSkins, &LControlFactory::OnPart},
      {u"Colorizers", Mode::kSkins, nullptr},
      {u"Colorizer", Mode::kSkins, &LControlFactory::OnColorizer},
  };
  // The mode is taken per element, so a parse must keep stringTableMode_ fixed for the whole
  // document.
  Mode mode = stringTableMode_ ? Mode::kStrings : Mode::kSkins;
  for (const ElementRow& row : elements) {
    if (!(name == row.name)) continue;
    // A matching row ends the search even when its handler is null or belongs to the other
    // document's mode.
    if (row.handler != nullptr && (row.mode == Mode::kBoth || row.mode == mode)) (this->*row.handler)(attributes);
    return;
  }
}

void LControlFactory::XMLEndElement(const WideString& name) {
  // In a string-table document any end tag stops text collection. Text after a nested end tag, for
  // example after a Locale's end but still inside its String, is therefore not gathered.
  if (stringTableMode_) {
    collectingText_ = false;
    return;
  }
  if (name == u"SubControl") {
    if (currentDescriptor_ == nullptr) return;
    // Children are put in layoutOrder order once the whole element is read, before walking up.
    // Every child has a layout because OnSubControl creates one right after adding it.
    ArrayUtils::Sort(currentDescriptor_->subControls, 0, currentDescriptor_->subControls.GetCount(),
                     [](const RCPtr<LControlDescriptor>& a, const RCPtr<LControlDescriptor>& b) {
                       return a->layout->layoutOrder < b->layout->layoutOrder;
                     });
    // Returns to the enclosing control, or to the skin root for a top-level control, so the next
    // sibling is added to the right parent.
    currentDescriptor_ = currentDescriptor_->parent;
  } else if (name == u"Skin") {
    // Only the end of a top-level Skin leaves the skin. A Skin nested in a SubControl also ends
    // here but leaves currentDescriptor_ on that control.
    if (currentSkinIndex_ < skins_.GetCount() && currentDescriptor_ == skins_[currentSkinIndex_].Get())
      currentDescriptor_ = nullptr;
  } else if (name == u"CreateParamList") {
    // The list built by the last CreateParamList becomes the control's properties. With no current
    // descriptor, the list is dropped.
    if (currentDescriptor_ != nullptr) currentDescriptor_->properties = currentProperties_;
  } else if (name == u"CreateParam") {
    // Ends the parameter's text, so later character data inside the list is not added to it.
    collectingParameter_ = false;
  } else if (name == u"Looks") {
    inLooks_ = false;
  }
}

// ---- both documents ----

void LControlFactory::OnApplication(const XMLAttributes& attributes) { GetAttribute(attributes, u"Name", applicationName_); }

// ---- string tables ----

void LControlFactory::OnStringTable(const XMLAttributes& attributes) {
  WideString id;
  GetAttribute(attributes, u"ID", id);
  // operator[] creates an empty table for a new identifier. The pointer stays valid as other
  // tables are added because std::map never moves its nodes. A StringTable without ID uses the
  // empty identifier.
  currentStringTable_ = &stringTables_[id];  // tables of one identifier merge, also across documents
}

// A String without ID leaves currentIdentifier_ as the previous String set it, so its Locale text
// goes to that identifier.
void LControlFactory::OnString(const XMLAttributes& attributes) { GetAttribute(attributes, u"ID", currentIdentifier_); }

void LControlFactory::OnLocale(const XMLAttributes& attributes) {
  int32_t lcid = 0;
  // The LCID is read with GetIntAttribute, so "0x0409" gives 1033 and matches a string locale of
  // 1033. A Locale of any other language, or one without LCID, is skipped and its text not
  // gathered.
  if (!GetIntAttribute(attributes, u"LCID", lcid) || lcid != stringLocale_) return;
  // Counts the Locale elements taken in this parse, whichever table they land in.
  ++matchedLocales_;
  collectingText_ = true;
  // A second matching Locale of one string adds its text to the first.
  currentText_ = currentStringTable_ != nullptr ? &(*currentStringTable_)[currentIdentifier_] : nullptr;
}

// ---- skins ----

void LControlFactory::OnSkin(const XMLAttributes& attributes) {
  WideString name;
  GetAttribute(attributes, u"Name", name);
  // A fresh skin is made for every Skin element, whether it opens a new skin root or belongs to
  // the control being read.
  RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(name);
  // Outside every control, this Skin starts a new top-level skin with a root of class Application
  // named after the application. Inside a SubControl, it becomes that control's skin, built from
  // the font ReadPendingFont took from the SubControl element.
  if (currentDescriptor_ == nullptr) {
    RCPtr<LControlDescriptor> root = LControlDescriptor::Create(u"Application", applicationName_, nullptr);
    int index = skins_.Add(root);
    // A failed Add is treated as running out of memory, which stops the parse.
    if (index < 0) ThrowOutOfMemory();
    // While the document is read, the index points at the skin being read; the Skin end check
    // relies on this.
    currentSkinIndex_ = index;
    currentDescriptor_ = root.Get();
    GetAttribute(attributes, u"FontName", skin->fontName);
    GetFloatAttribute(attributes, u"FontSize", skin->fontSize);
    GetIntAttribute(attributes, u"FontStyle", skin->fontStyle);
    // Substitutes apply within one top-level skin. Each new skin starts with none, so FontXLat
    // elements of an earlier skin do not rename the fonts of a later one.
    fontSubstitutes_.clear();
  } else {
    auto substitute = fontSubstitutes_.find(pendingFont_.name);
    // Example: a pending font "Sans", with a substitute "Sans" to "Sans B" registered by FontXLat,
    // gives the control "Sans B". A name without a substitute is kept.
    skin->fontName = substitute != fontSubstitutes_.end() ? substitute->second : pendingFont_.name;
    skin->fontSize = pendingFont_.size;
    skin->fontStyle = pendingFont_.style;
    skin->fontInheritsFromParent = pendingFont_.inheritsFromParent;
    skin->fontSizeIsRelative = pendingFont_.sizeIsRelative;
    WideString lookList;
    // The look list is resolved now. A list defined later in the document leaves the skin without
    // one, unless a LookList element inside this Skin sets it.
    if (GetAttribute(attributes, u"LookList", lookList)) skin->lookList = FindLookList(lookList);
  }
  // Either branch attaches the skin to currentDescriptor_, which is the new root or the current
  // control.
  currentDescriptor_->skin = skin;
}

void LControlFactory::OnFontLocale(const XMLAttributes& attributes) {
  int32_t lcid = 0;
  // A FontLocale without a readable LCID leaves the previous font locale in force.
  if (!GetIntAttribute(attributes, u"LCID", lcid)) return;
  fontLocale_ = lcid;
  hasFontLocale_ = true;
}

void LControlFactory::OnFontXLat(const XMLAttributes& attributes) {
  // Substitutes are taken only when the most recent FontLocale equals the locale the strings were
  // loaded in.
  if (!hasFontLocale_ || fontLocale_ != stringLocale_) return;
  WideString name;
  WideString substitute;
  GetAttribute(attributes, u"Name", name);
  GetAttribute(attributes, u"XLat", substitute);
  // The first substitute of a name stays. A later FontXLat for the same name is not stored, but it
  // may still rename the current skin's font below.
  fontSubstitutes_.emplace(name, substitute);
  // Also renames the font of a skin already read. This is how a top-level skin whose FontName came
  // before its FontXLat elements gets the substitute.
  if (currentDescriptor_ != nullptr && currentDescriptor_->skin && currentDescriptor_->skin->fontName == name)
    currentDescriptor_->skin->fontName = substitute;
}

void LControlFactory::OnSubControl(const XMLAttributes& attributes) {
  WideString className;
  WideString name;
  // This check comes before the skin test, so a SubControl lacking Class or Name fails the parse
  // even outside every skin.
  if (!GetAttribute(attributes, u"Class", className) || !GetAttribute(attributes, u"Name", name))
    Throw<std::runtime_error>("Bad Subcontrol Element", kBadSubControlSite);
  // Controls outside every skin belong to none; they and their content are left out.
  if (currentDescriptor_ == nullptr) return;
  int depth = 0;
  // Counts the steps from the current descriptor up to the skin root: 0 at the root, 1 inside a
  // top-level control. The new control sits one level below, so at most 64 levels of controls are
  // accepted.
  for (const LControlDescriptor* d = currentDescriptor_; d->parent != nullptr; d = d->parent) ++depth;
  if (depth >= kMaxSubControlNesting) Throw<std::runtime_error>("SubControl Nested Too Deep", kBadSubControlSite);
  // Compares the parent's class name, so any parent of class Application counts; the skin roots
  // are always of that class.
  bool underApplication = currentDescriptor_->className == u"Application";
  RCPtr<LControlDescriptor> descriptor = LControlDescriptor::Create(className, name, currentDescriptor_);
  // The child is attached before its layout exists. The layout is created on the next line, before
  // anything reads it.
  if (currentDescriptor_->AddSubControl(descriptor) < 0) ThrowOutOfMemory();
  descriptor->layout = LLayoutDescriptor::Create();
  // The new control becomes current, so nested SubControl, Skin and CreateParamList elements
  // attach to it until its end tag walks back up.
  currentDescriptor_ = descriptor.Get();

  // Example: XPositionToControl="Parent" sets kPlaceToParent, while XPositionToControl="OkButton"
  // sets kPlaceToControl with referenceName "OkButton". Attributes not in the table are ignored
  // here.
  for (const LayoutAttribute& attribute : kLayoutAttributes) {
    auto found = attributes.find(WideString(attribute.name));
    if (found != attributes.end()) attribute.apply(*descriptor->layout, found->second, underApplication);
  }
  // LayoutOrder accepts hex through GetIntAttribute, so "0x10" gives 16. When absent, it keeps the
  // layout's default.
  GetIntAttribute(attributes, u"LayoutOrder", descriptor->layout->layoutOrder);
  // The font is held until the control's Skin element, which copies it into the control's skin.
  ReadPendingFont(attributes);
}

void LControlFactory::ReadPendingFont(const XMLAttributes& attributes) {
  // Reset per control so one control's font does not leak into the next: no name, size 0, style
  // -1, both flags false.
  pendingFont_ = PendingFont();
  GetBoolAttribute(attributes, u"FontInheritsFromParent", pendingFont_.inheritsFromParent);
  GetAttribute(attributes, u"FontName", pendingFont_.name);
  GetIntAttribute(attributes, u"FontStyle", pendingFont_.style);
  // Without a size there is no relative size either.
  if (GetFloatAttribute(attributes, u"FontSize", pendingFont_.size))
    GetBoolAttribute(attributes, u"FontSizeIsRelative", pendingFont_.sizeIsRelative);
}

// A new empty table per list. It replaces the current descriptor's properties only at the list's
// end tag.
void LControlFactory::OnCreateParamList(const XMLAttributes&) { currentProperties_ = LStringTable::Create(); }

void LControlFactory::OnCreateParam(const XMLAttributes& attributes) {
  // A CreateParam without ID starts no collection, so its text is not stored.
  if (!GetAttribute(attributes, u"ID", currentIdentifier_)) return;
  collectingParameter_ = true;
  // The first piece of this parameter's text will replace the stored value; later pieces are added
  // to it.
  parameterStarted_ = false;
}

void LControlFactory::OnLookList(const XMLAttributes& attributes) {
  WideString name;
  int32_t count = 0;
  // Both attributes are required. NumLooks accepts hex, so "0x10" gives 16 entries.
  if (!GetAttribute(attributes, u"Name", name) || !GetIntAttribute(attributes, u"NumLooks", count)) return;
  // Looks are indexed by a control's state, which never comes near this bound; a hostile count must not
  // make loading or releasing the list slow (the entries are released one by one from the front).
  if (count < 0 || count > kMaxLooksPerList) return;
  // The first definition stays. A repeat does not replace it and none of its Look entries are
  // read, but a skin it appears in still gets the first list.
  RCPtr<LLookList> existing = FindLookList(name);
  if (existing) {
    currentLookList_ = nullptr;  // the repeated definition's entries are skipped
  } else {
    // The list has count entries, each empty until a Look with that Index fills it.
    currentLookList_ = new LLookList(static_cast<uint32_t>(count));
    lookLists_.emplace(name, currentLookList_);
  }
  // Inside a Skin, the list also becomes that skin's list. Inside LookLists there is no current
  // descriptor, so the list is only stored.
  if (currentDescriptor_ != nullptr && currentDescriptor_->skin)
    currentDescriptor_->skin->lookList = existing ? existing : currentLookList_;
}

// Leaves every control and skin. Lists read afterwards attach to no skin, and SubControl elements
// are dropped until the next top-level Skin.
void LControlFactory::OnLookLists(const XMLAttributes&) { currentDescriptor_ = nullptr; }

void LControlFactory::OnLook(const XMLAttributes& attributes) {
  WideString name;
  // Inside Looks, a Look defines a look; elsewhere it fills an entry of the current look list.
  if (inLooks_) {
    if (!GetAttribute(attributes, u"Name", name)) return;
    currentLook_ = LLookDescriptor::Create(name);
    // A repeated name is not stored, yet currentLook_ is the new object, so the parts that follow
    // go to a look that no name finds.
    looks_.emplace(name, currentLook_);
    return;
  }
  int32_t index = 0;
  // The Index is decimal only, so "0x1" reads as 0.
  if (!currentLookList_ || !GetAttribute(attributes, u"Name", name) || !GetDecimalAttribute(attributes, u"Index", index))
    return;
  RCPtr<LLookDescriptor> look = FindLook(name);
  // A look not yet defined, or an index outside 0 to count-1, leaves the entry empty.
  if (look && index >= 0 && index < currentLookList_->GetCount()) (*currentLookList_)[index] = look;
}

void LControlFactory::OnLooks(const XMLAttributes&) { inLooks_ = true; }

void LControlFactory::OnClientPart(const XMLAttributes& attributes) {
  WideString name;
  LDockingRecord docking;
  // A client part docks to all four edges with the given offsets.
  docking.docking = LDockingRecord::kAllEdges;
  // Name and all four offsets are required, along with a current look. The part must already be
  // defined.
  if (!currentLook_ || !GetAttribute(attributes, u"Name", name) ||
      !GetIntAttribute(attributes, u"OffsetLeft", docking.left) || !GetIntAttribute(attributes, u"OffsetTop", docking.top) ||
      !GetIntAttribute(attributes, u"OffsetRight", docking.right) ||
      !GetIntAttribute(attributes, u"OffsetBottom", docking.bottom))
    return;
  // A later ClientPart of the same look replaces the earlier one.
  if (RCPtr<LVisualPartDescriptor> part = FindVisualPart(name)) currentLook_->clientPart = LDockedPart::Create(part, docking);
}

void LControlFactory::OnTextProperties(const XMLAttributes& attributes) {
  LTextProperties text;
  WideString foreground;
  // All eleven attributes are required. Reading stops at the first one missing, and the look is
  // then left unchanged.
  bool complete = GetFloatAttribute(attributes, u"TextLeftRel", text.leftRel) &&
                  GetFloatAttribute(attributes, u"TextRightRel", text.rightRel) &&
                  GetFloatAttribute(attributes, u"TextTopRel", text.topRel) &&
                  GetFloatAttribute(attributes, u"TextBottomRel", text.bottomRel) &&
                  GetIntAttribute(attributes, u"TextLeftAbs", text.leftAbs) &&
                  GetIntAttribute(attributes, u"TextRightAbs", text.rightAbs) &&
                  GetIntAttribute(attributes, u"TextTopAbs", text.topAbs) &&
                  GetIntAttribute(attributes, u"TextBottomAbs", text.bottomAbs) &&
                  GetFloatAttribute(attributes, u"TextHAlign", text.hAlign) &&
                  GetFloatAttribute(attributes, u"TextVAlign", text.vAlign) &&
                  GetAttribute(attributes, u"TextForegroundPart", foreground);
  if (!complete || !currentLook_) return;
  RCPtr<LVisualPartDescriptor> part = FindVisualPart(foreground);
  // The foreground part must already be defined; otherwise the look keeps any text properties it
  // had.
  if (!part) return;
  currentLook_->textProperties = text;
  currentLook_->textForegroundPart = part;
  currentLook_->hasTextProperties = true;
}

void LControlFactory::OnNonClientPart(const XMLAttributes& attributes) {
  WideString name;
  if (!currentLook_ || !GetAttribute(attributes, u"Name", name)) return;
  RCPtr<LVisualPartDescriptor> part = FindVisualPart(name);
  if (!part) return;
  LDockingRecord docking;
  const struct {
    const WCHAR* name;
    int32_t LDockingRecord::*offset;
    int32_t edge;
  } edges[] = {{u"OffsetLeft", &LDockingRecord::left, LDockingRecord::kLeft},
               {u"OffsetTop", &LDockingRecord::top, LDockingRecord::kTop},
               {u"OffsetRight", &LDockingRecord::right, LDockingRecord::kRight},
               {u"OffsetBottom", &LDockingRecord::bottom, LDockingRecord::kBottom}};
  // Each offset present sets its field and adds its edge bit. Example: OffsetLeft and OffsetBottom
  // alone add kLeft|kBottom to the record's default docking.
  for (const auto& edge : edges)
    if (GetIntAttribute(attributes, edge.name, docking.*edge.offset)) docking.docking |= edge.edge;
  GetIntAttribute(attributes, u"Width", docking.width);
  GetIntAttribute(attributes, u"Height", docking.height);
  // A size of 0 or less, or an absent one, means the part is not fixed in that direction.
  docking.hasFixedWidth = docking.width > 0;
  docking.hasFixedHeight = docking.height > 0;
  // Parts are kept in document order. Every NonClientPart adds one, so repeats are kept.
  if (currentLook_->nonClientParts.Add(LDockedPart::Create(part, docking)) < 0) ThrowOutOfMemory();
}

void LControlFactory::OnPart(const XMLAttributes& attributes) {
  WideString name;
  WideString resize;
  int32_t width = 0;
  int32_t height = 0;
  // Name, Width, Height and ResizeType are required; a part lacking any of them is not defined.
  if (!GetAttribute(attributes, u"Name", name) || !GetIntAttribute(attributes, u"Width", width) ||
      !GetIntAttribute(attributes, u"Height", height) || !GetAttribute(attributes, u"ResizeType", resize))
    return;
  // Any text other than "Tile" or "Center" means stretch.
  int32_t resizeType = resize == u"Tile"     ? LVisualPartDescriptor::kTile
                       : resize == u"Center" ? LVisualPartDescriptor::kCenter
                                             : LVisualPartDescriptor::kStretch;
  LImageReference image;
  WideString file;
  // An image needs a non-empty file and both source coordinates; otherwise the part has an empty
  // image reference.
  if (GetAttribute(attributes, u"ImageFile", file) && !file.IsEmpty() && GetIntAttribute(attributes, u"ImageLocX", image.x) &&
      GetIntAttribute(attributes, u"ImageLocY", image.y)) {
    // Example: location "C:\Skin\" and file "button.png" give "C:\Skin\button.png". The image
    // takes the part's width and height, and from resources the location is "::".
    image = {location_ + file, image.x, image.y, width, height};
  } else {
    image = LImageReference();
  }
  WideString colorizerName;
  RCPtr<LColorizer> colorizer;
  // A colorizer must be defined before the part names it; otherwise the part has none.
  if (GetAttribute(attributes, u"ColorizerName", colorizerName)) colorizer = FindColorizer(colorizerName);
  float alphaMod = 1.0f;
  // When absent, the alpha modifier is 1.
  GetFloatAttribute(attributes, u"ColorizerAlphaMod", alphaMod);
  LImageReference mask;
  // The mask is taken only when ColorizerMaskFile and both mask coordinates are present. It also
  // uses the part's size.
  if (GetAttribute(attributes, u"ColorizerMaskFile", file) && GetIntAttribute(attributes, u"MaskLocX", mask.x) &&
      GetIntAttribute(attributes, u"MaskLocY", mask.y)) {
    mask = {location_ + file, mask.x, mask.y, width, height};
  } else {
    mask = LImageReference();
  }
  RCPtr<LVisualPartDescriptor> part =
      LVisualPartDescriptor::Create(name, image, width, height, resizeType, colorizer, alphaMod, mask);
  // Create may give an empty part, which is not stored. Otherwise the first part of a name stays.
  if (part) visualParts_.emplace(name, part);
}

void LControlFactory::OnColorizer(const XMLAttributes& attributes) {
  WideString name;
  WideString typeText;
  Color color;
  if (!GetAttribute(attributes, u"Name", name) || !GetAttribute(attributes, u"ColorType", typeText) ||
      !GetColorAttribute(attributes, u"Color", color))
    return;
  // Any text other than the two gradient names means solid.
  int32_t type = typeText == u"LinearGradient"   ? LColorizer::kLinearGradient
                 : typeText == u"RadialGradient" ? LColorizer::kRadialGradient
                                                 : LColorizer::kSolid;
  Color endColor{0, 0, 0, 0};
  float points[4] = {0, 0, 0, 0};
  // Only gradient types read the end color and points. A solid colorizer keeps the transparent end
  // color and zero points.
  if (type != LColorizer::kSolid) {
    // Read in this order, stopping at the first one missing; a gradient needs all five.
    bool complete = GetColorAttribute(attributes, u"GradientEndColor", endColor) &&
                    GetFloatAttribute(attributes, u"GradientStartX", points[0]) &&
                    GetFloatAttribute(attributes, u"GradientStartY", points[1]) &&
                    GetFloatAttribute(attributes, u"GradientEndX", points[2]) &&
                    GetFloatAttribute(attributes, u"GradientEndY", points[3]);
    if (!complete) {
      // An incomplete gradient becomes solid. Any points read before the missing attribute are
      // still passed on.
      type = LColorizer::kSolid;
      endColor = Color{0, 0, 0, 0};
    }
  }
  // The first colorizer of a name stays; a later one is built and dropped.
  colorizers_.emplace(name, LColorizer::Create(name, type, color, endColor, points[0], points[1], points[2], points[3]));
}

}  // namespace VL
