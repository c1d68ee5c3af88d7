/*
 * Implements registry calls over an in-memory tree kept in this process and persisted in a file
 * shared by all processes of the machine. Every call except CloseKey and OpenKeyCount builds a
 * Transaction, which takes the process mutex, then the shared or exclusive file lock, and reloads
 * the tree when the file's generation differs from the one last loaded. Writing calls change the
 * tree and then Commit, which serializes the whole tree and records the new generation. Handles
 * are process-local numbers mapping to an absolute, already redirected path and an expanded access
 * mask; the path is looked up again on each use.
 */
#include <sim/RegistryStore.h>

#include <sim/MachineRoot.h>
#include <sim/Unicode.h>
#include <winnt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "RegistryFile.h"
#include "RegistryText.h"
#include "RegistryTree.h"

namespace sim {
namespace {

// SetValue rejects longer value names before taking any lock.
constexpr size_t kMaxValueNameLength = 16383;
// Differs from every generation the file reports, including 0 for a store never written, so the
// first Refresh always loads: with no file it lays out a fresh tree and records 0, and the next
// call sees 0 == 0 and skips reloading.
constexpr uint64_t kNotLoaded = ~uint64_t{0};

// path is absolute and already redirected; access has its generic bits already expanded by
// KeyAccess.
struct KeyHandle {
  RegistryPath path;
  uint32_t access;
};

// Expands generic rights into key rights and strips the generic bits, so GENERIC_READ alone
// becomes exactly KEY_READ; MAXIMUM_ALLOWED grants KEY_ALL_ACCESS.
uint32_t KeyAccess(uint32_t access) {
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) access |= KEY_ALL_ACCESS;
  if (access & GENERIC_READ) access |= KEY_READ;
  if (access & GENERIC_WRITE) access |= KEY_WRITE;
  if (access & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  return access & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | MAXIMUM_ALLOWED | KEY_WOW64_RES);
}

// folded must already be uppercase, since only name is upcased.
bool NameIs(const std::u16string& name, std::u16string_view folded) { return Upcase(name) == folded; }

// HKLM\Software and below, seen from the 32-bit view, is HKLM\Software\Wow6432Node and below.
void Redirect(RegistryPath& path) {
  // path[0] is Registry, checked by Target first. \Registry\Machine\Software\Foo becomes
  // \Registry\Machine\Software\Wow6432Node\Foo, while a path already naming Wow6432Node is left
  // alone, so redirecting twice changes nothing.
  if (path.size() >= 3 && NameIs(path[1], u"MACHINE") && NameIs(path[2], u"SOFTWARE") &&
      (path.size() == 3 || !NameIs(path[3], u"WOW6432NODE")))
    path.insert(path.begin() + 3, u"Wow6432Node");
}

void FillValueInfo(const RegistryValue& value, RegValueInfo& info) {
  info.name = value.name;
  info.type = value.type;
  // size counts bytes of the value's data.
  info.size = static_cast<uint32_t>(value.data.size());
}

// Null data is a size-only query and succeeds; a short buffer gets MoreData while the caller's
// info already holds the needed size.
RegStatus CopyData(const RegistryValue& value, void* data, uint32_t capacity) {
  if (data == nullptr) return RegStatus::Ok;
  if (capacity < value.data.size()) return RegStatus::MoreData;
  if (!value.data.empty()) std::memcpy(data, value.data.data(), value.data.size());
  return RegStatus::Ok;
}

}  // namespace

// lock guards every field below; file is bound to RegistryFolder() when the store is constructed.
struct RegistryStore::State {
  std::mutex lock;
  RegistryFile file{RegistryFolder()};
  RegistryTree tree;
  uint64_t generation = kNotLoaded;
  std::unordered_map<RegHandle, KeyHandle> handles;
  // Handles start at 1 because 0 stands for no parent in Target and for no key in KeyReference.
  RegHandle nextHandle = 1;

  // The stored-case path of a key that exists.
  std::u16string StoredPath(const RegistryPath& path) {
    // Callers pass only paths just resolved by tree.Find, so every step finds its subkey; a handle
    // opened in any case yields the names as the tree stores them.
    std::u16string text;
    RegistryKey* key = &tree.Root();
    for (const std::u16string& name : path) {
      key = key->FindSubKey(Upcase(name));
      text += u'\\';
      text += key->Name();
    }
    return text;
  }

