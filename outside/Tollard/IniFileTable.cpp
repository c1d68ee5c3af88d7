/*
 * Keeps one shared document per open file and maps int handles to it. Open resolves the path to a
 * full Windows path, reuses a document already open under that path (compared case-insensitively)
 * or loads a new one, and then adds a handle. Every public method takes the table's mutex. Save
 * writes a whole new file, and it is called by Write, by Close and by the destructor.
 */
#include "IniFileTable.h"

#include <io.h>
#include <windows.h>

#include <climits>
#include <set>

namespace tollard {
namespace {

// Larger files are not settings files.
constexpr LONG kLargestFile = TOLLARD_MAX_FILE_BYTES;

// The first call asks for the length in UTF-16 units with the terminator (input length -1), and
// the second call converts; 0 means the conversion failed.
bool ToWide(const char* text, std::u16string& wide) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
  wide.pop_back();  // the terminator
  return true;
}

// The first call gives the buffer size with the terminator, and the second gives the length
// without it, so any result not below `needed` counts as failure.
bool FullPath(const std::u16string& path, std::u16string& full) {
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  full.resize(needed);
  DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  full.resize(length);
  return true;
}

// A missing file reads as an empty one.
int Load(const std::u16string& path, IniDocument& document) {
  int fd;
  // ENOENT alone means a missing file; any other open error is a file error.
  errno_t error = _wsopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, 0);
  if (error == ENOENT) {
    document = IniDocument();
    return TOLLARD_OK;
  }
  if (error != 0) return TOLLARD_FILE_ERROR;
  struct _stat status;
  std::string text;
  // A file over the limit is refused before any byte is read.
  bool read = _fstat(fd, &status) == 0 && status.st_size <= kLargestFile;
  if (read) {
    text.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (read && done < text.size()) {
      int count = _read(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
      // A read of 0 or -1 before the stat size is reached stops the loop as a failure.
      read = count > 0;
      if (read) done += static_cast<size_t>(count);
    }
  }
  _close(fd);
  if (!read) return TOLLARD_FILE_ERROR;
  document = IniDocument::Parse(text);
  return TOLLARD_OK;
}

}  // namespace

IniFileTable& IniFileTable::Instance() {
  static IniFileTable table;
  return table;
}

IniFileTable::~IniFileTable() {
  // Handles that share a file point to one File, so the set saves each dirty file once; the
  // results of Save are not used here.
  std::set<File*> files;
  for (auto& [handle, file] : handles_) files.insert(file.get());
  for (File* file : files)
    if (file->dirty) Save(*file);
}

IniFileTable::File* IniFileTable::Lookup(int handle) {
  auto it = handles_.find(handle);
  return it != handles_.end() ? it->second.get() : nullptr;
}

int IniFileTable::Save(File& file) {
  // A new file under a temporary name, then renamed over the old one: the old contents stay whole until the
  // new ones are. The process's number keeps two processes writing one file apart.
  std::u16string temporary = file.path + u".tmp-";
  // Process 1234 and C:\s.ini give C:\s.ini.tmp-1234. The digits are ASCII, so each one widens to
  // one char16_t.
  for (char digit : std::to_string(GetCurrentProcessId())) temporary += static_cast<char16_t>(digit);
  std::string text = file.document.Serialize(file.version, file.product);
  int fd;
  if (_wsopen_s(&fd, temporary.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYRW,
                _S_IREAD | _S_IWRITE) != 0)
    return TOLLARD_FILE_ERROR;
  // The size check keeps the casts from truncating, and a short write counts as a failure.
  bool written = text.size() <= INT_MAX && _write(fd, text.data(), static_cast<unsigned>(text.size())) ==
                                               static_cast<int>(text.size());
  // The descriptor is closed even after a failed write, and a failed close also fails the save.
  written = _close(fd) == 0 && written;
  if (!written ||
      !MoveFileExW(temporary.c_str(), file.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // On failure the temporary file is removed and `dirty` stays set, so a later Write or Close
    // tries again.
    _wunlink(temporary.c_str());
    return TOLLARD_FILE_ERROR;
  }
  file.dirty = false;
  return TOLLARD_OK;
}

int IniFileTable::Open(const char* path, const char* version, const char* product, int* handle) {
  // This is zeroed first so that a failed open leaves 0, which no handle ever takes.
  if (handle != nullptr) *handle = 0;
  std::u16string wide, full;
  if (path == nullptr || version == nullptr || product == nullptr || handle == nullptr || !ToWide(path, wide) ||
      !FullPath(wide, full))
    return TOLLARD_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> guard(lock_);
  std::shared_ptr<File> file;
  for (auto& [h, open] : handles_)
    if (_wcsicmp(open->path.c_str(), full.c_str()) == 0) file = open;
  if (file == nullptr) {
    file = std::make_shared<File>();
    file->path = full;
    // On a load error nothing is added, and the new File is dropped.
    if (int result = Load(full, file->document); result != TOLLARD_OK) return result;
  }
  // A later open of a shared file replaces its header texts for all of its handles.
  file->version = version;
  file->product = product;
  // Handles count up from 1 and wrap from INT_MAX back to 1, skipping any still in use, so 0 is
  // never given out.
  do lastHandle_ = lastHandle_ == INT_MAX ? 1 : lastHandle_ + 1;
  while (handles_.count(lastHandle_) != 0);
  ++file->handles;
  handles_[lastHandle_] = std::move(file);
  *handle = lastHandle_;
  return TOLLARD_OK;
}

int IniFileTable::Write(int handle) {
  std::lock_guard<std::mutex> guard(lock_);
  File* file = Lookup(handle);
  return file != nullptr ? Save(*file) : TOLLARD_INVALID_HANDLE;
}

int IniFileTable::Close(int handle, int flags) {
  if ((flags & ~TOLLARD_CLOSE_DISCARD) != 0) return TOLLARD_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> guard(lock_);
  File* file = Lookup(handle);
  if (file == nullptr) return TOLLARD_INVALID_HANDLE;
  // Only the last handle may discard, because the other handles share the pending changes.
  bool last = file->handles == 1;
  bool discard = last && (flags & TOLLARD_CLOSE_DISCARD) != 0;
  if (file->dirty && !discard)
    if (int result = Save(*file); result != TOLLARD_OK) return result;
  --file->handles;
  // Erasing the entry drops one shared_ptr, so the File is freed with its last handle.
  handles_.erase(handle);
  return TOLLARD_OK;
}

}  // namespace tollard
