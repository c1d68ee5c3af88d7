// The font file index: one entry per font family found in the system font folder, with the face of its
// regular, bold, italic and bold-italic style: a file and the face's index within it (0 but in a
// collection). The FreeType font renderer names a face by a small file identifier (entry index × 4 +
// style) that its cache manager keys on, and turns the identifier back into the file and face index when
// FreeType asks for the face.
//
// A face FreeType cannot open is dropped from its family (DropFace); a family left with no face is looked
// up as one the index does not know: the application's default family, else the system's user-interface
// family (the face the default font is made of, and the one GDI+ falls back to).
//
// The entries live in the process-wide font file list, in order of first appearance during the scan, and
// the font map remembers the entry chosen for each font object (FontRegistry.h). A scan replaces both;
// identifiers handed out before it are not valid after it.
//
// Threads: the UI thread only; the list and the map have no lock.
#pragma once

#include <winerror.h>

#include <cstdint>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LFont;

class LFontFileInfo : public virtual LRefCountedObject {
 public:
  // The face slots, also the low two bits of a file identifier: the style's bold (1) and italic (2) bits.
  enum Slot { kRegular = 0, kBold = 1, kItalic = 2, kBoldItalic = 3, kSlotCount = 4 };

  // Appends an empty entry whose index is the list's former length.
  static RCPtr<LFontFileInfo> AddEntry();
  // The file identifier of the font's face: its family's entry (or, when the index does not know the
  // family or has no face left of it, that of the application's default font, else that of the system's
  // user-interface font), and the first filled slot in the style's order of fallbacks, which is then
  // remembered in the style's own slot. Throws the runtime error when no such family has a face.
  static int GetFileID(const ConstRCPtr<LFont>& font);
  // The path an identifier stands for; empty when it is out of range.
  static StringT<WCHAR, char> GetFilePath(int id);
  // The index of the identifier's face within its file; 0 when it is out of range.
  static uint32_t GetFaceIndex(int id);
  // Forgets the identifier's face in every slot of its family that holds it (FreeType cannot open it):
  // the next GetFileID for the family takes another face, or another family when none is left.
  static void DropFace(int id);

  const StringT<WCHAR, char>& GetFamily() const { return family_; }
  const StringT<WCHAR, char>& GetPath(Slot slot) const { return faces_[slot].path; }
  uint32_t GetFaceIndex(Slot slot) const { return faces_[slot].index; }
  int GetIndex() const { return index_; }

 private:
  friend HRESULT ScanFontFolder(const StringT<WCHAR, char>& folder);

  explicit LFontFileInfo(int index) : index_(index) {}
  ~LFontFileInfo() override = default;

  // Registers every face the file names; skips a file that cannot be opened.
  static void ScanFile(const StringT<WCHAR, char>& path);
  // A face: a file, and the face's index within it.
  struct Face {
    StringT<WCHAR, char> path;
    uint32_t index = 0;

    bool operator==(const Face& other) const { return index == other.index && path == other.path; }
  };

  // Files a face of the family under its lower-cased subfamily: "bold", "italic", "bold italic", or any
  // other name as the regular face. A later face replaces an earlier one.
  static void Register(const StringT<WCHAR, char>& family, const StringT<WCHAR, char>& style, const Face& face);
  static LFontFileInfo* FindFamily(const StringT<WCHAR, char>& family);
  // The family's entry when it has a face left; null otherwise.
  static LFontFileInfo* FindUsableFamily(const StringT<WCHAR, char>& family);
  bool HasFace() const;

  StringT<WCHAR, char> family_;
  Face faces_[kSlotCount];
  int index_;
};

// Rebuilds the index from the system font folder (empties it first): 0, or E_FAIL when the folder is not
// known.
HRESULT ScanSystemFonts();
// The scan of one folder: its "*.ttf" files, then its "*.ttc" files, in the listing's order. Files that
// cannot be opened and fonts without names are skipped; a read error of the file system ends the scan
// with the file's runtime error. Returns 0.
HRESULT ScanFontFolder(const StringT<WCHAR, char>& folder);

}  // namespace VL

VL_CLASS_NAME(VL::LFontFileInfo);
