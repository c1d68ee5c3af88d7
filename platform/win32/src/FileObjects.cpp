// CreateFileW, ReadFile, WriteFile and DeviceIoControl: files as objects of the machine's handle table,
// devices routed to the layer that serves them.
#include <sim/HandleTable.h>
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <sys/stat.h>

#include "LastError.h"
#include "OpenFileTable.h"
#include "UserIo.h"

namespace sim {
namespace {

// Every file object is created with this type, and Route finds the file operations through it once
// RegisterUserIo has run.
const ObjectType kFileObjectType{"File", false};

// An open file: its host descriptor, closed (and the file deleted, when asked) with the last reference.
struct FileBody {
  explicit FileBody(int descriptor) : fd(descriptor) {}
  // The descriptor goes back to OpenFileTable, which opened it, rather than being closed here.
  ~FileBody() { OpenFileTable::Instance().Close(fd); }
  // Not copyable, so each descriptor is handed back once.
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  int fd;
};

DWORD ReadBody(void* body, void* buffer, DWORD size, DWORD* done) {
  ssize_t count;
  // Retries a read that a signal interrupted. One read may return fewer bytes than asked, or 0 at
  // end of file, which ReadFile reports as success with *done set to 0.
  do count = ::read(static_cast<FileBody*>(body)->fd, buffer, size);
  while (count < 0 && errno == EINTR);
  if (count < 0) return Win32ErrorFromErrno(errno);
  *done = static_cast<DWORD>(count);
  return ERROR_SUCCESS;
}

DWORD WriteBody(void* body, const void* buffer, DWORD size, DWORD* done) {
  const char* bytes = static_cast<const char*>(buffer);
  DWORD written = 0;
  // write may be partial, so the loop runs until every byte is out. On an error, *done keeps the
  // bytes written before it, for example 4096 of 8192.
  while (written < size) {
    ssize_t count = ::write(static_cast<FileBody*>(body)->fd, bytes + written, size - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      *done = written;
      return Win32ErrorFromErrno(errno);
    }
    written += static_cast<DWORD>(count);
  }
  *done = written;
  return ERROR_SUCCESS;
}

// Files have no control operation, so DeviceIoControl on a file handle fails with
// ERROR_INVALID_FUNCTION.
const UserIoOperations kFileOperations{ReadBody, WriteBody, nullptr};

// Files are served by this layer itself.
const bool kFilesRegistered = (RegisterUserIo(kFileObjectType, kFileOperations), true);

// Matches both the "\\?\" and "\\.\" prefixes; CreateFileW then tells long file paths apart from
// devices.
bool IsDevicePath(std::u16string_view path) {
  return path.size() >= 4 && (path[0] == u'\\' && path[1] == u'\\' && (path[2] == u'?' || path[2] == u'.') &&
                              path[3] == u'\\');
}

// "\\?\C:\dir\file" is the long form of a file path.
bool IsLongFilePath(std::u16string_view path) {
  // Called only after IsDevicePath has matched. "\\?\C:\a" passes, while "\\.\C:\a" fails at
  // path[2].
  return path.size() >= 7 && path[2] == u'?' && path[5] == u':' && path[6] == u'\\' &&
         ((path[4] >= u'A' && path[4] <= u'Z') || (path[4] >= u'a' && path[4] <= u'z'));
}

// GENERIC_ALL sets all three access bits; a request with none of the listed rights, such as
// GENERIC_EXECUTE alone, gets no access bits.
DWORD AccessOf(DWORD desired) {
  DWORD access = 0;
  if (desired & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) access |= kAccessRead;
  if (desired & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) access |= kAccessWrite;
  if (desired & (DELETE | GENERIC_ALL)) access |= kAccessDelete;
  return access;
}

bool DispositionOf(DWORD creation, Disposition& disposition) {
  switch (creation) {
    case CREATE_NEW: disposition = Disposition::CreateNew; return true;
    case CREATE_ALWAYS: disposition = Disposition::CreateAlways; return true;
    case OPEN_EXISTING: disposition = Disposition::OpenExisting; return true;
    case OPEN_ALWAYS: disposition = Disposition::OpenAlways; return true;
    case TRUNCATE_EXISTING: disposition = Disposition::TruncateExisting; return true;
    default: return false;
  }
}

HANDLE OpenFile(std::u16string_view path, DWORD desiredAccess, DWORD shareMode, DWORD creation, DWORD flags) {
  OpenRequest request;
  // Overlapped opens, share bits outside the three access bits, and unknown creation values all
  // fail before anything is opened.
  if ((flags & FILE_FLAG_OVERLAPPED) != 0 || (shareMode & ~(kAccessRead | kAccessWrite | kAccessDelete)) != 0 ||
      !DispositionOf(creation, request.disposition))
    return FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  request.access = AccessOf(desiredAccess);
  request.share = shareMode;
  request.readOnlyWhenCreated = (flags & FILE_ATTRIBUTE_READONLY) != 0;
  request.deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  // Existence is checked before the open, which may create the file; it decides the last error set
  // on success.
  bool existed = GetFileAttributesW(std::u16string(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  DWORD error;
  int fd = OpenFileTable::Instance().Open(path, request, error);
  if (fd < 0) return FailWith(error, INVALID_HANDLE_VALUE);
  FileBody* body = NewObject<FileBody>(&kFileObjectType, fd);
  HANDLE handle = InsertHandle(body);
  // The creation reference is dropped once the handle is in the table; FileBody's destructor runs
  // with the last reference.
  DereferenceObject(body);
  // CREATE_ALWAYS or OPEN_ALWAYS over an existing file succeeds with ERROR_ALREADY_EXISTS; every
  // other successful open clears the last error.
  bool opensExisting = creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
  SetLastError(existed && opensExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Runs one routed call on a handle's object with a reference held throughout.
template <typename Call>
BOOL Route(HANDLE handle, Call call) {
  void* body = nullptr;
  if (ReferenceObjectByHandle(handle, nullptr, &body) != STATUS_SUCCESS) return FailWith(ERROR_INVALID_HANDLE, FALSE);
  const UserIoOperations* operations = UserIoOf(TypeOfObject(body));
  // An object whose type has no registered operations fails as ERROR_INVALID_HANDLE, just as a bad
  // handle does.
  DWORD error = operations != nullptr ? call(*operations, body) : ERROR_INVALID_HANDLE;
  DereferenceObject(body);
  return error == ERROR_SUCCESS ? TRUE : FailWith(error, FALSE);
}

}  // namespace
}  // namespace sim

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD creation,
                   DWORD flags, HANDLE) {
  if (fileName == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  std::u16string_view path(fileName);
  // A path with no device prefix goes straight to OpenFile.
  if (!sim::IsDevicePath(path)) return sim::OpenFile(path, desiredAccess, shareMode, creation, flags);
  // "\\?\C:\x" is opened as the plain file path "C:\x", after its four-character prefix is
  // dropped.
  if (sim::IsLongFilePath(path)) return sim::OpenFile(path.substr(4), desiredAccess, shareMode, creation, flags);
  HANDLE handle = nullptr;
  // Any other "\\.\" or "\\?\" path is handed to the device layer with the caller's arguments
  // unchanged.
  DWORD error = sim::OpenDevice(sim::DeviceOpenRequest{path, desiredAccess, shareMode, creation, flags}, &handle);
  if (error != ERROR_SUCCESS) return sim::FailWith(error, INVALID_HANDLE_VALUE);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  // A null buffer is accepted only with a size of 0.
  if (overlapped != nullptr || done == nullptr || (buffer == nullptr && size != 0))
    return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  *done = 0;
  return sim::Route(file, [&](const sim::UserIoOperations& io, void* body) {
    return io.read != nullptr ? io.read(body, buffer, size, done) : DWORD(ERROR_INVALID_FUNCTION);
  });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  if (overlapped != nullptr || done == nullptr || (buffer == nullptr && size != 0))
    return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  *done = 0;
  return sim::Route(file, [&](const sim::UserIoOperations& io, void* body) {
    return io.write != nullptr ? io.write(body, buffer, size, done) : DWORD(ERROR_INVALID_FUNCTION);
  });
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                     LPDWORD returned, LPOVERLAPPED overlapped) {
  // Unlike ReadFile and WriteFile, the buffers are not checked here; each device's control
  // operation judges them.
  if (overlapped != nullptr || returned == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  *returned = 0;
  return sim::Route(device, [&](const sim::UserIoOperations& io, void* body) {
    return io.control != nullptr ? io.control(body, code, input, inputSize, output, outputSize, returned)
                                 : DWORD(ERROR_INVALID_FUNCTION);
  });
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creation, DWORD flags, HANDLE templateFile) {
  if (fileName == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  // The UTF-8 name is converted to UTF-16, and every other argument passes to CreateFileW
  // unchanged.
  std::u16string wide = sim::Utf8ToUtf16(fileName);
  return CreateFileW(wide.c_str(), desiredAccess, shareMode, securityAttributes, creation, flags, templateFile);
}
