// Writes the seed corpus of the font reader's fuzz target from the test builder's files, the hostile
// collections among them:
//   build/tests/vlframework/make_font_seeds tests/vlframework/fuzz/font-seeds
#include <cstdio>
#include <fstream>
#include <string>

#include "FontFileBuilder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  using namespace vltest;
  std::vector<NameRecord> both = MacNames(u"Sans", u"Regular");
  for (const NameRecord& record : WindowsNames(u"Sans", u"Regular")) both.push_back(record);
  const Bytes pair = BuildCollection({WindowsNames(u"Zero", u"Regular"), WindowsNames(u"One", u"Bold")});
  // Face 0 past the end of the file, face 1 good.
  Bytes beyond = pair;
  PutU32(beyond, 12, static_cast<uint32_t>(beyond.size() + 64));
  // A claim of 0xFFFFFFFF faces.
  Bytes claims = pair;
  PutU32(claims, kNumFontsAt, 0xFFFFFFFF);
  // 1,021 faces naming one font whose 'name' table holds 65,535 records (its own two first).
  Bytes many = BuildFont(WindowsNames(u"Many", u"Regular"));
  many.resize(many.size() + 65535 * 12, 0);
  PutU16(many, kNameTableAt + 2, 65535);
  const Bytes repeated = BuildCollectionOf({many}, std::vector<uint32_t>(1021, 0));
  const struct {
    const char* name;
    Bytes bytes;
  } seeds[] = {
      {"plain.ttf", BuildFont(WindowsNames(u"Arial", u"Bold Italic"))},
      {"two-platforms.ttf", BuildFont(both)},
      {"no-names.ttf", BuildFontWithoutNames()},
      {"three.ttc", BuildCollection({WindowsNames(u"Ming", u"Regular"), WindowsNames(u"Ming", u"Bold"),
                                     MacNames(u"Ming", u"Italic")})},
      {"version2.ttc", BuildCollection({WindowsNames(u"A", u"Regular")}, true)},
      {"face0-beyond.ttc", beyond},
      {"claims-all.ttc", claims},
      {"one-font-1021-faces.ttc", repeated},
      {"no-maxp-face0.ttc", BuildCollectionOf({WithoutTable(BuildFont(WindowsNames(u"Zero", u"Regular")), "maxp"),
                                               BuildFont(WindowsNames(u"One", u"Bold"))})},
  };
  for (const auto& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
