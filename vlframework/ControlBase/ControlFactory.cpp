// The factory's stores, the reading of the documents and the expat side of the reader. The element
// handlers are in ControlFactoryLoader.cpp.
#include "ControlBase/ControlFactory.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "Utilities/ResourceModule.h"
#include "Utilities/Storage/VLFile.h"

namespace VL {

struct LControlFactory::Document {
  const BYTE* data = nullptr;
  size_t size = 0;
  std::unique_ptr<BYTE[]> owned;
  bool missing = false;
};

namespace {

constexpr WCHAR kResourceType[] = u"VLXML";
constexpr WCHAR kFrameworkTableId[] = u"Framework";

XML_Parser ParserOf(void* parser) { return static_cast<XML_Parser>(parser); }

// Expat reads a high surrogate of a UTF-16 document together with the unit after it, whatever that unit
// is (a, U+D800, b became a and U+10062), and refuses a lone low surrogate. The document is read from a
// copy with each lone surrogate made U+FFFD instead, in place, so lengths and lines stay. False, with
// nothing copied, for a document that needs none: one expat does not read as UTF-16 (it takes the byte
// order from a byte-order mark, else from the first two bytes, one of which is 0 for the "<" that begins
// every document) or one without a lone surrogate.
bool CopyWithoutLoneSurrogates(const BYTE* bytes, size_t length, std::vector<BYTE>& copy) {
  if (length < 2) return false;
  bool big;
  if ((bytes[0] == 0xFE && bytes[1] == 0xFF) || bytes[0] == 0) {
    big = true;
  } else if ((bytes[0] == 0xFF && bytes[1] == 0xFE) || bytes[1] == 0) {
    big = false;
  } else {
    return false;
  }
  const size_t units = length / 2;
  const size_t high = big ? 0 : 1;  // the byte of a unit that tells a surrogate (0xD8 to 0xDF)
  const auto surrogate = [&](size_t i) { return (bytes[2 * i + high] & 0xF8) == 0xD8; };
  const auto leads = [&](size_t i) { return (bytes[2 * i + high] & 0xFC) == 0xD8; };
  for (size_t i = 0; i < units; ++i) {
    if (!surrogate(i)) continue;
    if (leads(i) && i + 1 < units && surrogate(i + 1) && !leads(i + 1)) {
      ++i;  // a pair
      continue;
    }
    if (copy.empty()) copy.assign(bytes, bytes + length);
    copy[2 * i + high] = 0xFF;
    copy[2 * i + 1 - high] = 0xFD;
  }
  return !copy.empty();
}

// The LCID whose primary language the application strings fall back to.
LONG PrimaryLocale(LONG lcid) {
  // The Chinese locales written in traditional characters share one neutral locale of their own.
  if (lcid == 0x0404 || lcid == 0x0C04 || lcid == 0x1404) return 0x7C04;
  return lcid & 0xFF;
}

}  // namespace

RCPtr<LControlFactory> LControlFactory::Create(const WideString& applicationName) {
  return RCPtr<LControlFactory>(new LControlFactory(applicationName));
}

LControlFactory::LControlFactory(const WideString& applicationName) : applicationName_(applicationName) {}

HRESULT LControlFactory::LoadDescriptors(const WideString& location, LONG lcid) {
  bool resources = location == WideString(u"::");
  location_ = resources ? location : location + WideString(u"\\");
  HRESULT result = resources ? LoadStringTables(u"::APP_STRINGS", u"::FRAMEWORK_STRINGS", lcid)
                             : LoadStringTables(location_ + WideString(u"StringTables.xml"),
                                                location_ + WideString(u"FrameworkStrings.xml"), lcid);
  if (result < 0) return result;
  return LoadSkins(resources ? WideString(u"::APP_SKINS") : location_ + WideString(u"Skins.xml"));
}

HRESULT LControlFactory::ReadDocument(const WideString& name, Document& document, bool catchFileErrors) const {
  if (IsResourceName(name)) {
    DWORD size = 0;
    if (!FindResourceBytes(name, kResourceType, document.data, size)) {
      document.missing = true;
      return S_OK;
    }
    document.size = size;  // resources are read in place
    return S_OK;
  }
  try {
    VLFile file(name, WideString(), VLFile::kRead);
    LONG length = file.GetLength();
    document.owned.reset(new (std::nothrow) BYTE[std::max<LONG>(length, 1)]);
    if (!document.owned) return E_OUTOFMEMORY;
    int read = file.Read(document.owned.get(), length, 0);
    document.data = document.owned.get();
    document.size = static_cast<size_t>(std::max(read, 0));
  } catch (const std::runtime_error&) {
    if (!catchFileErrors) throw;
    document.missing = true;
  }
  return S_OK;
}

bool LControlFactory::ParseStrings(const Document& document, LONG locale) {
  stringLocale_ = locale;
  matchedLocales_ = 0;
  collectingText_ = false;
  if (document.size > 0) ParseXML(document.data, document.size);
  return matchedLocales_ > 0;
}

HRESULT LControlFactory::LoadStringTables(const WideString& applicationDocument, const WideString& frameworkDocument,
                                          LONG lcid) {
  stringTableMode_ = true;
  Document application;
  HRESULT result = ReadDocument(applicationDocument, application, false);
  if (result < 0) return result;
  if (!ParseStrings(application, lcid) && !ParseStrings(application, PrimaryLocale(lcid))) ParseStrings(application, 9);

  Document framework;
  result = ReadDocument(frameworkDocument, framework, false);
  if (result < 0) return result;
  if (!ParseStrings(framework, stringLocale_)) ParseStrings(framework, 9);
  return S_OK;
}

HRESULT LControlFactory::LoadSkins(const WideString& document) {
  Document skins;
  HRESULT result = ReadDocument(document, skins, true);
  if (result < 0) return result;
  if (skins.missing || skins.size == 0) return E_FAIL;
  stringTableMode_ = false;
  collectingParameter_ = false;
  inLooks_ = false;
  currentDescriptor_ = nullptr;
  result = ParseXML(skins.data, skins.size);
  currentSkinIndex_ = 0;
  return result;
}

HRESULT LControlFactory::ParseXML(const BYTE* buffer, size_t length) {
  std::vector<BYTE> repaired;
  if (CopyWithoutLoneSurrogates(buffer, length, repaired)) buffer = repaired.data();
  skipNextElement_ = true;
  handlerFailed_ = false;
  pendingText_.clear();
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return E_OUTOFMEMORY;
  parser_ = parser;
  XML_SetUserData(parser, this);
  XML_SetElementHandler(parser, &XMLStartElementCallback, &XMLEndElementCallback);
  XML_SetCharacterDataHandler(parser, &XMLCharacterData);

  // Whole documents are far below 2 GiB; the loop only keeps the int length of expat honest.
  XML_Status status = XML_STATUS_OK;
  const char* bytes = reinterpret_cast<const char*>(buffer);
  do {
    int piece = static_cast<int>(std::min<size_t>(length, INT_MAX));
    length -= piece;
    status = XML_Parse(parser, bytes, piece, length == 0 ? XML_TRUE : XML_FALSE);
    bytes += piece;
  } while (status == XML_STATUS_OK && length > 0);

  // What was read before a failure stays.
  HRESULT result = CommitTexts();
  if (handlerFailed_) {
    result = E_FAIL;
  } else if (status != XML_STATUS_OK) {
    lastXMLError_ = WideString(XML_ErrorString(XML_GetErrorCode(parser)));
    lastXMLErrorLine_ = static_cast<int>(std::min<XML_Size>(XML_GetCurrentLineNumber(parser), INT_MAX));
    result = E_FAIL;
  }
  parser_ = nullptr;
  XML_ParserFree(parser);
  return result;
}

void LControlFactory::FailParse(const char* what) {
  // The line of the element the handler was reading.
  XML_Parser parser = ParserOf(parser_);
  lastXMLError_ = WideString(what);
  lastXMLErrorLine_ = static_cast<int>(std::min<XML_Size>(XML_GetCurrentLineNumber(parser), INT_MAX));
  handlerFailed_ = true;
  XML_StopParser(parser, XML_FALSE);
}

// Exceptions never cross expat's frames: each callback turns one into a stopped parse. Expat may call a
// handler or two more after the stop; they are ignored.
#define VL_XML_CALLBACK(factory, call)                          \
  do {                                                          \
    if ((factory)->handlerFailed_) return;                      \
    try {                                                       \
      call;                                                     \
    } catch (const std::exception& failure) {                   \
      (factory)->FailParse(failure.what());                     \
    } catch (...) {                                             \
      (factory)->FailParse("Unknown exception in an XML handler"); \
    }                                                           \
  } while (0)

void LControlFactory::XMLStartElementCallback(void* userData, const char* name, const char** attributes) {
  auto* factory = static_cast<LControlFactory*>(userData);
  VL_XML_CALLBACK(factory, {
    factory->FlushText();
    XMLAttributes map;
    for (const char** a = attributes; a[0] != nullptr; a += 2) map.emplace(WideString(a[0]), WideString(a[1]));
    factory->XMLStartElement(WideString(name), map);
  });
}

void LControlFactory::XMLEndElementCallback(void* userData, const char* name) {
  auto* factory = static_cast<LControlFactory*>(userData);
  VL_XML_CALLBACK(factory, {
    factory->FlushText();
    factory->XMLEndElement(WideString(name));
  });
}

void LControlFactory::XMLCharacterData(void* userData, const char* text, int length) {
  auto* factory = static_cast<LControlFactory*>(userData);
  VL_XML_CALLBACK(factory, factory->AddText(text, length));
}

#undef VL_XML_CALLBACK

void LControlFactory::AddText(const char* text, int length) {
  // Expat hands text over in pieces (around entities, at line ends and buffer edges); each piece ends at
  // an embedded NUL. The pieces gather here and reach their target once, at the next tag: appended to
  // the target one by one, a long text made of many pieces would be copied whole for every piece.
  pendingText_.append(text, static_cast<size_t>(std::find(text, text + length, '\0') - text));
}

void LControlFactory::FlushText() {
  if (pendingText_.empty()) return;
  WideString text;
  text.Assign(pendingText_.data(), static_cast<int>(std::min<size_t>(pendingText_.size(), INT_MAX)));
  pendingText_.clear();
  const std::u16string_view piece(text.GetText(), static_cast<size_t>(text.GetLength()));
  if (stringTableMode_) {
    if (collectingText_ && currentText_ != nullptr) pendingTexts_[currentText_].text += piece;
    return;
  }
  if (!collectingParameter_ || !currentProperties_) return;
  PendingText& value = pendingTexts_[&currentProperties_->GetStrings()[currentIdentifier_]];
  // Every text waiting for a list holds the list: a list opened inside the parameter becomes the current one
  // for the rest of its text, and a later list of the control releases it from the control before the
  // texts are handed over.
  if (!value.list) value.list = currentProperties_;
  // A parameter element replaces an earlier value of its identifier with all of its own text.
  if (!parameterStarted_) {
    value.text.clear();
    value.replaces = true;
    parameterStarted_ = true;
  }
  value.text += piece;
}

HRESULT LControlFactory::CommitTexts() {
  HRESULT result = S_OK;
  for (auto& [target, pending] : pendingTexts_) {
    try {
      WideString text;
      text.Assign(pending.text.data(), static_cast<int>(std::min<size_t>(pending.text.size(), INT_MAX)));
      if (pending.replaces) {
        *target = text;
      } else {
        *target += text;
      }
    } catch (const std::exception&) {
      result = E_OUTOFMEMORY;
    }
  }
  pendingTexts_.clear();
  return result;
}

RCPtr<LStringTable> LControlFactory::GetStringTableById(const WideString& identifier) const {
  auto found = stringTables_.find(identifier);
  return found == stringTables_.end() ? nullptr : LStringTable::Create(found->second);
}

RCPtr<LStringTable> LControlFactory::GetStringTable(const LControlDescriptor* ownerDescriptor,
                                                    const WideString& controlName) const {
  const WideString& owner = ownerDescriptor != nullptr ? ownerDescriptor->className : applicationName_;
  return GetStringTableById(owner + WideString(u"|") + controlName);
}

RCPtr<LStringTable> LControlFactory::GetApplicationStringTable() const {
  return GetStringTableById(WideString(u"|") + applicationName_);
}

RCPtr<LStringTable> LControlFactory::GetFrameworkStringTable() const { return GetStringTableById(kFrameworkTableId); }

const LControlDescriptor* LControlFactory::CurrentSkin() const {
  if (currentSkinIndex_ < 0 || currentSkinIndex_ >= skins_.GetCount()) return nullptr;
  return skins_[static_cast<uint32_t>(currentSkinIndex_)].Get();
}

const RCPtr<LControlDescriptor>& LControlFactory::FindControlDescriptor(const WideString& controlName) const {
  static const RCPtr<LControlDescriptor> kNone;
  const LControlDescriptor* skin = CurrentSkin();
  if (skin == nullptr) return kNone;
  // From the last: a later definition of a top-level control overrides an earlier one.
  for (int i = skin->subControls.GetCount() - 1; i >= 0; --i) {
    const RCPtr<LControlDescriptor>& descriptor = skin->subControls[static_cast<uint32_t>(i)];
    if (descriptor && descriptor->name == controlName) return descriptor;
  }
  return kNone;
}

RCPtr<LControlDescriptor> LControlFactory::CloneDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor,
                                                           const RCPtr<LLayoutDescriptor>& layout,
                                                           const WideString& name) const {
  if (!descriptor) return nullptr;
  RCPtr<LControlDescriptor> copy = descriptor->Duplicate();
  copy->name = name;
  copy->layout = layout;
  return copy;
}

