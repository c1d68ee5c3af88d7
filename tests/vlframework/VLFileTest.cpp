// Files of raw bytes and the folder functions, on the machine's drives through Windows paths.
#include "Utilities/Storage/VLFile.h"

#include <sim/FileSearch.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "MachineFiles.h"
#include "Utilities/Storage/FileUtils.h"
#include "Utilities/Storage/StringArrayT.h"

namespace {

using VL::VLFile;
using WideString = VL::StringT<WCHAR, char>;

constexpr int kRead = VLFile::kRead;
constexpr int kReadWrite = VLFile::kReadWrite;
constexpr int kCreate = VLFile::kCreate;
constexpr int kExclusive = VLFile::kExclusive;
constexpr int kDeleteOnClose = VLFile::kDeleteOnClose;

std::string Message(const char* detail, const char* method, int line) {
  return std::string("Runtime Error : ") + detail + " : " + method + " : Utilities\\Storage\\VLFile : Line " +
         std::to_string(line);
}

// The message of what the call throws, or "" when it throws nothing.
template <class F>
std::string Thrown(F call) {
  // Only std::runtime_error is caught; any other exception leaves this helper and fails the test.
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// Each test works in a folder of its own under C:\VLFile.
class VLFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets C:\VLFile\<test name>, such as C:\VLFile\OpenFlagsTable, so its files do not
    // meet another test's.
    folder_ = u"C:\\VLFile\\" + std::u16string(Widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    vltest::MakeFolder(folder_);
  }
  // Widens byte by byte, which holds for ASCII only; gtest test names are plain identifiers.
  static std::u16string Widen(const char* text) { return std::u16string(text, text + std::strlen(text)); }
  // name may hold subfolders, as in no\such.bin.
  std::u16string At(std::u16string_view name) const { return folder_ + u"\\" + std::u16string(name); }
  WideString Folder() const { return WideString(folder_.c_str()); }

  std::u16string folder_;
};

TEST_F(VLFileTest, OpenFlagsTable) {
  struct Row {
    const char* what;
    const char16_t* name;
    bool exists;
    int flags;
    bool opens;
  };
  // Each row names its own file, so a file one row made or created cannot change the next row.
  const Row rows[] = {
      {"missing, read only", u"a.bin", false, kRead, false},
      {"missing, read-write without create", u"b.bin", false, kReadWrite, false},
      {"missing, created", u"c.bin", false, kReadWrite | kCreate, true},
      {"existing, create", u"d.bin", true, kReadWrite | kCreate, true},
      {"existing, exclusive create", u"e.bin", true, kReadWrite | kCreate | kExclusive, false},
      {"missing, exclusive create", u"f.bin", false, kReadWrite | kCreate | kExclusive, true},
      {"existing, exclusive without create has no effect", u"g.bin", true, kRead | kExclusive, true},
      {"a folder", u"folder", false, kRead, false},
      {"missing folder on the way", u"no\\such.bin", false, kReadWrite | kCreate, false},
  };
  vltest::MakeFolder(At(u"folder"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows marked as existing get a one-byte file first; the others start with nothing at that
    // path.
    if (row.exists) vltest::MakeFile(At(row.name), "x");
    // The constructor opens the file and throws on failure. The object and its open file go away
    // when the lambda ends.
    std::string thrown = Thrown([&] { VLFile file(Folder(), WideString(row.name), row.flags); });
    // Every refused open throws the same "open" message from Open, whatever the cause.
    EXPECT_EQ(thrown, row.opens ? "" : Message("open", "VL::VLFile::Open", 212));
    if (row.opens) {
      EXPECT_TRUE(vltest::IsFile(At(row.name)));
    }
  }
}

TEST_F(VLFileTest, InvalidPathnameBeforeAnySystemCall) {
  // An empty folder and an empty name throw "invalid pathname", a message of its own, not the
  // "open" one.
  EXPECT_EQ(Thrown([] { VLFile file(WideString(), WideString(), kRead); }),
            Message("invalid pathname", "VL::VLFile::Open", 155));
}

TEST_F(VLFileTest, ReadsAndWritesAtOffsetsAndTheCurrentPosition) {
  // This passes a full path as the folder with an empty name: GetPath gives the path and GetName
  // stays empty.
  VLFile file(WideString(At(u"data.bin").c_str()), WideString(), kReadWrite | kCreate);
  EXPECT_EQ(file.GetPath(), WideString(At(u"data.bin").c_str()));
  EXPECT_TRUE(file.GetName().IsEmpty());
  // Offset -1 means the current position. Offset 6 then overwrites the 'w', so the text reads
  // "hello World" and the length stays 11.
  EXPECT_EQ(file.Write("hello world", 11, -1), 11);
  EXPECT_EQ(file.Write("W", 1, 6), 1);
  EXPECT_EQ(file.GetLength(), 11);

  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 5, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // The first read ended at 5, so 11 - 5 = 6 of the 16 bytes asked for remain.
  EXPECT_EQ(file.Read(buffer, 16, -1), 6);  // from where the last read ended
  EXPECT_EQ(std::string(buffer, 6), " World");
  EXPECT_EQ(file.Read(buffer, 4, -1), 0);  // at the end
  // 11 - 5 = 6 is the new position.
  EXPECT_EQ(file.Seek(-5, SEEK_END), 6);
  EXPECT_EQ(file.Seek(0, 7), -1);  // a bad origin: -1, no exception
  // A negative offset other than -1 goes to the seek and throws, on reads and writes alike.
  EXPECT_EQ(Thrown([&] { file.Read(buffer, 1, -5); }), Message("lseek", "VL::VLFile::Read", 255));
  EXPECT_EQ(Thrown([&] { file.Write(buffer, 1, -5); }), Message("lseek", "VL::VLFile::Write", 319));
  file.Close();
  EXPECT_EQ(vltest::ReadFile(At(u"data.bin")), "hello World");
}

TEST_F(VLFileTest, ReadOnlyFileRefusesToWrite) {
  vltest::MakeFile(At(u"ro.bin"), "keep");
  VLFile file(Folder(), WideString(u"ro.bin"), kRead);
  // A read-only open refuses the write with its own message, and the file keeps its four bytes.
  EXPECT_EQ(Thrown([&] { file.Write("xx", 2, 0); }), Message("file is read only", "VL::VLFile::Write", 302));
  char buffer[8];
  EXPECT_EQ(file.Read(buffer, 8, 0), 4);
  file.Close();
  EXPECT_EQ(vltest::ReadFile(At(u"ro.bin")), "keep");
}

TEST_F(VLFileTest, SecondOpenKeepsTheFirstAndCloseReopens) {
  vltest::MakeFile(At(u"one.bin"), "1");
  vltest::MakeFile(At(u"two.bin"), "22");
  VLFile file(Folder(), WideString(u"one.bin"), kRead);
  // Open on an already open file answers 1 and changes nothing: the name, flags and length are
  // still those of one.bin.
  EXPECT_EQ(file.Open(Folder(), WideString(u"two.bin"), kReadWrite), 1);
  EXPECT_EQ(file.GetName(), WideString(u"one.bin"));
  EXPECT_EQ(file.GetFlags(), kRead);
  EXPECT_EQ(file.GetLength(), 1);

  // Close answers 0 even when nothing is open.
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.Close(), 0);  // closed already: nothing happens
  EXPECT_FALSE(file.IsOpen());
  // A closed file has no length, so GetLength throws the fstat error.
  EXPECT_EQ(Thrown([&] { file.GetLength(); }), Message("fstat", "VL::VLFile::GetLength", 99));
  // After Close, Open works again and answers 0.
  EXPECT_EQ(file.Open(Folder(), WideString(u"two.bin"), kRead), 0);
  EXPECT_EQ(file.GetLength(), 2);
}

TEST_F(VLFileTest, DeleteOnCloseByCloseAndByDestruction) {
  {
    // With kDeleteOnClose the file is removed at an explicit Close, and also when the object is
    // destroyed without one.
    VLFile file(Folder(), WideString(u"temp1.bin"), kReadWrite | kCreate | kDeleteOnClose);
    EXPECT_TRUE(vltest::IsFile(At(u"temp1.bin")));
    file.Close();
    EXPECT_FALSE(vltest::IsFile(At(u"temp1.bin")));
  }
  {
    VLFile file(Folder(), WideString(u"temp2.bin"), kReadWrite | kCreate | kDeleteOnClose);
    file.Write("x", 1, -1);
  }
  EXPECT_FALSE(vltest::IsFile(At(u"temp2.bin")));
}

TEST_F(VLFileTest, DrivePathsInEitherCaseAndSeparator) {
  vltest::MakeFile(At(u"Mixed.bin"), "abc");
  // Lower-case drive, forward slashes and another letter case land on the same file.
  std::u16string other = u"c:/vlfile/" + folder_.substr(10) + u"/MIXED.BIN";
  VLFile file(WideString(other.c_str()), WideString(), kRead);
  EXPECT_EQ(file.GetLength(), 3);
}

// ---- folder functions ----

TEST_F(VLFileTest, EnsureDirectoryAndFileExists) {
  vltest::MakeFile(At(u"file.txt"), "x");
  // EnsureDirectory answers 1 for an existing folder, E_FAIL when the path is a file, and S_OK
  // after creating every missing level.
  EXPECT_EQ(VL::EnsureDirectory(Folder()), 1);
  EXPECT_EQ(VL::EnsureDirectory(WideString(At(u"file.txt").c_str())), E_FAIL);
  EXPECT_EQ(VL::EnsureDirectory(WideString(At(u"a\\b\\c").c_str())), S_OK);
  EXPECT_TRUE(vltest::IsFolder(At(u"a\\b\\c")));

  // FileExists is true for files only; a folder or a missing path gives false.
  EXPECT_TRUE(VL::FileExists(WideString(At(u"file.txt").c_str())));
  EXPECT_FALSE(VL::FileExists(Folder()));
  EXPECT_FALSE(VL::FileExists(WideString(At(u"missing.txt").c_str())));
}

TEST_F(VLFileTest, CreateDirectoryPathWithAndWithoutAFileName) {
  std::u16string withFile = At(u"x\\y/file.txt");
  std::u16string copy = withFile;
  // With true the last part is a file name, so only x and y become folders. Both separators are
  // accepted, and the text passed in is left unchanged.
  EXPECT_TRUE(VL::CreateDirectoryPath(withFile.c_str(), true));
  EXPECT_EQ(withFile, copy);
  EXPECT_TRUE(vltest::IsFolder(At(u"x\\y")));
  EXPECT_FALSE(vltest::IsFolder(At(u"x\\y\\file.txt")));

  // With false every part, r included, is made a folder.
  EXPECT_TRUE(VL::CreateDirectoryPath(At(u"p\\q\\r").c_str(), false));
  EXPECT_TRUE(vltest::IsFolder(At(u"p\\q\\r")));
  EXPECT_TRUE(VL::CreateDirectoryPath(u"name.txt", true));  // no folder part at all
  // A level that is a file stops the path.
  vltest::MakeFile(At(u"blocker"), "x");
  EXPECT_FALSE(VL::CreateDirectoryPath(At(u"blocker\\inner").c_str(), false));
}

TEST_F(VLFileTest, EnumerateFilesListsMatchingFilesOnly) {
  vltest::MakeFile(At(u"b.ttf"), "");
  vltest::MakeFile(At(u"A.TTF"), "");
  vltest::MakeFile(At(u"c.txt"), "");
  vltest::MakeFolder(At(u"sub.ttf"));  // matches the pattern, but is a folder
  vltest::MakeFile(At(u"sub.ttf\\inner.ttf"), "");
  VL::StringArrayT<WCHAR, char> list;
  list.Add(WideString(u"stale"));
  // Only files matching the pattern count, with letter case ignored (A.TTF matches *.ttf). The
  // folder sub.ttf and its contents are left out. The list is emptied first and then gets full
  // paths.
  EXPECT_EQ(VL::EnumerateFiles(Folder(), WideString(u"*.ttf"), list), 2);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list[0], WideString(At(u"A.TTF").c_str()));
  EXPECT_EQ(list[1], WideString(At(u"b.ttf").c_str()));

