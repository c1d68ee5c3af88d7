/*
 * Opens a file by path through the C run-time's wide-character descriptor calls and keeps the
 * descriptor in a reference-counted holder. Each failing step throws a runtime error with a fixed
 * site record naming the method. Read and Write first move to the requested offset through SeekTo,
 * then transfer the bytes. Close releases the descriptor only when this object holds its last
 * reference.
 */
#include "Utilities/Storage/VLFile.h"

#include <io.h>

#include "Utilities/Exception.h"

namespace VL {
namespace {

constexpr std::string_view kSource = "Utilities\\Storage\\VLFile";
constexpr ThrowSite kPathSite{"VL::VLFile::Open", kSource, 155};
constexpr ThrowSite kOpenSite{"VL::VLFile::Open", kSource, 212};
constexpr ThrowSite kReadSeekSite{"VL::VLFile::Read", kSource, 255};
constexpr ThrowSite kReadSite{"VL::VLFile::Read", kSource, 262};
constexpr ThrowSite kReadOnlySite{"VL::VLFile::Write", kSource, 302};
constexpr ThrowSite kWriteSeekSite{"VL::VLFile::Write", kSource, 319};
constexpr ThrowSite kWriteSite{"VL::VLFile::Write", kSource, 324};
constexpr ThrowSite kLengthSite{"VL::VLFile::GetLength", kSource, 99};

// The file is always opened binary, so no newline translation happens. kRead is not tested, so
// without kReadWrite the file opens read-only. For example, kReadWrite | kCreate gives _O_BINARY |
// _O_RDWR | _O_CREAT; kExclusive adds _O_EXCL only together with kCreate.
int RuntimeFlags(int flags) {
  int open = _O_BINARY | ((flags & VLFile::kReadWrite) ? _O_RDWR : _O_RDONLY);
  if (flags & VLFile::kCreate) {
    open |= _O_CREAT;
    if (flags & VLFile::kExclusive) open |= _O_EXCL;
  }
  return open;
}

// Moves to an explicit offset (-1 keeps the position); false when the file did not land there.
bool SeekTo(int fd, int offset) { return offset == -1 || _lseek(fd, offset, SEEK_SET) == offset; }

}  // namespace

VLFile::VLFile(const StringT<WCHAR, char>& folderOrPath, const StringT<WCHAR, char>& name, int flags) {
  Open(folderOrPath, name, flags);
}

VLFile::~VLFile() { Close(); }

int VLFile::Open(const StringT<WCHAR, char>& folderOrPath, const StringT<WCHAR, char>& name, int flags) {
  if (descriptor_) return 1;
  if (!name.IsEmpty()) {
    name_ = name;
    path_ = folderOrPath + StringT<WCHAR, char>(u'\\') + name;
  } else {
    if (folderOrPath.IsEmpty()) Throw<std::runtime_error>("invalid pathname", kPathSite);
    path_ = folderOrPath;
  }
  flags_ = flags;
  int fd = -1;
  // _SH_DENYNO lets other processes open the file too; the permission bits matter only when this
  // call creates the file.
  if (_wsopen_s(&fd, path_.GetText(), RuntimeFlags(flags), _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0 || fd == -1)
    Throw<std::runtime_error>("open", kOpenSite);
  // descriptor_ is set only once the holder exists, so on any exception the object stays closed
  // and the raw descriptor is closed here instead of being lost.
  try {
    ConstRCPtr<LHolder<int>> holder = LHolder<int>::Create();
    holder->Value() = fd;
    descriptor_ = holder;
  } catch (...) {
    _close(fd);
    throw;
  }
  return 0;
}

int VLFile::Close() {
  // When another owner still holds the descriptor, nothing is closed and nothing is deleted.
  if (!descriptor_ || descriptor_->GetRefCount() != 1) return 0;
  _close(descriptor_->Value());
  if (flags_ & kDeleteOnClose) _wunlink(path_.GetText());
  descriptor_ = nullptr;
  return 0;
}

int VLFile::Read(void* buffer, int size, int offset) {
  int fd = Descriptor();
  if (fd == -1 || size < 0) Throw<std::runtime_error>("read", kReadSite);
  if (!SeekTo(fd, offset)) Throw<std::runtime_error>("lseek", kReadSeekSite);
  // size was checked to be non-negative, so this cast cannot turn it into a huge count.
  int read = _read(fd, buffer, static_cast<unsigned>(size));
  if (read == -1) Throw<std::runtime_error>("read", kReadSite);
  return read;
}

int VLFile::Write(const void* buffer, int size, int offset) {
  // This is checked before the descriptor, so a closed file opened without kReadWrite reports
  // "file is read only".
  if (!(flags_ & kReadWrite)) Throw<std::runtime_error>("file is read only", kReadOnlySite);
  int fd = Descriptor();
  if (fd == -1 || size < 0) Throw<std::runtime_error>("write", kWriteSite);
  if (!SeekTo(fd, offset)) Throw<std::runtime_error>("lseek", kWriteSeekSite);
  int written = _write(fd, buffer, static_cast<unsigned>(size));
  if (written == -1) Throw<std::runtime_error>("write", kWriteSite);
  return written;
}

LONG VLFile::Seek(LONG offset, int origin) {
  int fd = Descriptor();
  return fd == -1 ? -1 : _lseek(fd, offset, origin);
}

LONG VLFile::GetLength() const {
  struct _stat status;
  int fd = Descriptor();
  if (fd == -1 || _fstat(fd, &status) != 0) Throw<std::runtime_error>("fstat", kLengthSite);
  return status.st_size;
}

}  // namespace VL
