// A file of raw bytes, opened by path through the C run-time's descriptor calls: reads and writes at
// explicit offsets, its length, and deletion when it is closed.
//
// The descriptor sits in a reference-counted holder so that owners could share it; it is closed only by the
// holder's last owner. Failures throw the runtime error with the system's message for the method and step.
// A file is used by one thread at a time.
#pragma once

#include "ObjectBase/Holder.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class VLFile {
 public:
  // Open flags.
  static constexpr int kRead = 0x10000;            // every caller passes it; not tested
  static constexpr int kReadWrite = 0x20000;       // without it Write refuses
  static constexpr int kExclusive = 0x40000;       // with kCreate: a file that exists is an error
  static constexpr int kCreate = 0x80000;          // create a missing file
  static constexpr int kDeleteOnClose = 0x100000;  // delete the file by its path when closing

  // Opens at once; an exception of Open leaves the constructor.
  VLFile(const StringT<WCHAR, char>& folderOrPath, const StringT<WCHAR, char>& name, int flags);
  virtual ~VLFile();
  VLFile(const VLFile&) = delete;
  VLFile& operator=(const VLFile&) = delete;

  // The file folder + '\' + name, or the full path alone when name is empty. 0 when opened, 1 when
  // this object is already open (nothing changes). Throws "invalid pathname" when both are empty and
  // "open" when the system refuses; the object is then closed.
  virtual int Open(const StringT<WCHAR, char>& folderOrPath, const StringT<WCHAR, char>& name, int flags);
  // 0 always. Closes the descriptor when this is its last owner, then deletes the file when asked to.
  virtual int Close();
  // offset -1 is the current position. The bytes read (0 at the end); throws "lseek" when the offset
  // cannot be reached and "read" when reading fails (also for a negative size or a closed file).
  virtual int Read(void* buffer, int size, int offset);
  // The bytes written; throws "file is read only" without kReadWrite, else as Read ("lseek", "write").
  virtual int Write(const void* buffer, int size, int offset);
  // The new position, or -1 (also for a closed file); never throws.
  virtual LONG Seek(LONG offset, int origin);
  // The size in bytes; throws "fstat" when it cannot be read (a closed file, 2 GiB or more).
  LONG GetLength() const;

  bool IsOpen() const { return static_cast<bool>(descriptor_); }
  const StringT<WCHAR, char>& GetName() const { return name_; }
  const StringT<WCHAR, char>& GetPath() const { return path_; }
  int GetFlags() const { return flags_; }

 private:
  int Descriptor() const { return descriptor_ ? descriptor_->Value() : -1; }

  ConstRCPtr<LHolder<int>> descriptor_;
  StringT<WCHAR, char> name_;
  StringT<WCHAR, char> path_;
  int flags_ = 0;
};

}  // namespace VL
