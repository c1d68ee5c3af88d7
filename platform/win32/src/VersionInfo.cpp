// The version API of <winver.h>. The block is the module's RT_VERSION resource 1, found among the modules
// this process has loaded (the program's own included), never looked up on disk by name. Every node is
// checked against its parent's length before it is read, so a malformed block is refused and a query
// never reads past the block's stated length.
#include <sim/Unicode.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "LastError.h"
#include "ModuleTable.h"

namespace {

constexpr size_t kHeader = 6;  // length, value length, type
constexpr int kMaxDepth = 8;   // VS_VERSIONINFO nests four deep; anything deeper is not a version block

struct Node {
  size_t end;             // one past its last byte, from the block's start
  size_t value;           // offset of the value
  size_t valueBytes;
  size_t valueLength;     // as the node states it: bytes, or characters for text
  size_t children;        // offset of the first child (may equal end)
};

uint16_t Read16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// The node at `at`, which must lie within [at, limit), and its key. False for one that does not fit or
// whose key has no end.
bool ReadNode(const unsigned char* block, size_t at, size_t limit, Node* node, std::u16string* keyStore) {
  if (at > limit || limit - at < kHeader) return false;
  size_t length = Read16(block + at);
  if (length < kHeader || length > limit - at) return false;
  node->end = at + length;
  size_t valueLength = Read16(block + at + 2);
  uint16_t type = Read16(block + at + 4);
  if (type > 1) return false;
  keyStore->clear();
  size_t key = at + kHeader;
  while (true) {
    if (node->end - key < 2) return false;
    char16_t c = static_cast<char16_t>(Read16(block + key));
    key += 2;
    if (c == u'\0') break;
    keyStore->push_back(c);
  }
  node->value = std::min(Align4(key), node->end);
  node->valueLength = valueLength;
  node->valueBytes = type == 1 ? valueLength * 2 : valueLength;
  if (node->valueBytes > node->end - node->value) return false;
  node->children = std::min(Align4(node->value + node->valueBytes), node->end);
  return true;
}

// Checks a node's children and theirs, down to kMaxDepth.
bool WellFormed(const unsigned char* block, const Node& node, int depth) {
  if (depth > kMaxDepth) return false;
  std::u16string key;
  for (size_t at = node.children; at < node.end;) {
    Node child;
    if (!ReadNode(block, at, node.end, &child, &key) || !WellFormed(block, child, depth + 1)) return false;
    at = Align4(child.end);
  }
  return true;
}

bool ReadRoot(const unsigned char* block, size_t size, Node* root, std::u16string* key) {
  return ReadNode(block, 0, size, root, key) && *key == u"VS_VERSION_INFO" &&
         (root->valueBytes == 0 || root->valueBytes == sizeof(VS_FIXEDFILEINFO));
}

struct Resource {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// The module's version resource; false with the last error set.
bool VersionResource(LPCWSTR fileName, Resource* found) {
  if (fileName == nullptr || *fileName == u'\0') return sim::FailWith(ERROR_INVALID_PARAMETER, false);
  HMODULE module = sim::ModuleTable::Instance().Find(fileName);
  if (module == nullptr) return sim::FailWith(ERROR_MOD_NOT_FOUND, false);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION);
  if (resource == nullptr) return sim::FailWith(ERROR_RESOURCE_TYPE_NOT_FOUND, false);
  found->data = static_cast<const unsigned char*>(LockResource(LoadResource(module, resource)));
  found->size = SizeofResource(module, resource);
  return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle != nullptr) *handle = 0;
  Resource resource;
  if (!VersionResource(fileName, &resource)) return 0;
  Node root;
  std::u16string key;
  if (!ReadRoot(resource.data, resource.size, &root, &key) || !WellFormed(resource.data, root, 0)) {
    std::string reason = "GetFileVersionInfo: " + sim::Utf16ToUtf8(fileName) + ": the version block is malformed\n";
    OutputDebugStringA(reason.c_str());
    return sim::FailWith(ERROR_INVALID_DATA, 0u);
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(root.end);
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  if (data == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  DWORD size = GetFileVersionInfoSizeW(fileName, nullptr);
  if (size == 0) return FALSE;
  if (length < size) return sim::FailWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
  Resource resource;
  if (!VersionResource(fileName, &resource)) return FALSE;
  std::memcpy(data, resource.data, size);
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID data, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  if (data == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr)
    return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  const auto* block = static_cast<const unsigned char*>(data);
  // The block's own length bounds every read.
  Node node;
  std::u16string key;
  if (!ReadRoot(block, Read16(block), &node, &key) || !WellFormed(block, node, 0))
    return sim::FailWith(ERROR_INVALID_DATA, FALSE);
  std::u16string_view path(subBlock);
  while (!path.empty()) {
    size_t separator = path.find(u'\\');
    std::u16string_view name = path.substr(0, separator);
    path = separator == std::u16string_view::npos ? std::u16string_view() : path.substr(separator + 1);
    if (name.empty()) continue;
    bool found = false;
    for (size_t at = node.children; at < node.end && !found;) {
      Node child;
      if (!ReadNode(block, at, node.end, &child, &key)) return sim::FailWith(ERROR_INVALID_DATA, FALSE);
      found = sim::EqualsIgnoreCase(key, name);
      if (found) node = child;
      at = Align4(child.end);
    }
    if (!found) return sim::FailWith(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  }
  if (node.valueBytes == 0) return sim::FailWith(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
  *buffer = const_cast<unsigned char*>(block + node.value);
  *length = static_cast<UINT>(node.valueLength);
  return TRUE;
}
