// A TrueType face copied under another family name. The machine offers a face that programs ask for by
// name (the skins' "Arial") this way, made from a free face of the same metrics that the build machine
// has: programs that index the fonts folder by the names inside the files then find it, as they would on a
// machine that carries the face.
//
// The copy keeps every table but 'name', which is rebuilt: family (1), subfamily (2), full name (4) and
// PostScript name (6) in Windows (US English) records and, where the text is ASCII, Macintosh (Roman)
// ones. The typographic and WWS family and subfamily names (16, 17, 21, 22) are left out, so that no
// reader prefers the source's family; every other record (copyright, licence, version) is kept.
//
// Threads: any; the target is written under a temporary name and renamed into place, so processes that
// share a machine root never see half a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The source file's bytes with the 'name' table rebuilt (appended after the other tables, the directory
// entry and the head table's checksum adjustment updated). Empty when the bytes are not a single TrueType
// face whose table directory, 'head' and 'name' tables lie wholly inside them.
std::vector<uint8_t> RenameFace(const std::vector<uint8_t>& source, std::u16string_view family,
                                std::u16string_view subfamily);

// RenameFace from one host file into another. False, with nothing written, when the source cannot be
// read, is not such a face, or the target cannot be written.
bool WriteRenamedFace(const std::string& sourcePath, const std::string& targetPath, std::u16string_view family,
                      std::u16string_view subfamily);

}  // namespace sim
