#include "FontList.h"

#include <cairo-ft.h>
#include <sim/MachineRoot.h>
#include <sim/WindowsPath.h>
#include <simutf.h>
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "Objects.h"
#include "sim/InstalledFonts.h"

namespace gdip {

struct FontFamilyEntry {
  struct Slot {
    std::string path;
    int index = -1;
    bool plainStyleName = false;
    FontFace* face = nullptr;
    bool failed = false;
  };
  std::u16string name;
  Slot slots[4];  // by the style's bold (1) and italic (2) bits
};

namespace {

// Platform face names the programs ask for, mapped to installed families of the same kind.
struct Alias {
  const char16_t* name;
  const char16_t* family;
};
constexpr Alias kAliases[] = {
    {u"Arial", u"DejaVu Sans"},
    {u"Helvetica", u"DejaVu Sans"},
    {u"Microsoft Sans Serif", u"DejaVu Sans"},
    {u"MS Sans Serif", u"DejaVu Sans"},
    {u"Tahoma", u"DejaVu Sans"},
    {u"Segoe UI", u"DejaVu Sans"},
    {u"Verdana", u"DejaVu Sans"},
    {u"Times New Roman", u"DejaVu Serif"},
    {u"Courier New", u"DejaVu Sans Mono"},
};
constexpr const char16_t* kGenericFamilies[] = {u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono"};

// Style names of a family's four main faces; other faces of the family (light, condensed) serve a slot
// only when no main face does.
constexpr const char* kPlainStyleNames[] = {"Regular", "Book",    "Normal",      "Roman",       "Bold",
                                            "Italic",  "Oblique", "Bold Italic", "Bold Oblique"};

std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return folded;
}

std::u16string FromUtf8(const char* text) {
  std::string narrow(text != nullptr ? text : "");
  std::u16string wide(sim::Utf8ToUtf16(narrow.data(), narrow.size(), nullptr, 0), u'\0');
  sim::Utf8ToUtf16(narrow.data(), narrow.size(), wide.data(), wide.size());
  return wide;
}

uint32_t U32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The faces of a file worth trying, by index: face 0 of a plain font; of a collection, each face whose
// offset no earlier face has, up to the 65536 FreeType can number. A collection that claims more faces
// than its file can hold (each takes at least its offset, a 12-byte offset table and a 16-byte table
// record) has none: FreeType refuses it whole.
std::vector<FT_Long> FacesOf(const std::string& path) {
  constexpr uint64_t kSmallestFace = 4 + 12 + 16;
  constexpr uint64_t kMaxFaces = 65536;
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<uint64_t>(std::max<std::streamoff>(0, file.tellg()));
  unsigned char header[12];
  if (!file.seekg(0) || !file.read(reinterpret_cast<char*>(header), sizeof header)) return {};
  if (std::memcmp(header, "ttcf", 4) != 0) return {0};
  uint64_t count = U32(header + 8);
  if (count > size / kSmallestFace) return {};
  std::vector<unsigned char> offsets(std::min(count, kMaxFaces) * 4);
  if (!file.read(reinterpret_cast<char*>(offsets.data()), static_cast<std::streamsize>(offsets.size()))) return {};
  std::vector<FT_Long> faces;
  std::unordered_set<uint32_t> seen;
  for (size_t i = 0; i < offsets.size() / 4; ++i)
    if (seen.insert(U32(&offsets[i * 4])).second) faces.push_back(static_cast<FT_Long>(i));
  return faces;
}

class FontList {
 public:
  static FontList& Get() {
    static FontList* list = new FontList;  // for the process: cairo may draw from its faces until its end
    return *list;
  }

  std::mutex lock;

  const FontFamilyEntry* Find(std::u16string_view name) {
    std::u16string key = Folded(name);
    for (const Alias& alias : kAliases)
      if (key == Folded(alias.name) && families_.count(key) == 0) key = Folded(alias.family);
    auto found = families_.find(key);
    return found == families_.end() ? nullptr : &found->second;
  }

