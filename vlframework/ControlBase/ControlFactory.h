// The one object that owns what the skin and string-table documents say: string tables by identifier,
// the colorizers, visual parts, looks and look lists of the skin model, and one tree of control
// descriptors per top-level skin.
//
// Loading reads the documents with expat, one pass over the whole buffer per document, through the
// element handlers below; the parse state lives here, so one factory reads one document at a time. What
// an element does depends only on its name and the parse state, never on its nesting. References between
// skin elements are resolved when an element is read: colorizers come before the parts that name them,
// parts before looks, looks before look lists, look lists before skins; a forward reference stays empty.
// The first definition of a name stays; a later one is read and dropped.
//
// A handler failure (the "Bad Subcontrol Element" error, or running out of memory) stops the parser and
// fails the parse with the failure's text and line as the last XML error; what was read before stays.
//
// UI thread only, at start-up; no locks.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "ControlBase/ControlDescriptor.h"

namespace VL {

class LRootWindow;

class LControlFactory : public virtual LRefCountedObject {
 public:
  using XMLAttributes = std::map<StringT<WCHAR, char>, StringT<WCHAR, char>>;
  // The documents' element handlers, one per element name (ControlFactoryLoader.cpp).
  using ElementHandler = void (LControlFactory::*)(const XMLAttributes& attributes);

  // Empty stores, current skin index 0.
  static RCPtr<LControlFactory> Create(const StringT<WCHAR, char>& applicationName);

  // ---- loading ----
  // location "::" reads the resources APP_STRINGS, FRAMEWORK_STRINGS and APP_SKINS; a folder reads its
  // StringTables.xml, FrameworkStrings.xml and Skins.xml. The string tables, then (unless that failed)
  // the skins. The first negative result, else LoadSkins's.
  HRESULT LoadDescriptors(const StringT<WCHAR, char>& location, LONG lcid);
  // Application strings in the user's language, falling back to its primary language (0x7C04 for the
  // Chinese ones written in traditional characters) and then English; framework strings in the language
  // the application strings ended in, else English. A missing or empty resource gives no strings; a file
  // that cannot be opened or read throws the file's error. 0, or E_OUTOFMEMORY.
  HRESULT LoadStringTables(const StringT<WCHAR, char>& applicationDocument,
                           const StringT<WCHAR, char>& frameworkDocument, LONG lcid);
  // Adds the document's skins to the stores; the current skin index is 0 afterwards. E_FAIL for a missing
  // or empty resource, an unreadable file or a failed parse; E_OUTOFMEMORY.
  HRESULT LoadSkins(const StringT<WCHAR, char>& document);
  // One parse of `length` bytes (an empty buffer is an empty document); 0, or E_FAIL after an XML error
  // or a handler failure.
  HRESULT ParseXML(const BYTE* buffer, size_t length);

  // The element handlers; attribute names and values as wide strings.
  void XMLStartElement(const StringT<WCHAR, char>& name, const XMLAttributes& attributes);
  void XMLEndElement(const StringT<WCHAR, char>& name);

  // Attribute readers: false, leaving `value` alone, when the attribute is absent.
  // Text as it stands.
  static bool GetAttribute(const XMLAttributes& attributes, const WCHAR* name, StringT<WCHAR, char>& value);
  // True exactly for "True".
  static bool GetBoolAttribute(const XMLAttributes& attributes, const WCHAR* name, bool& value);
  // The leading decimal number (0 when there is none).
  static bool GetFloatAttribute(const XMLAttributes& attributes, const WCHAR* name, float& value);
  // "0x" and at most four hexadecimal digits (reading stops at the first other character), else decimal.
  static bool GetIntAttribute(const XMLAttributes& attributes, const WCHAR* name, int32_t& value);

  // ---- control classes (ControlFactoryClasses.cpp, with the control core) ----
  // 0; a name registered already keeps its first function.
  int RegisterControlClass(const StringT<WCHAR, char>& className, ControlCreateFunction function);
  // 0 with the function; throws the runtime error of an unregistered name.
  int GetControlCreateFunction(const StringT<WCHAR, char>& className, ControlCreateFunction& function) const;
  // The descriptor's class's control, made under parent (possibly empty); the function is looked up once
  // and cached in the descriptor. Empty for a descriptor whose cached function is empty.
  ConstRCPtr<LControl> CreateControl(const ConstRCPtr<LControlDescriptor>& descriptor,
                                     const ConstRCPtr<LControl>& parent);
  // A top-level control of the current skin by name, made visible whatever its descriptor says, without
  // parent and attached to the root window. Empty for a name the skin does not have at its first level.
  ConstRCPtr<LControl> CreateControl(const StringT<WCHAR, char>& controlName, const ConstRCPtr<LRootWindow>& rootWindow);
  // Hands the current skin's descriptor of the control's name to its CreateFromDescriptor and returns
  // that result; E_FAIL for an empty control or a name the skin lacks at its first level.
  HRESULT ReapplyDescriptor(const ConstRCPtr<LControl>& control);

