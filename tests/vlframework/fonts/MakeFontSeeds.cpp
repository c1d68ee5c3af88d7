// Writes the seed corpus of the font reader's fuzz target from the test builder's files:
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
  };
  for (const auto& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