  RegHandle AddHandle(RegistryPath path, uint32_t access) {
    RegHandle handle = nextHandle++;
    // On wraparound 0 is skipped.
    if (nextHandle == 0) nextHandle = 1;
    handles.emplace(handle, KeyHandle{std::move(path), KeyAccess(access)});
    return handle;
  }

  RegStatus Resolve(RegHandle handle, uint32_t need, RegistryKey*& key, const KeyHandle** open = nullptr) {
    auto it = handles.find(handle);
    if (it == handles.end()) return RegStatus::InvalidHandle;
    // Every bit of need must be present in the handle's access.
    if ((it->second.access & need) != need) return RegStatus::AccessDenied;
    // The path is looked up anew, so a key removed by any process since the open reports
    // KeyDeleted.
    key = tree.Find(it->second.path);
    if (key == nullptr) return RegStatus::KeyDeleted;
    if (open != nullptr) *open = &it->second;
    return RegStatus::Ok;
  }

  // The absolute path that an open or create names, after the view's redirection.
  RegStatus Target(RegHandle parent, std::u16string_view path, RegView view, RegistryPath& target) {
    // Without a parent the path must be absolute, starting with a backslash.
    if (parent == 0) {
      if (path.empty() || path[0] != u'\\') return RegStatus::InvalidName;
      target = SplitRegistryPath(path);
    } else {
      auto it = handles.find(parent);
      if (it == handles.end()) return RegStatus::InvalidHandle;
      target = it->second.path;
      // A relative path extends the parent's stored path, which is already redirected.
      for (std::u16string& name : SplitRegistryPath(path)) target.push_back(std::move(name));
    }
    // Every component, including those taken from the parent, must pass IsValidKeyName.
    for (const std::u16string& name : target)
      if (!IsValidKeyName(name)) return RegStatus::InvalidName;
    // A well-formed path outside \Registry is reported as NotFound rather than InvalidName.
    if (target.empty() || !NameIs(target[0], u"REGISTRY")) return RegStatus::NotFound;
    if (view == RegView::Wow32) Redirect(target);
    return RegStatus::Ok;
  }
};

