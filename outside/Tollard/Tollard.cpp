// The library's exports (Tollard.h).
#include "Tollard.h"

#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include "IniDocument.h"
#include "IniFileTable.h"

using tollard::IniDocument;
using tollard::IniFileTable;

namespace {

#ifdef TOLLARD_TEST_NEEDED_SIZE
// A broken build for tests of callers: it can report a wrong size with TOLLARD_BUFFER_TOO_SMALL.
bool g_overrideNeeded = false;
// This size is reported in place of the true one while g_overrideNeeded is set.
int g_reportedNeeded = 0;
#endif

// Copies a text out by the callers' protocol: the size needed with the terminator always, the text only
// when it fits.
int GiveText(const std::string& text, char* buffer, int bufferSize, int* neededSize, int result) {
  // A null buffer is allowed only with size 0, which is how a caller asks for the size alone.
  if (bufferSize < 0 || (buffer == nullptr && bufferSize > 0)) return TOLLARD_INVALID_ARGUMENT;
  // The size plus the terminator must fit in an int, and a text of INT_MAX bytes would need
  // INT_MAX + 1.
  if (text.size() >= INT_MAX) return TOLLARD_INVALID_ARGUMENT;
  int needed = static_cast<int>(text.size()) + 1;
  // For "abc" the size needed is 4. A buffer of 3 gets nothing and *neededSize becomes 4, while a
  // buffer of 4 gets the text and its terminator.
  if (needed > bufferSize) {
#ifdef TOLLARD_TEST_NEEDED_SIZE
    if (g_overrideNeeded) needed = g_reportedNeeded;
#endif
    if (neededSize != nullptr) *neededSize = needed;
    return TOLLARD_BUFFER_TOO_SMALL;
  }
  if (neededSize != nullptr) *neededSize = needed;
  std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
  // The caller's result is passed through, so a default that was copied out still answers
  // TOLLARD_DEFAULT_USED.
  return result;
}

// A null key is a bad key, not the top level; only the empty string names the top level.
bool ParseKey(const char* key, IniDocument::Path& path) { return key != nullptr && IniDocument::ParseKey(key, path); }

// A key that names a value (not the top level).
bool ParseValueKey(const char* key, IniDocument::Path& path) { return ParseKey(key, path) && !path.empty(); }

bool ParseInt(const std::string& text, int& value) {
  // Blanks and tabs at either end are ignored, and an empty or all-blank text is not a number.
  size_t start = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
  if (start == std::string::npos) return false;
  const char* first = text.data() + start;
  // from_chars accepts '-' but not '+', so one leading '+' is skipped: " +42 " parses to 42.
  if (*first == '+') ++first;
  const char* last = text.data() + end + 1;
  auto [ptr, error] = std::from_chars(first, last, value);
  // The whole trimmed text must be used up and must fit in an int, so "42x" and "99999999999" both
  // fail.
  return error == std::errc() && ptr == last;
}

}  // namespace

int OpenIniFile(const char* path, const char* version, const char* product, int* handle) {
  return IniFileTable::Instance().Open(path, version, product, handle);
}

int WriteIniFile(int handle) { return IniFileTable::Instance().Write(handle); }

int CloseIniFile(int handle, int flags) { return IniFileTable::Instance().Close(handle, flags); }

int DoesNodeExist(int handle, const char* key) {
  IniDocument::Path path;
  if (!ParseValueKey(key, path)) return 0;
  // Read answers TOLLARD_INVALID_HANDLE (-3) for an unknown handle, and the check below turns that
  // into 0, as for a missing key.
  int result = IniFileTable::Instance().Read(handle, [&](const IniDocument& d) { return d.Exists(path) ? 1 : 0; });
  return result == 1 ? 1 : 0;
}

int GetIniValueInt(int handle, const char* key, int defaultValue, int* value) {
  // From here on *value holds the default, so every later failure leaves the default there, a bad
  // key or handle included.
  if (value == nullptr) return TOLLARD_INVALID_ARGUMENT;
  *value = defaultValue;
  IniDocument::Path path;
  if (!ParseValueKey(key, path)) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Read(handle, [&](const IniDocument& d) {
    const std::string* text = d.Value(path);
    if (text == nullptr) return TOLLARD_DEFAULT_USED;
    int parsed;
    // A text that is not a number leaves the default in place.
    if (!ParseInt(*text, parsed)) return TOLLARD_NOT_A_NUMBER;
    *value = parsed;
    return TOLLARD_OK;
  });
}

int SetIniValueInt(int handle, const char* key, int value) {
  IniDocument::Path path;
  if (!ParseValueKey(key, path)) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Change(handle, [&](IniDocument& d) {
    // A refusal from the size limit is reported as TOLLARD_INVALID_ARGUMENT, and Change then
    // leaves the file unmarked.
    return d.SetValue(path, std::to_string(value)) ? TOLLARD_OK : TOLLARD_INVALID_ARGUMENT;
  });
}

int GetIniValueStr(int handle, const char* key, const char* defaultValue, char* buffer, int bufferSize,
                   int* neededSize) {
  IniDocument::Path path;
  if (!ParseValueKey(key, path)) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Read(handle, [&](const IniDocument& d) {
    const std::string* text = d.Value(path);
    if (text != nullptr) return GiveText(*text, buffer, bufferSize, neededSize, TOLLARD_OK);
    // A missing key copies the default, or "" for null, by the same buffer protocol.
    return GiveText(defaultValue != nullptr ? defaultValue : "", buffer, bufferSize, neededSize, TOLLARD_DEFAULT_USED);
  });
}