HRESULT LControlFactory::GetSkinFont(WideString& fontName, float& fontSize, int32_t& fontStyle) const {
  const LControlDescriptor* root = CurrentSkin();
  if (root == nullptr || !root->skin) return S_FALSE;
  const LSkinDescriptor& skin = *root->skin;
  if (skin.HasFontName()) fontName = skin.fontName;
  if (skin.HasFontSize()) fontSize = skin.fontSizeIsRelative ? fontSize * skin.fontSize : skin.fontSize;
  if (skin.HasFontStyle()) fontStyle = skin.fontStyle;
  return skin.HasFontName() || skin.HasFontSize() || skin.HasFontStyle() ? S_OK : S_FALSE;
}

namespace {

template <class Map>
auto FindIn(const Map& map, const WideString& name) -> typename Map::mapped_type {
  auto found = map.find(name);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

RCPtr<LColorizer> LControlFactory::FindColorizer(const WideString& name) const { return FindIn(colorizers_, name); }
RCPtr<LVisualPartDescriptor> LControlFactory::FindVisualPart(const WideString& name) const {
  return FindIn(visualParts_, name);
}
RCPtr<LLookDescriptor> LControlFactory::FindLook(const WideString& name) const { return FindIn(looks_, name); }
RCPtr<LLookList> LControlFactory::FindLookList(const WideString& name) const { return FindIn(lookLists_, name); }

}  // namespace VL
