/*
 * Provides SHCreateMemStream as a reference-counted IStream over a growable byte vector that
 * starts as a copy of the caller's data. Read and Write move one position that Seek also sets;
 * writes extend the vector as needed, while Seek may leave the position past the end. Clone,
 * CopyTo and region locks return E_NOTIMPL, and Commit and Revert succeed without doing anything,
 * as there is no backing store.
 */
#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Grows on writes past the end, as the platform's memory stream does; positions beyond the end read
// nothing.
class MemoryStream final : public IStream {
 public:
  // A null data pointer gives an empty stream whatever size says.
  MemoryStream(const BYTE* data, UINT size) {
    if (data != nullptr) bytes_.assign(data, data + size);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISequentialStream) || IsEqualGUID(iid, IID_IStream)) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The count is atomic, so AddRef and Release may race across threads; the call that brings it to
  // zero deletes the object, and the private destructor keeps other code from freeing it.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // Copies at most what lies between the position and the end; e.g. a 10-byte stream at position 8
  // asked for 4 bytes reads 2 and returns S_FALSE. A position past the end reads 0 bytes.
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
    if (buffer == nullptr && size != 0) return E_POINTER;
    size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    ULONG count = size < available ? size : static_cast<ULONG>(available);
    if (count != 0) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    if (read != nullptr) *read = count;
    return count == size ? S_OK : S_FALSE;
  }
  // Writing past the end first zero-fills up to the position: a 3-byte write at position 10 of a
  // 4-byte stream leaves 13 bytes, with bytes 4 to 9 zero.
  HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
    if (buffer == nullptr && size != 0) return E_POINTER;
    try {
      if (position_ + size > bytes_.size()) bytes_.resize(position_ + size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (size != 0) std::memcpy(bytes_.data() + position_, buffer, size);
    position_ += size;
    if (written != nullptr) *written = size;
    return S_OK;
  }

  // A target before the start is rejected, but any point beyond the end is accepted without
  // growing the stream.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    LONGLONG base = 0;
    if (origin == STREAM_SEEK_CUR)
      base = static_cast<LONGLONG>(position_);
    else if (origin == STREAM_SEEK_END)
      base = static_cast<LONGLONG>(bytes_.size());
    else if (origin != STREAM_SEEK_SET)
      return E_INVALIDARG;
    LONGLONG target = base + move.QuadPart;
    if (target < 0) return E_INVALIDARG;
    position_ = static_cast<size_t>(target);
    if (position != nullptr) position->QuadPart = position_;
    return S_OK;
  }
  // The position is left alone, so shrinking may leave it past the end, where reads return
  // nothing.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    try {
      bytes_.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  // Only the type and size are filled in; names, times and every other field stay zero.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return E_POINTER;
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = bytes_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  ~MemoryStream() = default;

  std::atomic<ULONG> references_{1};
  std::vector<BYTE> bytes_;
  size_t position_ = 0;
};

}  // namespace

// Returns null when allocation fails; the new stream holds one reference, which belongs to the
// caller.
extern "C" IStream* SHCreateMemStream(const BYTE* data, UINT size) {
  return new (std::nothrow) MemoryStream(data, size);
}