int SetIniValueStr(int handle, const char* key, const char* value) {
  IniDocument::Path path;
  if (!ParseValueKey(key, path) || value == nullptr) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Change(handle, [&](IniDocument& d) {
    return d.SetValue(path, value) ? TOLLARD_OK : TOLLARD_INVALID_ARGUMENT;
  });
}

int GetKeyCount(int handle, const char* key, int* count) {
  if (count == nullptr) return TOLLARD_INVALID_ARGUMENT;
  *count = 0;
  IniDocument::Path path;
  if (!ParseKey(key, path)) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Read(handle, [&](const IniDocument& d) {
    // The empty path is the top level, which needs no existence check; any other missing key
    // leaves *count at 0.
    if (!path.empty() && !d.Exists(path)) return TOLLARD_DEFAULT_USED;
    *count = static_cast<int>(d.SubKeyCount(path));
    return TOLLARD_OK;
  });
}

int GetKeyNameAt(int handle, const char* key, int index, char* buffer, int bufferSize, int* neededSize) {
  IniDocument::Path path;
  if (!ParseKey(key, path) || index < 0) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Read(handle, [&](const IniDocument& d) {
    // The index was checked to be non-negative, so the cast keeps its value; a null name means the
    // index is past the end.
    const std::string* name = d.SubKeyName(path, static_cast<size_t>(index));
    return name != nullptr ? GiveText(*name, buffer, bufferSize, neededSize, TOLLARD_OK) : TOLLARD_OUT_OF_RANGE;
  });
}

int GetArrayCount(int handle, const char* key, int* count) {
  if (count == nullptr) return TOLLARD_INVALID_ARGUMENT;
  *count = 0;
  IniDocument::Path path;
  if (!ParseValueKey(key, path)) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Read(handle, [&](const IniDocument& d) {
    const std::optional<size_t> items = d.ItemCount(path);
    // A key with no array, even one with a value or sub-keys, answers TOLLARD_DEFAULT_USED and
    // leaves *count at 0.
    if (!items) return TOLLARD_DEFAULT_USED;
    *count = static_cast<int>(*items);
    return TOLLARD_OK;
  });
}

int SetArrayCount(int handle, const char* key, int count) {
  IniDocument::Path path;
  // The cap is checked here, before the document sees the count; ResizeItems may still refuse
  // because of the size limit.
  if (!ParseValueKey(key, path) || count < 0 || count > TOLLARD_MAX_ARRAY_COUNT) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Change(handle, [&](IniDocument& d) {
    return d.ResizeItems(path, static_cast<size_t>(count)) ? TOLLARD_OK : TOLLARD_INVALID_ARGUMENT;
  });
}

int GetArrayItemAt(int handle, const char* key, int index, char* buffer, int bufferSize, int* neededSize) {
  IniDocument::Path path;
  if (!ParseValueKey(key, path) || index < 0) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Read(handle, [&](const IniDocument& d) {
    const std::string* item = d.Item(path, static_cast<size_t>(index));
    return item != nullptr ? GiveText(*item, buffer, bufferSize, neededSize, TOLLARD_OK) : TOLLARD_OUT_OF_RANGE;
  });
}

int SetArrayItemAt(int handle, const char* key, int index, const char* value) {
  IniDocument::Path path;
  if (!ParseValueKey(key, path) || index < 0 || value == nullptr) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Change(handle, [&](IniDocument& d) {
    // A key with no array counts as zero items, so only index 0 passes. An index equal to the
    // count appends, and a larger one answers TOLLARD_OUT_OF_RANGE.
    if (static_cast<size_t>(index) > d.ItemCount(path).value_or(0)) return TOLLARD_OUT_OF_RANGE;
    return d.SetItem(path, static_cast<size_t>(index), value) ? TOLLARD_OK : TOLLARD_INVALID_ARGUMENT;
  });
}

#ifndef TOLLARD_TEST_WITHOUT_REMOVE_ARRAY_ITEM_AT
int RemoveArrayItemAt(int handle, const char* key, int index) {
  IniDocument::Path path;
  if (!ParseValueKey(key, path) || index < 0) return TOLLARD_INVALID_ARGUMENT;
  return IniFileTable::Instance().Change(handle, [&](IniDocument& d) {
    // Unlike in SetArrayItemAt, an index equal to the count is past the end here: a 3-item array
    // accepts indexes 0 to 2.
    if (static_cast<size_t>(index) >= d.ItemCount(path).value_or(0)) return TOLLARD_OUT_OF_RANGE;
    d.RemoveItem(path, static_cast<size_t>(index));
    return TOLLARD_OK;
  });
}
#endif

#ifdef TOLLARD_TEST_NEEDED_SIZE
// enabled non-zero: every TOLLARD_BUFFER_TOO_SMALL reports `size` as the size needed.
TOLLARD_EXPORT void TollardTestReportNeededSize(int enabled, int size) {
  // Any non-zero `enabled` turns the override on, and 0 turns it off.
  g_overrideNeeded = enabled != 0;
  g_reportedNeeded = size;
}
#endif
