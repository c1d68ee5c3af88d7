#include <sim/MachineRoot.h>

#include <sim/RenamedFace.h>
#include <sim/Unicode.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace sim {
namespace {

namespace fs = std::filesystem;

struct KnownFolderRow {
  KnownFolder id;
  std::u16string_view path;
};

constexpr KnownFolderRow kKnownFolders[] = {
    {KnownFolder::Windows, u"C:\\Windows"},
    {KnownFolder::System, u"C:\\Windows\\System32"},
    {KnownFolder::Fonts, u"C:\\Windows\\Fonts"},
    {KnownFolder::ProgramFiles, u"C:\\Program Files"},
    {KnownFolder::ProgramFilesX86, u"C:\\Program Files (x86)"},
    {KnownFolder::CommonAppData, u"C:\\ProgramData"},
    {KnownFolder::LocalAppData, u"C:\\Users\\User\\AppData\\Local"},
    {KnownFolder::RoamingAppData, u"C:\\Users\\User\\AppData\\Roaming"},
    {KnownFolder::Personal, u"C:\\Users\\User\\Documents"},
    {KnownFolder::Temp, u"C:\\Users\\User\\AppData\\Local\\Temp"},
};

// Where the build machine keeps the fonts the fonts folder serves.
constexpr const char* kFontSource = "/usr/share/fonts/truetype/dejavu";

// Faces the programs ask for by name that the build machine has only under other names. Each style is
// written into the fonts folder under the asked name, from the first source present: a face of the same
// metrics first (package fonts-liberation2, or the older fonts-liberation), so texts keep the widths the
// skins were laid out for; a DejaVu face, which is wider, when neither is installed.
constexpr const char* kSameMetricsFolders[] = {"/usr/share/fonts/truetype/liberation2",
                                               "/usr/share/fonts/truetype/liberation"};
struct OfferedStyle {
  std::u16string_view family;
  std::u16string_view subfamily;
  const char* file;          // in the fonts folder
  const char* sameMetrics;   // in one of kSameMetricsFolders
  const char* fallback;      // in kFontSource
};
constexpr OfferedStyle kOfferedFaces[] = {
    {u"Arial", u"Regular", "Arial.ttf", "LiberationSans-Regular.ttf", "DejaVuSans.ttf"},
    {u"Arial", u"Bold", "Arial Bold.ttf", "LiberationSans-Bold.ttf", "DejaVuSans-Bold.ttf"},
    {u"Arial", u"Italic", "Arial Italic.ttf", "LiberationSans-Italic.ttf", "DejaVuSans-Oblique.ttf"},
    {u"Arial", u"Bold Italic", "Arial Bold Italic.ttf", "LiberationSans-BoldItalic.ttf", "DejaVuSans-BoldOblique.ttf"},
};

[[noreturn]] void Fatal(const std::string& what, const std::error_code& error) {
  std::fprintf(stderr, "machine root: %s: %s\n", what.c_str(), error.message().c_str());
  std::abort();
}

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != 0 && std::strcmp(value, "0") != 0;
}

// A fresh root belongs to the process that made it: a forked child that exits must not remove it.
struct TemporaryRoot {
  std::string path;
  pid_t owner = 0;
  bool keep = false;
};
TemporaryRoot g_temporary;

void RemoveTemporaryRoot() {
  if (g_temporary.owner != getpid()) return;
  if (g_temporary.keep) {
    std::fprintf(stderr, "machine root kept at %s\n", g_temporary.path.c_str());
    return;
  }
  std::error_code ignored;
  fs::remove_all(g_temporary.path, ignored);
}

std::string MakeTemporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/simroot-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    Fatal("cannot make " + pattern, std::error_code(errno, std::generic_category()));
  g_temporary.path = pattern;
  g_temporary.owner = getpid();
  g_temporary.keep = IsSet(kKeepRootVariable);
  std::atexit(RemoveTemporaryRoot);
  return pattern;
}

void LinkFonts(const fs::path& fontsFolder) {
  std::error_code error;
  for (fs::directory_iterator it(kFontSource, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() != ".ttf") continue;
    fs::path link = fontsFolder / it->path().filename();
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(link, ignored))) fs::create_symlink(it->path(), link, ignored);
  }
  for (const OfferedStyle& style : kOfferedFaces) {
    std::string target = (fontsFolder / style.file).string();
    std::error_code ignored;
    if (fs::exists(target, ignored)) continue;
    std::vector<fs::path> sources;
    for (const char* folder : kSameMetricsFolders) sources.push_back(fs::path(folder) / style.sameMetrics);
    sources.push_back(fs::path(kFontSource) / style.fallback);
    for (const fs::path& source : sources)
      if (fs::exists(source, ignored) && WriteRenamedFace(source, target, style.family, style.subfamily)) break;
  }
}

std::string DrivePath(const std::string& root, char16_t letter) {
  char lower = static_cast<char>(letter >= u'A' && letter <= u'Z' ? letter + 0x20 : letter);
  return root + "/drives/" + lower;
}

// Runs inside the first MachineRoot() call, so it works from the root it is given.
void LayOut(const std::string& root) {
  std::error_code error;
  for (const KnownFolderRow& row : kKnownFolders) {
    // Known folders are plain ASCII under C:, so they map without any case lookup.
    std::string host = DrivePath(root, u'C') + "/" + Utf16ToUtf8(row.path.substr(3));
    for (char& c : host)
      if (c == '\\') c = '/';
    fs::create_directories(host, error);
    if (error) Fatal("cannot make " + host, error);
  }
  LinkFonts(DrivePath(root, u'C') + "/Windows/Fonts");
}

std::string MakeRoot() {
  const char* named = std::getenv(kRootVariable);
  std::string root;
  if (named != nullptr && named[0] != 0) {
    std::error_code error;
    root = fs::absolute(named, error).lexically_normal().string();
    if (error) Fatal(std::string("cannot use ") + named, error);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
  } else {
    root = MakeTemporaryRoot();
  }
  LayOut(root);
  return root;
}

}  // namespace

const std::string& MachineRoot() {
  static const std::string root = MakeRoot();
  return root;
}

std::string DriveFolder(char16_t letter) { return DrivePath(MachineRoot(), letter); }

std::string RegistryFolder() { return MachineRoot() + "/registry"; }

std::u16string_view KnownFolderPath(KnownFolder folder) {
  for (const KnownFolderRow& row : kKnownFolders)
    if (row.id == folder) return row.path;
  return {};
}

}  // namespace sim
