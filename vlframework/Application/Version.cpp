/*
 * Reads the running module's version block into memory owned by the object and picks one
 * translation entry from it. Later string lookups are built from that entry's language and code
 * page. Each failure while reading throws a runtime error whose text comes from the framework
 * string table, or from a built-in text when there is no table.
 */
#include "Application/Version.h"

#include <winver.h>
#include <windows.h>

#include "Application/FrameworkApp.h"
#include "Utilities/Exception.h"

namespace VL {
namespace {

// The low 10 bits of a LANGID hold its primary language.
constexpr WORD kPrimaryLanguageMask = 0x3FF;
constexpr WORD kEnglish = 0x09;
constexpr DWORD kPathCapacity = 260;

struct VersionError {
  int code;
  int line;
};
// Each error code's site number for the ThrowSite of the thrown error; a code that is not listed
// gets 0.
constexpr VersionError kErrors[] = {
    {Version::kNoTranslation, 130},
    {Version::kUnreadable, 135},
    {Version::kNoVersionInformation, 145},
    {Version::kNoFileName, 150},
};

[[noreturn]] void ThrowVersionError(int code) {
  int line = 0;
  for (const VersionError& error : kErrors)
    if (error.code == code) line = error.line;
  Throw<std::runtime_error>(Version::GetErrorText(code).ToNarrow().GetText(),
                            ThrowSite{"VL::Version::Version", "vlframework/application/Version", line});
}

// The text with its first "%d" replaced by the code: the text comes from a string table, so no other
// conversion is ever read from it.
StringT<WCHAR, char> WithCode(const StringT<WCHAR, char>& text, int code) {
  int at = text.Find(StringT<WCHAR, char>(u"%d"));
  if (at < 0) return text;
  // Example: "Error %d." with code 901 becomes "Error 901.".
  return text.Left(at) + StringT<WCHAR, char>::Format(u"%d", code) + text.Mid(at + 2);
}

}  // namespace

Version::Version(HMODULE module) {
  WCHAR path[kPathCapacity] = {};
  DWORD length = GetModuleFileNameW(module, path, kPathCapacity);
  // A length equal to the capacity means the path was cut short, so it is refused along with a
  // failure.
  if (length == 0 || length >= kPathCapacity) ThrowVersionError(kNoFileName);
  // The module's own file by its full path: a bare name would be searched for, and could find another.
  DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  if (size == 0) ThrowVersionError(kNoVersionInformation);
  // translation_ later points into this block, so the block must live as long as the object.
  block_.reset(new unsigned char[size]);
  if (!GetFileVersionInfoW(path, 0, size, block_.get())) ThrowVersionError(kUnreadable);
  void* table = nullptr;
  UINT tableSize = 0;
  if (!VerQueryValueW(block_.get(), u"\\VarFileInfo\\Translation", &table, &tableSize)) ThrowVersionError(kNoTranslation);
  // The table is a run of 4-byte {language, code page} records. Example: a user LANGID of 0x0407
  // and entries 0x0409 and 0x0407 pick the second entry, because the primary language 0x007
  // matches it.
  translation_ = ChooseTranslation(static_cast<const Translation*>(table), tableSize / sizeof(Translation),
                                   GetUserDefaultLangID(), GetSystemDefaultLangID());
  // Null comes back only for an empty table.
  if (!translation_) ThrowVersionError(kNoTranslation);
}

Version::~Version() = default;

const Version::Translation* Version::ChooseTranslation(const Translation* table, size_t count, LANGID user,
                                                       LANGID system) {
  if (count == 0) return nullptr;
  for (WORD primary : {WORD(user & kPrimaryLanguageMask), WORD(system & kPrimaryLanguageMask), kEnglish}) {
    for (size_t i = 0; i < count; ++i)
      if ((table[i].language & kPrimaryLanguageMask) == primary) return &table[i];
  }
  // When no primary language matches, the first entry is used.
  return &table[0];
}

StringT<WCHAR, char> Version::GetValue(const char* key) const {
  if (!block_) return StringT<WCHAR, char>();
  // A language of 0x0409 and a code page of 0x04b0 give "\StringFileInfo\040904b0\" before the
  // key.
  StringT<WCHAR, char> subBlock = StringT<WCHAR, char>::Format(u"\\StringFileInfo\\%04x%04x\\", translation_->language,
                                                               translation_->codePage);
  StringT<WCHAR, char> wideKey;
  wideKey.AssignConverted(key);
  subBlock += wideKey;
  void* value = nullptr;
  UINT length = 0;
  // A missing key and an empty value both give an empty string.
  if (!VerQueryValueW(block_.get(), subBlock.GetText(), &value, &length) || length == 0) return StringT<WCHAR, char>();
  StringT<WCHAR, char> text;
  text.Assign(static_cast<const WCHAR*>(value), static_cast<int>(length));
  return text;
}

StringT<WCHAR, char> Version::GetErrorText(int code) {
  LFrameworkApp* application = LFrameworkApp::GetInstance();
  if (application && application->GetFrameworkStringTable()) {
    StringT<WCHAR, char> text;
    application->GetFrameworkStringTable()->GetString(u"EXCEPTION_ID", text);
    return WithCode(text, code);
  }
  return StringT<WCHAR, char>::Format(
      u"The application encountered problems during startup and will now close.  (Error code = %d)", code);
}

}  // namespace VL