// One call's hold on the store: the process lock, the machine-wide file lock, and a tree brought up to
// date with what other processes wrote.
class RegistryStore::Transaction {
 public:
  // The mutex is taken before the file lock; write calls take the file lock exclusively, reads
  // take it shared.
  Transaction(RegistryStore::State& state, bool write) : state_(state), guard_(state.lock) {
    if (!state_.file.Lock(write)) {
      status_ = RegStatus::IoError;
      // locked_ stays false, so the destructor skips Unlock, and no refresh is attempted.
      return;
    }
    locked_ = true;
    status_ = Refresh();
  }
  ~Transaction() {
    if (locked_) state_.file.Unlock();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  RegStatus Status() const { return status_; }

  RegStatus Commit() {
    // Each commit rewrites the whole tree, not just the changed key.
    uint64_t generation = state_.file.Write(RegistryText::Write(state_.tree));
    if (generation == 0) {
      // The file still holds the old text: forget the change by reloading at the next call.
      state_.generation = kNotLoaded;
      return RegStatus::IoError;
    }
    // Recording our own generation keeps the next call from rereading the file just written.
    state_.generation = generation;
    return RegStatus::Ok;
  }

 private:
  RegStatus Refresh() {
    uint64_t generation = state_.file.Generation();
    // Equal generations mean no process has written since this tree was loaded.
    if (generation == state_.generation) return RegStatus::Ok;
    std::string text;
    // Parsing into a fresh tree leaves the current one untouched on failure; the generation is not
    // updated either, so every later call retries and reports Corrupt until the file is readable.
    RegistryTree tree;
    switch (state_.file.Read(text)) {
      case RegistryFile::ReadResult::Missing:
        // No file yet: start from the default layout, which reaches disk only at the first commit.
        tree.LayOut();
        break;
      case RegistryFile::ReadResult::Failed:
        return RegStatus::Corrupt;
      case RegistryFile::ReadResult::Ok: {
        std::string error;
        if (!RegistryText::Read(text, tree, error)) {
          std::fprintf(stderr, "registry: %s/registry.txt %s\n", RegistryFolder().c_str(), error.c_str());
          return RegStatus::Corrupt;
        }
        break;
      }
    }
    state_.tree = std::move(tree);
    state_.generation = generation;
    return RegStatus::Ok;
  }

  RegistryStore::State& state_;
  std::lock_guard<std::mutex> guard_;
  bool locked_ = false;
  RegStatus status_ = RegStatus::Ok;
};

// Maps each user-mode root to its kernel path; a value outside the enum gives an empty view.
std::u16string_view RegRootPath(RegRoot root) {
  switch (root) {
    case RegRoot::ClassesRoot:
      return u"\\Registry\\Machine\\Software\\Classes";
    case RegRoot::CurrentUser:
      return u"\\Registry\\User\\S-1-5-21-1000";
    case RegRoot::LocalMachine:
      return u"\\Registry\\Machine";
    case RegRoot::Users:
      return u"\\Registry\\User";
  }
  return {};
}

RegistryStore& RegistryStore::Instance() {
  // Never destroyed: key objects of the handle table may still close their store handles while the
  // process exits.
  static RegistryStore* store = new RegistryStore;
  return *store;
}

RegistryStore::RegistryStore() : state_(std::make_unique<State>()) {}
RegistryStore::~RegistryStore() = default;

RegStatus RegistryStore::OpenKey(RegHandle parent, std::u16string_view path, uint32_t access, RegView view,
                                 RegHandle& key) {
  // A shared file lock: opening never changes the store.
  Transaction t(*state_, false);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryPath target;
  if (RegStatus s = state_->Target(parent, path, view, target); s != RegStatus::Ok) return s;
  // OpenKey never creates; CreateKey does.
  if (state_->tree.Find(target) == nullptr) return RegStatus::NotFound;
  key = state_->AddHandle(std::move(target), access);
  return RegStatus::Ok;
}

RegStatus RegistryStore::CreateKey(RegHandle parent, std::u16string_view path, uint32_t access, RegView view,
                                   RegHandle& key, bool* created) {
  Transaction t(*state_, true);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryPath target;
  if (RegStatus s = state_->Target(parent, path, view, target); s != RegStatus::Ok) return s;
  // Only the two hives live under \Registry.
  if (target.size() < 2 || state_->tree.Find(RegistryPath(target.begin(), target.begin() + 2)) == nullptr)
    return RegStatus::AccessDenied;
  bool made = false;
  // Create makes every missing component; made tells whether anything new appeared.
  state_->tree.Create(target, made);
  if (made) {
    // Opening an existing key through CreateKey skips the commit and leaves the file alone; a
    // failed commit returns without a handle, and the next call reloads the old tree.
    if (RegStatus s = t.Commit(); s != RegStatus::Ok) return s;
  }
  if (created != nullptr) *created = made;
  key = state_->AddHandle(std::move(target), access);
  return RegStatus::Ok;
}

RegStatus RegistryStore::CloseKey(RegHandle key) {
  // Only the mutex: handles live in this process, so the file is not involved.
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->handles.erase(key) == 1 ? RegStatus::Ok : RegStatus::InvalidHandle;
}

RegStatus RegistryStore::QueryValue(RegHandle handle, std::u16string_view name, RegValueInfo& info, void* data,
                                    uint32_t capacity) {
  Transaction t(*state_, false);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryKey* key;
  if (RegStatus s = state_->Resolve(handle, KEY_QUERY_VALUE, key); s != RegStatus::Ok) return s;
  const RegistryValue* value = key->FindValue(name);
  if (value == nullptr) return RegStatus::NotFound;
  FillValueInfo(*value, info);
  // info is filled even when the data does not fit.
  return CopyData(*value, data, capacity);
}

RegStatus RegistryStore::EnumValue(RegHandle handle, uint32_t index, RegValueInfo& info, void* data,
                                   uint32_t capacity) {
  Transaction t(*state_, false);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryKey* key;
  if (RegStatus s = state_->Resolve(handle, KEY_QUERY_VALUE, key); s != RegStatus::Ok) return s;
  // Indices follow the key's stored value order; one past the end gives NoMoreItems.
  if (index >= key->Values().size()) return RegStatus::NoMoreItems;
  const RegistryValue& value = key->Values()[index];
  FillValueInfo(value, info);
  return CopyData(value, data, capacity);
}

RegStatus RegistryStore::SetValue(RegHandle handle, std::u16string_view name, uint32_t type, const void* data,
                                  uint32_t size) {
  // Argument checks come before the exclusive lock is taken.
  if (name.size() > kMaxValueNameLength) return RegStatus::InvalidName;
  // Null data with size 0 sets an empty value.
  if (data == nullptr && size != 0) return RegStatus::InvalidParameter;
  Transaction t(*state_, true);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryKey* key;
  if (RegStatus s = state_->Resolve(handle, KEY_SET_VALUE, key); s != RegStatus::Ok) return s;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  key->SetValue(name, type, std::vector<uint8_t>(bytes, bytes + size));
  // Commits even when the new value equals the old one.
  return t.Commit();
}

RegStatus RegistryStore::DeleteValue(RegHandle handle, std::u16string_view name) {
  Transaction t(*state_, true);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryKey* key;
  if (RegStatus s = state_->Resolve(handle, KEY_SET_VALUE, key); s != RegStatus::Ok) return s;
  // Nothing removed means nothing to commit.
  if (!key->RemoveValue(name)) return RegStatus::NotFound;
  return t.Commit();
}

RegStatus RegistryStore::EnumKey(RegHandle handle, uint32_t index, std::u16string& name) {
  Transaction t(*state_, false);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryKey* key;
  if (RegStatus s = state_->Resolve(handle, KEY_ENUMERATE_SUB_KEYS, key); s != RegStatus::Ok) return s;
  if (index >= key->SubKeys().size()) return RegStatus::NoMoreItems;
  name = key->SubKeys()[index]->Name();
  return RegStatus::Ok;
}

RegStatus RegistryStore::QueryKey(RegHandle handle, RegKeyInfo& info) {
  Transaction t(*state_, false);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryKey* key;
  const KeyHandle* open;
  // Querying key information needs the same right as querying values.
  if (RegStatus s = state_->Resolve(handle, KEY_QUERY_VALUE, key, &open); s != RegStatus::Ok) return s;
  info = RegKeyInfo{};
  // The path is the handle's redirected path in the tree's stored case.
  info.path = state_->StoredPath(open->path);
  info.subKeys = static_cast<uint32_t>(key->SubKeys().size());
  // Name lengths are in UTF-16 units, value sizes in bytes.
  for (const auto& sub : key->SubKeys())
    info.maxSubKeyNameLength = std::max(info.maxSubKeyNameLength, static_cast<uint32_t>(sub->Name().size()));
  info.values = static_cast<uint32_t>(key->Values().size());
  for (const RegistryValue& value : key->Values()) {
    info.maxValueNameLength = std::max(info.maxValueNameLength, static_cast<uint32_t>(value.name.size()));
    info.maxValueSize = std::max(info.maxValueSize, static_cast<uint32_t>(value.data.size()));
  }
  return RegStatus::Ok;
}

RegStatus RegistryStore::DeleteKey(RegHandle handle) {
  Transaction t(*state_, true);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryKey* key;
  const KeyHandle* open;
  if (RegStatus s = state_->Resolve(handle, DELETE, key, &open); s != RegStatus::Ok) return s;
  // Paths of one or two names are \Registry itself and its hives, which cannot be deleted.
  if (open->path.size() <= 2) return RegStatus::AccessDenied;
  // Only keys without subkeys can be deleted.
  if (!key->SubKeys().empty()) return RegStatus::HasSubKeys;
  // Other handles still naming this path report KeyDeleted from then on.
  state_->tree.Remove(open->path);
  return t.Commit();
}

RegStatus RegistryStore::Import(std::string_view text, std::string* error) {
  Transaction t(*state_, true);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryTree seed;
  std::string reason;
  // A parse error leaves the store unchanged and nothing is committed; the reason reaches the
  // caller only when error is given.
  if (!RegistryText::Read(text, seed, reason)) {
    if (error != nullptr) *error = reason;
    return RegStatus::InvalidParameter;
  }
  state_->tree.Merge(seed);
  return t.Commit();
}

RegStatus RegistryStore::Export(std::u16string_view path, std::string& text) {
  Transaction t(*state_, false);
  if (t.Status() != RegStatus::Ok) return t.Status();
  RegistryPath target;
  // Export takes only absolute paths and always uses the native view.
  if (RegStatus s = state_->Target(0, path, RegView::Native, target); s != RegStatus::Ok) return s;
  RegistryKey* key = state_->tree.Find(target);
  if (key == nullptr) return RegStatus::NotFound;
  // The subtree's text starts with a key line holding its stored-case path.
  text = RegistryText::Write(*key, state_->StoredPath(target));
  return RegStatus::Ok;
}

size_t RegistryStore::OpenKeyCount() {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->handles.size();
}

}  // namespace sim
