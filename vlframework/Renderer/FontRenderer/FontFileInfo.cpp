/*
 * Builds and queries the font file index. A scan empties the map and the list, then files each
 * face of every .ttf and .ttc file under its family entry and style slot. GetFileID picks an entry
 * for a font, falling back to the default or the system family, fills the style's slot and encodes
 * entry and slot as one identifier. GetFilePath, GetFaceIndex and DropFace decode that identifier.
 */
#include "Renderer/FontRenderer/FontFileInfo.h"

#include <shlobj.h>
#include <winuser.h>

#include <memory>
#include <stdexcept>

#include "Renderer/Font.h"
#include "Renderer/FontRenderer/DefaultFontSource.h"
#include "Renderer/FontRenderer/FontNameReader.h"
#include "Renderer/FontRenderer/FontRegistry.h"
#include "Utilities/Exception.h"
#include "Utilities/Storage/FileUtils.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/VLFile.h"

namespace VL {

namespace {

constexpr ThrowSite kNoFamilySite{"VL::LFontFileInfo::GetFileID", "Renderer\\FontRenderer\\FontFileInfo", 464};

// The slots tried for each style, its own first: the same weight before the same slant.
constexpr LFontFileInfo::Slot kFallbacks[LFontFileInfo::kSlotCount][LFontFileInfo::kSlotCount] = {
    {LFontFileInfo::kRegular, LFontFileInfo::kBold, LFontFileInfo::kItalic, LFontFileInfo::kBoldItalic},
    {LFontFileInfo::kBold, LFontFileInfo::kBoldItalic, LFontFileInfo::kRegular, LFontFileInfo::kItalic},
    {LFontFileInfo::kItalic, LFontFileInfo::kBoldItalic, LFontFileInfo::kRegular, LFontFileInfo::kBold},
    {LFontFileInfo::kBoldItalic, LFontFileInfo::kBold, LFontFileInfo::kItalic, LFontFileInfo::kRegular},
};

// Compares the already lower-cased subfamily, so "Bold Italic" lands in slot 3, while a name like
// "semibold" falls to regular.
LFontFileInfo::Slot SlotOfStyle(const StringT<WCHAR, char>& style) {
  if (style == u"bold") return LFontFileInfo::kBold;
  if (style == u"italic") return LFontFileInfo::kItalic;
  if (style == u"bold italic") return LFontFileInfo::kBoldItalic;
  return LFontFileInfo::kRegular;
}

// The family of the system's user-interface font: what the application's default font is made of when
// the application has installed none.
StringT<WCHAR, char> SystemFontFamily() {
  LOGFONTW font{};
  if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) return StringT<WCHAR, char>();
  return StringT<WCHAR, char>(font.lfFaceName);
}

// Cleared together: the map's entries are read by index into the list.
void EmptyIndex() {
  GetFontMap().Clear();
  GetFontFileList().Clear();
}

}  // namespace

RCPtr<LFontFileInfo> LFontFileInfo::AddEntry() {
  FontFileList& list = GetFontFileList();
  // The index is the list's length before the append, so the third entry gets 2.
  RCPtr<LFontFileInfo> entry(new LFontFileInfo(list.GetCount()));
  list.Add(entry);
  return entry;
}

void LFontFileInfo::ScanFile(const StringT<WCHAR, char>& path) {
  std::unique_ptr<VLFile> file;
  try {
    file = std::make_unique<VLFile>(path, StringT<WCHAR, char>(), VLFile::kRead);
  } catch (const std::runtime_error&) {
    return;  // a file that cannot be opened is not a font of ours
  }
  FontNameReader reader(static_cast<uint64_t>(file->GetLength()), [&](void* buffer, uint32_t size, uint64_t offset) {
    // The reader never asks beyond the length, which VLFile keeps below 2 GiB.
    return static_cast<uint32_t>(file->Read(buffer, static_cast<int>(size), static_cast<int>(offset)));
  });
  // Each face is filed under its family and lower-cased subfamily, with this path and its index in
  // the file.
  reader.Read([&](uint32_t face, const std::u16string& family, const std::u16string& subfamily) {
    Register(family.c_str(), StringT<WCHAR, char>(subfamily.c_str()).ToLower(), Face{path, face});
  });
}

LFontFileInfo* LFontFileInfo::FindFamily(const StringT<WCHAR, char>& family) {
  FontFileList& list = GetFontFileList();
  for (int i = list.GetCount() - 1; i >= 0; --i)
    if (list[i]->family_ == family) return list[i].Get();
  return nullptr;
}