  // ---- the current skin ----
  // The first-level descriptor of that exact name in the current skin, the last one when the name is
  // there twice; else a shared empty pointer (also when there is no current skin).
  const RCPtr<LControlDescriptor>& FindControlDescriptor(const StringT<WCHAR, char>& controlName) const;
  // A duplicate of the descriptor under the new name with the given layout; children, skin, properties and
  // the cached create function stay shared with the source. Empty for an empty descriptor.
  RCPtr<LControlDescriptor> CloneDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor,
                                            const RCPtr<LLayoutDescriptor>& layout,
                                            const StringT<WCHAR, char>& name) const;
  // Writes each of the current skin's font name, size and style that the skin sets (a name not empty, a
  // size of at least 1, a style other than -1; a relative size scales the given one) and leaves the others
  // alone. S_OK when any was written, S_FALSE when none was (also when there is no current skin).
  HRESULT GetSkinFont(StringT<WCHAR, char>& fontName, float& fontSize, int32_t& fontStyle) const;

  // ---- string tables ----
  // A control's table: the class of its owner's descriptor (the application name for a control without
  // owner), "|", the control's name. A new copy per call; empty when there is no such table.
  RCPtr<LStringTable> GetStringTable(const LControlDescriptor* ownerDescriptor,
                                     const StringT<WCHAR, char>& controlName) const;
  // "|" + the application name.
  RCPtr<LStringTable> GetApplicationStringTable() const;
  // "Framework".
  RCPtr<LStringTable> GetFrameworkStringTable() const;
  RCPtr<LStringTable> GetStringTableById(const StringT<WCHAR, char>& identifier) const;

  // ---- what was loaded ----
  const StringT<WCHAR, char>& GetApplicationName() const { return applicationName_; }
  // "::", or the folder with a trailing "\"; image file names of parts begin with it.
  const StringT<WCHAR, char>& GetLocation() const { return location_; }
  LONG GetStringLocale() const { return stringLocale_; }
  const RCPtrArray<LControlDescriptor>& GetSkins() const { return skins_; }
  int GetCurrentSkinIndex() const { return currentSkinIndex_; }
  void SetCurrentSkinIndex(int index) { currentSkinIndex_ = index; }
  RCPtr<LColorizer> FindColorizer(const StringT<WCHAR, char>& name) const;
  RCPtr<LVisualPartDescriptor> FindVisualPart(const StringT<WCHAR, char>& name) const;
  RCPtr<LLookDescriptor> FindLook(const StringT<WCHAR, char>& name) const;
  RCPtr<LLookList> FindLookList(const StringT<WCHAR, char>& name) const;
  size_t GetColorizerCount() const { return colorizers_.size(); }
  size_t GetVisualPartCount() const { return visualParts_.size(); }
  size_t GetLookCount() const { return looks_.size(); }
  size_t GetLookListCount() const { return lookLists_.size(); }
  // The last XML error (expat's text, or the text of the handler failure) and its line; empty and 0
  // before the first.
  const StringT<WCHAR, char>& GetLastXMLError() const { return lastXMLError_; }
  int GetLastXMLErrorLine() const { return lastXMLErrorLine_; }

  // The plain functions that expat calls; the user data is the factory.
  static void XMLStartElementCallback(void* userData, const char* name, const char** attributes);
  static void XMLEndElementCallback(void* userData, const char* name);
  static void XMLCharacterData(void* userData, const char* text, int length);

 protected:
  explicit LControlFactory(const StringT<WCHAR, char>& applicationName);
  ~LControlFactory() override = default;

 private:
  using StringMap = LStringTable::StringMap;
  template <class T>
  using Store = std::map<StringT<WCHAR, char>, RCPtr<T>>;