  // No match gives 0, and so does an empty folder.
  EXPECT_EQ(VL::EnumerateFiles(Folder(), WideString(u"*.none"), list), 0);
  vltest::MakeFolder(At(u"empty"));
  EXPECT_EQ(VL::EnumerateFiles(WideString(At(u"empty").c_str()), WideString(u"*"), list), 0);
  list.Add(WideString(u"stale"));
  // A file or a missing path given as the folder answers E_NOTIMPL, and the list is still emptied.
  EXPECT_EQ(VL::EnumerateFiles(WideString(At(u"c.txt").c_str()), WideString(u"*"), list), E_NOTIMPL);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(VL::EnumerateFiles(WideString(At(u"missing").c_str()), WideString(u"*"), list), E_NOTIMPL);
}

TEST_F(VLFileTest, EnumerateFilesClosesTheSearchWhenTheListingFails) {
  vltest::MakeFile(At(u"1.dat"), "");
  vltest::MakeFile(At(u"2.dat"), "");
  // Open searches are counted here to show that each call closes its own, even on failure.
  size_t searches = sim::OpenFileSearchCount();
  // The injected failure lands after one file was listed, as the count of 1 shows.
  sim::FailNextFileSearchStep(ERROR_NOT_READY);
  VL::StringArrayT<WCHAR, char> list;
  EXPECT_EQ(VL::EnumerateFiles(Folder(), WideString(u"*.dat"), list), E_FAIL);
  EXPECT_EQ(list.GetCount(), 1);  // what was listed before the failure stays
  EXPECT_EQ(sim::OpenFileSearchCount(), searches);
  // A new call lists both files again, in a list emptied first.
  EXPECT_EQ(VL::EnumerateFiles(Folder(), WideString(u"*.dat"), list), 2);
  EXPECT_EQ(sim::OpenFileSearchCount(), searches);
}

TEST(FileNames, MakeValidFileName) {
  struct Row {
    const char16_t* text;
    const char16_t* valid;
  };
  const Row rows[] = {
      {u"a/b:c", u"a_b_c"},
      {u"\\/:*?\"<>|&;,^()", u"_______________"},
      {u"Plain name-1.txt", u"Plain name-1.txt"},
      {u"", u""},
  };
  for (const Row& row : rows) EXPECT_EQ(VL::MakeValidFileName(WideString(row.text)), WideString(row.valid));
}

TEST_F(VLFileTest, GetLongPathStringKeepsExistingAndMissingPaths) {
  vltest::MakeFile(At(u"long name.txt"), "");
  // The path comes back as given, whether or not the file exists.
  EXPECT_EQ(VL::GetLongPathString(WideString(At(u"long name.txt").c_str())), WideString(At(u"long name.txt").c_str()));
  EXPECT_EQ(VL::GetLongPathString(WideString(At(u"missing.txt").c_str())), WideString(At(u"missing.txt").c_str()));
}

}  // namespace
