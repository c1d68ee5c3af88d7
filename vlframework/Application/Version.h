// The version block of one module, read once at construction: the translation chosen for the user's
// language, and the string values of that translation ("CompanyName", "ProductName", "ProductVersion").
// The block is the running module's own, found by its full path.
#pragma once

#include <windef.h>
#include <winnls.h>

#include <memory>

#include "Utilities/Storage/StringT.h"

namespace VL {

class Version {
 public:
  // Error codes of a block that cannot be read.
  static constexpr int kNoTranslation = 900;
  static constexpr int kUnreadable = 901;
  static constexpr int kNoVersionInformation = 902;
  static constexpr int kNoFileName = 903;

  // One {language, code page} record of the translation table.
  struct Translation {
    WORD language;
    WORD codePage;
  };

  // Throws the runtime error whose detail is GetErrorText of the failure's code.
  explicit Version(HMODULE module);
  ~Version();
  Version(const Version&) = delete;
  Version& operator=(const Version&) = delete;

  StringT<WCHAR, char> GetCompanyName() const { return GetValue("CompanyName"); }
  StringT<WCHAR, char> GetProductName() const { return GetValue("ProductName"); }
  StringT<WCHAR, char> GetProductVersion() const { return GetValue("ProductVersion"); }
  // The value of the chosen translation; empty when it is missing.
  StringT<WCHAR, char> GetValue(const char* key) const;
  const Translation& GetTranslation() const { return *translation_; }

  // The first entry in the user's primary language, else in the system's, else in English, else the
  // first; null for an empty table.
  static const Translation* ChooseTranslation(const Translation* table, size_t count, LANGID user, LANGID system);
  // The framework string table's "EXCEPTION_ID" text with the code (empty when the table lacks it), or
  // the built-in start-up text with the code when there is no application or table.
  static StringT<WCHAR, char> GetErrorText(int code);

 private:
  std::unique_ptr<unsigned char[]> block_;
  const Translation* translation_ = nullptr;
};

}  // namespace VL