LFontFileInfo* LFontFileInfo::FindUsableFamily(const StringT<WCHAR, char>& family) {
  LFontFileInfo* entry = FindFamily(family);
  return entry && entry->HasFace() ? entry : nullptr;
}

bool LFontFileInfo::HasFace() const {
  for (const Face& face : faces_)
    if (!face.path.IsEmpty()) return true;
  return false;
}

void LFontFileInfo::Register(const StringT<WCHAR, char>& family, const StringT<WCHAR, char>& style,
                             const Face& face) {
  // A family found in several files keeps one entry, and only a new family appends one.
  LFontFileInfo* entry = FindFamily(family);
  if (!entry) {
    entry = AddEntry().Get();  // the list keeps it
    entry->family_ = family;
  }
  entry->faces_[SlotOfStyle(style)] = face;
}

int LFontFileInfo::GetFileID(const ConstRCPtr<LFont>& font) {
  FontMap& map = GetFontMap();
  ConstRCPtr<LFontFileInfo> known = map.Lookup(font.Get());
  // The map's view is a reading one; the list holds the same entry for changing.
  LFontFileInfo* entry = known ? GetFontFileList()[known->index_].Get() : nullptr;
  // Resolves again when the font is unmapped or DropFace has emptied its family.
  if (!entry || !entry->HasFace()) {
    entry = FindUsableFamily(font->GetName());
    // The default font is consulted only when the font's own family is unusable.
    ConstRCPtr<LFont> fallback = entry ? ConstRCPtr<LFont>() : GetDefaultFont();
    if (fallback) entry = FindUsableFamily(fallback->GetName());
    if (!entry) entry = FindUsableFamily(SystemFontFamily());
    if (!entry) Throw<std::runtime_error>(kNoFamilySite);
    if (known) map.Remove(font.Get());
    map.Insert(font, ConstRCPtr<LFontFileInfo>(entry));
  }
  // Underline (4) and strikeout (8) are masked off, so a bold underlined font (5) uses slot 1.
  int style = font->GetStyle() & (kBold | kItalic);
  // HasFace guarantees a filled slot. Italic with only regular and bold filled tries 2, 3, then 0,
  // and copies regular into slot 2.
  for (Slot slot : kFallbacks[style]) {
    if (entry->faces_[slot].path.IsEmpty()) continue;
    entry->faces_[style] = entry->faces_[slot];
    break;
  }
  // Entry 5 in bold italic gives 5 × 4 + 3 = 23.
  return entry->index_ * kSlotCount + style;
}

StringT<WCHAR, char> LFontFileInfo::GetFilePath(int id) {
  const FontFileList& list = GetFontFileList();
  // An identifier from before a rescan may point past the new list and gets an empty path.
  if (id < 0 || id / kSlotCount >= list.GetCount()) return StringT<WCHAR, char>();
  return list[id / kSlotCount]->faces_[id % kSlotCount].path;
}

uint32_t LFontFileInfo::GetFaceIndex(int id) {
  const FontFileList& list = GetFontFileList();
  if (id < 0 || id / kSlotCount >= list.GetCount()) return 0;
  return list[id / kSlotCount]->faces_[id % kSlotCount].index;
}

void LFontFileInfo::DropFace(int id) {
  FontFileList& list = GetFontFileList();
  if (id < 0 || id / kSlotCount >= list.GetCount()) return;
  LFontFileInfo& entry = *list[id / kSlotCount];
  // Copied, because the loop below clears the very slot it came from.
  const Face dropped = entry.faces_[id % kSlotCount];
  if (dropped.path.IsEmpty()) return;
  // Also clears copies that GetFileID made into other styles' slots.
  for (Face& face : entry.faces_)
    if (face == dropped) face = Face{};
}

HRESULT ScanFontFolder(const StringT<WCHAR, char>& folder) {
  // Emptied first, so a rescan never mixes old entries with new ones.
  EmptyIndex();
  static const WCHAR* const kPatterns[] = {u"*.ttf", u"*.ttc"};
  for (const WCHAR* pattern : kPatterns) {
    StringArrayT<WCHAR, char> files;
    EnumerateFiles(folder, pattern, files);
    for (int i = 0; i < files.GetCount(); ++i) LFontFileInfo::ScanFile(files[i]);
  }
  return S_OK;
}

HRESULT ScanSystemFonts() {
  EmptyIndex();
  WCHAR folder[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_DEFAULT, folder))) return E_FAIL;
  return ScanFontFolder(folder);
}

}  // namespace VL
