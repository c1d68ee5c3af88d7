// The font file index: one entry per font family found in the system font folder, with the file of its
// regular, bold, italic and bold-italic face. The FreeType font renderer names a face by a small file
// identifier (entry index × 4 + style) that its cache manager keys on, and turns the identifier back into
// a path when FreeType asks for the face.
//
// The entries live in the process-wide font file list, in order of first appearance during the scan, and
// the font map remembers the entry chosen for each font object (FontRegistry.h). A scan replaces both;
// identifiers handed out before it are not valid after it.
//
// Threads: the UI thread only; the list and the map have no lock.
#pragma once

#include <winerror.h>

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
  // family, that of the application's default font), and the first filled slot in the style's order of
  // fallbacks, which is then remembered in the style's own slot. Throws the runtime error when neither
  // family is known.
  static int GetFileID(const ConstRCPtr<LFont>& font);
  // The path an identifier stands for; empty when it is out of range.
  static StringT<WCHAR, char> GetFilePath(int id);

  const StringT<WCHAR, char>& GetFamily() const { return family_; }
  const StringT<WCHAR, char>& GetPath(Slot slot) const { return paths_[slot]; }
  int GetIndex() const { return index_; }

 private:
  friend HRESULT ScanFontFolder(const StringT<WCHAR, char>& folder);

  explicit LFontFileInfo(int index) : index_(index) {}
  ~LFontFileInfo() override = default;

  // Registers every face the file names; skips a file that cannot be opened.
  static void ScanFile(const StringT<WCHAR, char>& path);
  // Files a face of the family under its lower-cased subfamily: "bold", "italic", "bold italic", or any
  // other name as the regular face. A later file replaces an earlier one.
  static void Register(const StringT<WCHAR, char>& family, const StringT<WCHAR, char>& style,
                       const StringT<WCHAR, char>& path);
  static LFontFileInfo* FindFamily(const StringT<WCHAR, char>& family);

  StringT<WCHAR, char> family_;
  StringT<WCHAR, char> paths_[kSlotCount];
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