  FontFace* Open(FontFamilyEntry::Slot& slot) {
    if (slot.face != nullptr || slot.failed || slot.index < 0) return slot.face;
    FT_Face ft = nullptr;
    if (FT_New_Face(library_, slot.path.c_str(), slot.index, &ft) != 0) {
      slot.failed = true;
      return nullptr;
    }
    auto* face = new FontFace;
    face->ft = ft;
    face->cairo = cairo_ft_font_face_create_for_ft_face(ft, 0);
    // The FreeType face goes with cairo's, which its scaled fonts may hold past a reread.
    if (cairo_font_face_set_user_data(face->cairo, &kFreetypeFaceKey, ft, &DoneFace) != CAIRO_STATUS_SUCCESS)
      DoneFace(ft);
    face->emHeight = static_cast<UINT16>(ft->units_per_EM != 0 ? ft->units_per_EM : 2048);
    auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    int ascent = hhea != nullptr ? hhea->Ascender : ft->ascender;
    int descent = hhea != nullptr ? -hhea->Descender : -ft->descender;
    int gap = hhea != nullptr ? hhea->Line_Gap : 0;
    if (os2 != nullptr && os2->version != 0xFFFF) {
      face->cellAscent = os2->usWinAscent;
      face->cellDescent = os2->usWinDescent;
      face->strikeoutPosition = os2->yStrikeoutPosition;
      face->strikeoutThickness = os2->yStrikeoutSize;
    } else {
      face->cellAscent = static_cast<UINT16>(std::max(0, ascent));
      face->cellDescent = static_cast<UINT16>(std::max(0, descent));
    }
    face->lineSpacing = static_cast<UINT16>(
        std::clamp(std::max(face->cellAscent + face->cellDescent, ascent + descent + gap), 0, 0xFFFF));
    face->underlinePosition = -ft->underline_position;
    face->underlineThickness = std::max<int>(1, ft->underline_thickness);
    if (face->strikeoutThickness <= 0) face->strikeoutThickness = face->underlineThickness;
    if (face->strikeoutPosition <= 0) face->strikeoutPosition = face->cellAscent / 3;
    slot.face = face;
    return face;
  }

  // Forgets every family and lets go of the faces, then reads the fonts folder again.
  void Reread() {
    for (auto& [key, family] : families_)
      for (FontFamilyEntry::Slot& slot : family.slots) {
        if (slot.face == nullptr) continue;
        cairo_font_face_destroy(slot.face->cairo);
        delete slot.face;
      }
    families_.clear();
    ReadFolder();
  }

 private:
  static void DoneFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }
  static inline const cairo_user_data_key_t kFreetypeFaceKey{};

  FontList() {
    if (FT_Init_FreeType(&library_) != 0) return;
    ReadFolder();
  }

  void ReadFolder() {
    if (library_ == nullptr) return;
    sim::MappedPath folder;
    if (!sim::MapWindowsPath(sim::KnownFolderPath(sim::KnownFolder::Fonts), folder)) return;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(folder.host, error), end; !error && it != end; it.increment(error)) {
      std::string extension = it->path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
      if (extension == ".ttf" || extension == ".ttc" || extension == ".otf") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());  // the same family table whatever order the folder lists
    for (const auto& file : files) Scan(file.string());
  }

  // A face FreeType cannot open is skipped, and so is one it opens with no glyphs (a face without a 'maxp'
  // table): it would draw nothing where another family's face draws the text. The file's other faces are
  // still read.
  void Scan(const std::string& path) {
    for (FT_Long index : FacesOf(path)) {
      FT_Face face = nullptr;
      if (FT_New_Face(library_, path.c_str(), index, &face) != 0) continue;
      if (face->family_name != nullptr && face->num_glyphs > 0) Add(face, path, static_cast<int>(index));
      FT_Done_Face(face);
    }
  }

  void Add(FT_Face face, const std::string& path, int index) {
    std::u16string name = FromUtf8(face->family_name);
    FontFamilyEntry& family = families_[Folded(name)];
    if (family.name.empty()) family.name = name;
    int style = ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 1 : 0) |
                ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 ? 2 : 0);
    bool plain = false;
    for (const char* styleName : kPlainStyleNames)
      if (face->style_name != nullptr && std::string(face->style_name) == styleName) plain = true;
    FontFamilyEntry::Slot& slot = family.slots[style];
    if (slot.index >= 0 && (slot.plainStyleName || !plain)) return;
    slot.path = path;
    slot.index = index;
    slot.plainStyleName = plain;
  }

  FT_Library library_ = nullptr;
  std::map<std::u16string, FontFamilyEntry> families_;
};

}  // namespace

const FontFamilyEntry* FindFontFamily(std::u16string_view name) {
  FontList& list = FontList::Get();
  std::lock_guard<std::mutex> hold(list.lock);
  return list.Find(name);
}

const FontFamilyEntry* GenericFontFamily(int generic) {
  if (generic < 0 || generic > 2) return nullptr;
  const FontFamilyEntry* family = FindFontFamily(kGenericFamilies[generic]);
  return family != nullptr ? family : FindFontFamily(kGenericFamilies[0]);
}

const std::u16string& FamilyName(const FontFamilyEntry& family) { return family.name; }

bool HasStyle(const FontFamilyEntry& family, int style) { return family.slots[style & 3].index >= 0; }

const FontFace* FaceFor(const FontFamilyEntry& constFamily, int style) {
  FontList& list = FontList::Get();
  std::lock_guard<std::mutex> hold(list.lock);
  auto& family = const_cast<FontFamilyEntry&>(constFamily);
  // The asked style first, then without italic, without bold, and any face at all.
  const int order[] = {style & 3, style & 1, style & 2, 0, 1, 2, 3};
  for (int slot : order)
    if (FontFace* face = list.Open(family.slots[slot])) return face;
  return nullptr;
}

}  // namespace gdip

namespace sim {

void RereadInstalledFonts() {
  gdip::FontList& list = gdip::FontList::Get();
  std::lock_guard<std::mutex> hold(list.lock);
  list.Reread();
}

}  // namespace sim
