#include <sim/MachineRoot.h>
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PeerProcess.h"

namespace {

namespace fs = std::filesystem;

// Host folder behind drive C:; the host-side expectations in the tests below are built on this
// prefix.
std::string C() { return sim::DriveFolder(u'C'); }

// Makes the parent folders first, then writes one byte, so lookups that walk the disk find a real
// entry.
void Touch(const std::string& host) {
  fs::create_directories(fs::path(host).parent_path());
  std::ofstream(host) << "x";
}

// Relative rows resolve against C:\Work\Dir; the working folder is put back afterwards.
class WindowsPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist on the host first, because SetWorkingFolder refuses a missing folder
    // (see WorkingFolderMustExist).
    fs::create_directories(C() + "/Work/Dir");
    ASSERT_TRUE(sim::SetWorkingFolder(u"C:\\Work\\Dir"));
  }
  // Without this reset a later test would inherit whatever folder a test chose, for example
  // C:\work from WorkingFolderMustExist.
  void TearDown() override { ASSERT_TRUE(sim::SetWorkingFolder(u"C:\\")); }
};

TEST_F(WindowsPathTest, NormalisesAndMapsOntoTheDrives) {
  struct Row {
    std::u16string path;
    std::u16string windows;
    std::string host;  // below <root>/drives
  };
  const Row rows[] = {
      {u"C:\\Program Files\\x.dll", u"C:\\Program Files\\x.dll", "/c/Program Files/x.dll"},
      {u"d:\\Data\\f.bin", u"D:\\Data\\f.bin", "/d/Data/f.bin"},  // any letter, either case
      {u"C:/Windows/Fonts/a.ttf", u"C:\\Windows\\Fonts\\a.ttf", "/c/Windows/Fonts/a.ttf"},
      {u"C:\\a//b\\\\c\\", u"C:\\a\\b\\c", "/c/a/b/c"},  // doubled and trailing separators
      {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c", "/c/a/c"},
      // ".." stops at the drive's root and never reaches the machine root or the host.
      {u"C:\\a\\..\\..\\..\\b", u"C:\\b", "/c/b"},
      {u"C:\\..", u"C:\\", "/c"},
      {u"C:\\dir.\\name. . ", u"C:\\dir\\name", "/c/dir/name"},  // trailing dots and spaces dropped
      {u"C:\\a\\...\\b", u"C:\\a\\b", "/c/a/b"},
      // Relative to the working folder C:\Work\Dir.
      {u"sub\\f.txt", u"C:\\Work\\Dir\\sub\\f.txt", "/c/Work/Dir/sub/f.txt"},
      {u".\\f.txt", u"C:\\Work\\Dir\\f.txt", "/c/Work/Dir/f.txt"},
      {u"..\\f.txt", u"C:\\Work\\f.txt", "/c/Work/f.txt"},
      {u"..\\..\\..\\..\\f.txt", u"C:\\f.txt", "/c/f.txt"},
      {u"\\Windows", u"C:\\Windows", "/c/Windows"},       // root of the working folder's drive
      {u"C:f.txt", u"C:\\Work\\Dir\\f.txt", "/c/Work/Dir/f.txt"},  // drive-relative, same drive
      {u"C:", u"C:\\Work\\Dir", "/c/Work/Dir"},
      {u"D:f.txt", u"D:\\f.txt", "/d/f.txt"},  // another drive starts at its root
  };
  // Each row's host column is relative to this prefix: "/c/b" expects <root>/drives/c/b.
  const std::string drives = sim::MachineRoot() + "/drives";
  for (const Row& row : rows) {
    sim::MappedPath mapped;
    // ASSERT returns from the whole test at the first row that fails to map, since the checks
    // after it would read an unfilled result.
    ASSERT_TRUE(sim::MapWindowsPath(row.path, mapped)) << sim::Utf16ToUtf8(row.path);
    EXPECT_EQ(mapped.windows, row.windows) << sim::Utf16ToUtf8(row.path);
    EXPECT_EQ(mapped.host, drives + row.host) << sim::Utf16ToUtf8(row.path);
    std::u16string normal;
    // The normalising call on its own must give exactly the windows half of the mapping for every
    // row.
    ASSERT_TRUE(sim::NormalizeWindowsPath(row.path, normal));
    EXPECT_EQ(normal, row.windows);
  }
}

TEST_F(WindowsPathTest, RefusesWhatCannotNameAFile) {
  const std::u16string rows[] = {
      u"",
      u"\\\\server\\share\\f.txt",  // UNC
      u"//server/share/f.txt",
      u"\\\\.\\COM1",             // device namespace
      u"\\\\?\\C:\\f.txt",
      u"C:\\a<b", u"C:\\a>b", u"C:\\a|b", u"C:\\a?b", u"C:\\a*b", u"C:\\a\"b",
      u"C:\\a:b",                 // a stream name
      u"1:\\f.txt",               // not a drive letter, so "1:" is a name with ':'
      std::u16string(u"C:\\a\u0001b"),
      std::u16string(u"C:\\a\0b", 6),
  };
  for (const std::u16string& row : rows) {
    // Pre-filled so that the next check proves a refused path leaves the host field as it was.
    sim::MappedPath mapped{u"untouched", "untouched"};
    EXPECT_FALSE(sim::MapWindowsPath(row, mapped)) << sim::Utf16ToUtf8(row);
    EXPECT_EQ(mapped.host, "untouched");
  }
}

TEST_F(WindowsPathTest, ResolvesEachNameCaseInsensitivelyAgainstTheDisk) {
  Touch(C() + "/Cased/Folder/File.TXT");
  Touch(C() + "/Cased/Caf\xc3\xa9/y");
  // Three case variants of one name, so the tie-break (exact spelling first, else first in byte
  // order) can be checked.
  Touch(C() + "/Twin/ABC");
  Touch(C() + "/Twin/abc");
  Touch(C() + "/Twin/Abd");
  struct Row {
    std::u16string path;
    std::string host;  // below drive C:
  };
  const Row rows[] = {
      {u"c:\\CASED\\folder\\file.txt", "/Cased/Folder/File.TXT"},
      {u"C:\\cased\\CAF\u00c9\\X", "/Cased/Caf\xc3\xa9/X"},  // beyond ASCII; missing "X" keeps its case
      // Names that do not exist keep the caller's case, and so do all names below them.
      {u"C:\\cased\\NewDir\\Sub\\New.txt", "/Cased/NewDir/Sub/New.txt"},
      // Several case variants: the exact one wins, else the first in byte order ('A' < 'a').
      {u"C:\\twin\\abc", "/Twin/abc"},
      {u"C:\\twin\\aBc", "/Twin/ABC"},
      {u"C:\\twin\\ABD", "/Twin/Abd"},
  };
  for (const Row& row : rows) {
    sim::MappedPath mapped;
    ASSERT_TRUE(sim::MapWindowsPath(row.path, mapped));
    EXPECT_EQ(mapped.host, C() + row.host) << sim::Utf16ToUtf8(row.path);
  }
}

TEST_F(WindowsPathTest, NarrowPathsAreUtf8) {
  sim::MappedPath wide, narrow;
  ASSERT_TRUE(sim::MapWindowsPath(u"C:\\Caf\u00e9\\\u20ac.txt", wide));
  // Same path written as UTF-8 bytes, with forward slashes and a lower-case drive letter: both
  // mappings must come out identical.
  ASSERT_TRUE(sim::MapWindowsPath(std::string_view("c:/Caf\xc3\xa9/\xe2\x82\xac.txt"), narrow));
  EXPECT_EQ(narrow.windows, wide.windows);
  EXPECT_EQ(narrow.host, wide.host);
  EXPECT_EQ(narrow.host, C() + "/Caf\xc3\xa9/\xe2\x82\xac.txt");
}

TEST_F(WindowsPathTest, HostPathsMapBack) {
  std::u16string windows;
  ASSERT_TRUE(sim::HostToWindowsPath(C() + "/Program Files/Ostrand/x.dll", windows));
  EXPECT_EQ(windows, u"C:\\Program Files\\Ostrand\\x.dll");
  // A drive folder with a trailing slash maps back to that drive's root, with the letter
  // upper-cased.
  ASSERT_TRUE(sim::HostToWindowsPath(sim::DriveFolder(u'd') + "/", windows));
  EXPECT_EQ(windows, u"D:\\");
  ASSERT_TRUE(sim::HostToWindowsPath(C() + "/a/../b/./c", windows));
  EXPECT_EQ(windows, u"C:\\b\\c");
  windows = u"untouched";
  // The refusals below cover a path outside the machine root, one inside it but outside drives,
  // one escaping through "..", and a drive folder whose name is two letters.
  EXPECT_FALSE(sim::HostToWindowsPath("/usr/lib/x.so", windows));
  EXPECT_FALSE(sim::HostToWindowsPath(sim::MachineRoot() + "/registry/registry.txt", windows));
  EXPECT_FALSE(sim::HostToWindowsPath(C() + "/../../registry", windows));
  EXPECT_FALSE(sim::HostToWindowsPath(sim::MachineRoot() + "/drives/cc/x", windows));
  // None of the four failed calls may have written the output.
  EXPECT_EQ(windows, u"untouched");
}

TEST_F(WindowsPathTest, WorkingFolderMustExist) {
  Touch(C() + "/Work/plain.txt");
  // Missing folder, plain file and UNC share are all refused, and the check after them shows the
  // working folder did not change.
  EXPECT_FALSE(sim::SetWorkingFolder(u"C:\\Work\\Missing"));
  EXPECT_FALSE(sim::SetWorkingFolder(u"C:\\Work\\plain.txt"));
  EXPECT_FALSE(sim::SetWorkingFolder(u"\\\\server\\share"));
  EXPECT_EQ(sim::WorkingFolder(), u"C:\\Work\\Dir");
  // "." and ".." are resolved first, so this names C:\work; the stored form keeps the caller's
  // case, while the host lookup below still finds the existing "Work".
  ASSERT_TRUE(sim::SetWorkingFolder(u"c:/work/./dir/.."));
  EXPECT_EQ(sim::WorkingFolder(), u"C:\\work");
  sim::MappedPath mapped;
  ASSERT_TRUE(sim::MapWindowsPath(u"Dir", mapped));
  EXPECT_EQ(mapped.host, C() + "/Work/Dir");
}

TEST(MachineRoot, LaysOutTheKnownFolders) {
  using sim::KnownFolder;
  // Each known folder must map to itself unchanged and already exist as a host directory.
  for (KnownFolder folder :
       {KnownFolder::Windows, KnownFolder::System, KnownFolder::Fonts, KnownFolder::ProgramFiles,
        KnownFolder::ProgramFilesX86, KnownFolder::CommonAppData, KnownFolder::LocalAppData,
        KnownFolder::RoamingAppData, KnownFolder::Personal, KnownFolder::Temp}) {
    std::u16string windows(sim::KnownFolderPath(folder));
    sim::MappedPath mapped;
    ASSERT_TRUE(sim::MapWindowsPath(windows, mapped));
    EXPECT_EQ(mapped.windows, windows);
    EXPECT_TRUE(fs::is_directory(mapped.host)) << mapped.host;
  }
  // The fonts folder serves the fonts installed on the build machine.
  sim::MappedPath fonts;
  ASSERT_TRUE(sim::MapWindowsPath(sim::KnownFolderPath(KnownFolder::Fonts), fonts));
  EXPECT_TRUE(fs::exists(fonts.host + "/DejaVuSans.ttf"));
}

TEST(MachineRoot, TemporaryRootLastsAsLongAsItsProcess) {
  // A null value unsets the root variable, so the peer makes a fresh root of its own; the returned
  // string is compared as that root.
  std::string removed = simtest::PeerProcess::Run({"root"}, {{sim::kRootVariable, std::nullopt}});
  ASSERT_NE(removed, sim::MachineRoot());
  ASSERT_FALSE(removed.empty());
  EXPECT_FALSE(fs::exists(removed)) << "a fresh root is removed at exit";

  // With the keep variable set, the fresh root survives the peer's exit, so the test removes it by
  // hand afterwards.
  std::string kept = simtest::PeerProcess::Run({"root"}, {{sim::kRootVariable, std::nullopt},
                                                          {sim::kKeepRootVariable, "1"}});
  EXPECT_TRUE(fs::is_directory(kept + "/drives/c/Windows")) << "kept on request";
  fs::remove_all(kept);

  // A named root is made when missing and outlives the process.
  std::string named = sim::MachineRoot() + "/nested-root";
  // The trailing slash on the requested root is dropped in the reported one, and the nested folder
  // is created on demand.
  EXPECT_EQ(simtest::PeerProcess::Run({"root"}, {{sim::kRootVariable, named + "/"}}), named);
  EXPECT_TRUE(fs::is_directory(named + "/drives/c/Program Files"));
}

}  // namespace
