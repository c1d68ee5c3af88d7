// kernel32's local memory and the system's texts of error codes (FormatMessageW from the system). The
// texts are the few errors this machine's layers set where a program shows them to the user.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "LastError.h"

namespace {

struct SystemText {
  DWORD code;
  std::u16string_view text;
};

// Sorted by code.
constexpr SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, u"Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, u"Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, u"The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command.\r\n"},
    {ERROR_NOT_SUPPORTED, u"The request is not supported.\r\n"},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect.\r\n"},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found.\r\n"},
    {ERROR_BUSY, u"The requested resource is in use.\r\n"},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle.\r\n"},
    {ERROR_CLASS_DOES_NOT_EXIST, u"Class does not exist.\r\n"},
    {ERROR_INVALID_PIXEL_FORMAT, u"The pixel format is invalid.\r\n"},
};

}  // namespace

// A request for zero bytes still gets a one-byte block, so the caller receives a non-null block
// that LocalFree accepts. calloc zeroes the memory whatever the flags are.
HLOCAL LocalAlloc(UINT, SIZE_T bytes) {
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block == nullptr) return sim::FailWith(ERROR_NOT_ENOUGH_MEMORY, HLOCAL(nullptr));
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  // free ignores null, and the answer is always null.
  std::free(block);
  return nullptr;
}

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*) {
  // Only system texts are served, and the buffer is required in both modes.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr)
    return sim::FailWith(ERROR_INVALID_PARAMETER, DWORD(0));
  const SystemText* end = std::end(kSystemTexts);
  // lower_bound needs kSystemTexts sorted by code.
  const SystemText* found =
      std::lower_bound(std::begin(kSystemTexts), end, messageId, [](const SystemText& t, DWORD c) { return t.code < c; });
  // A code not in the table fails with ERROR_MR_MID_NOT_FOUND.
  if (found == end || found->code != messageId) return sim::FailWith(ERROR_MR_MID_NOT_FOUND, DWORD(0));
  const size_t length = found->text.size();
  WCHAR* target = buffer;
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // In allocating mode `buffer` really points to a pointer that receives the new block, `size`
    // is ignored, and the caller frees the block with LocalFree.
    target = static_cast<WCHAR*>(LocalAlloc(0, (length + 1) * sizeof(WCHAR)));
    // LocalAlloc has already set ERROR_NOT_ENOUGH_MEMORY.
    if (target == nullptr) return 0;
    *reinterpret_cast<WCHAR**>(buffer) = target;
  } else if (size <= length) {
    // `size` counts characters including the terminator, so a 22-character text needs a size of at
    // least 23.
    return sim::FailWith(ERROR_INSUFFICIENT_BUFFER, DWORD(0));
  }
  std::copy(found->text.begin(), found->text.end(), target);
  target[length] = 0;
  // The answer counts characters without the terminator; every text ends in CR LF.
  return static_cast<DWORD>(length);
}