  // A document's bytes: in place in a resource, or in a buffer of its own.
  struct Document;
  // E_OUTOFMEMORY, or 0 with the bytes (none for a missing resource); `missing` says the resource or
  // file could not be had. File errors throw unless `catchFileErrors`.
  HRESULT ReadDocument(const StringT<WCHAR, char>& name, Document& document, bool catchFileErrors) const;
  // Parses a string-table document with the string locale set to `locale`; true when a Locale was taken.
  bool ParseStrings(const Document& document, LONG locale);
  // The root descriptor the current skin index selects; null when the index is outside the skins.
  const LControlDescriptor* CurrentSkin() const;
  // Stops the parser over a handler failure.
  void FailParse(const char* what);
  void AddText(const char* text, int length);
  // Adds the text gathered since the last tag to its target's pending text.
  void FlushText();
  // Hands every pending text to its target; E_OUTOFMEMORY when one could not be stored.
  HRESULT CommitTexts();

  // ---- element handlers (ControlFactoryLoader.cpp) ----
  void OnApplication(const XMLAttributes& attributes);
  void OnStringTable(const XMLAttributes& attributes);
  void OnString(const XMLAttributes& attributes);
  void OnLocale(const XMLAttributes& attributes);
  void OnSkin(const XMLAttributes& attributes);
  void OnFontLocale(const XMLAttributes& attributes);
  void OnFontXLat(const XMLAttributes& attributes);
  void OnSubControl(const XMLAttributes& attributes);
  void OnCreateParamList(const XMLAttributes& attributes);
  void OnCreateParam(const XMLAttributes& attributes);
  void OnLookList(const XMLAttributes& attributes);
  void OnLookLists(const XMLAttributes& attributes);
  void OnLook(const XMLAttributes& attributes);
  void OnLooks(const XMLAttributes& attributes);
  void OnClientPart(const XMLAttributes& attributes);
  void OnTextProperties(const XMLAttributes& attributes);
  void OnNonClientPart(const XMLAttributes& attributes);
  void OnPart(const XMLAttributes& attributes);
  void OnColorizer(const XMLAttributes& attributes);
  void ReadPendingFont(const XMLAttributes& attributes);

  // ---- stores ----
  StringT<WCHAR, char> applicationName_;
  std::map<StringT<WCHAR, char>, ControlCreateFunction> classes_;
  StringT<WCHAR, char> location_;
  RCPtrArray<LControlDescriptor> skins_;
  int currentSkinIndex_ = 0;
  std::map<StringT<WCHAR, char>, StringMap> stringTables_;
  Store<LColorizer> colorizers_;
  Store<LVisualPartDescriptor> visualParts_;
  Store<LLookDescriptor> looks_;
  Store<LLookList> lookLists_;

  // ---- parse state ----
  void* parser_ = nullptr;  // the expat parser of the parse under way
  bool handlerFailed_ = false;
  bool skipNextElement_ = false;
  bool stringTableMode_ = false;
  LONG stringLocale_ = 0;
  int matchedLocales_ = 0;
  StringMap* currentStringTable_ = nullptr;
  StringT<WCHAR, char> currentIdentifier_;
  StringT<WCHAR, char>* currentText_ = nullptr;
  bool collectingText_ = false;
  bool collectingParameter_ = false;
  bool parameterStarted_ = false;  // the current CreateParam's text has begun
  std::string pendingText_;        // UTF-8 text since the last tag
  // The text of a document's stored strings and parameters, gathered per target while the document is
  // read and handed over once at its end: appended to the target piece by piece, a text that many Locale
  // elements, many repeats of a String or many pieces of a parameter add to would be copied whole for
  // every piece.
  struct PendingText {
    RCPtr<LStringTable> list;  // a parameter's list, kept until its text is handed over
    std::u16string text;
    bool replaces = false;  // a parameter's text replaces the value; a string's text is added to it
  };
  std::unordered_map<StringT<WCHAR, char>*, PendingText> pendingTexts_;
  LControlDescriptor* currentDescriptor_ = nullptr;
  RCPtr<LLookDescriptor> currentLook_;
  RCPtr<LLookList> currentLookList_;
  RCPtr<LStringTable> currentProperties_;
  bool inLooks_ = false;
  struct PendingFont {
    StringT<WCHAR, char> name;
    float size = 0;
    int32_t style = -1;
    bool inheritsFromParent = false;
    bool sizeIsRelative = false;
  } pendingFont_;
  std::map<StringT<WCHAR, char>, StringT<WCHAR, char>> fontSubstitutes_;
  bool hasFontLocale_ = false;
  LONG fontLocale_ = 0;
  StringT<WCHAR, char> lastXMLError_;
  int lastXMLErrorLine_ = 0;
};

}  // namespace VL

VL_CLASS_NAME(VL::LControlFactory);
