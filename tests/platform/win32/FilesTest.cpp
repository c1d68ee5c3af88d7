// Files and folders on the machine root: the C run-time's descriptor calls, kernel32's file calls, the
// folder listing and MFC's file status, through Windows paths.
#include <afx.h>
#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <sim/WindowsPath.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Win32TestSupport.h"

namespace {

using win32test::MakeFile;
using win32test::Narrow;

// Each test works in a folder of its own under C:\Files.
class FilesTest : public ::testing::Test {
 protected:
  // Every test gets a fresh folder named after the test under C:\Files. The first create's result
  // is ignored because C:\Files already exists after the first test. The second must succeed, so a
  // leftover folder with the same test name stops the test.
  void SetUp() override {
    CreateDirectoryW(u"C:\\Files", nullptr);
    folder_ = u"C:\\Files\\" + win32test::Widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
  }
  // Joins with a backslash even for an empty name. FailuresSayWhy relies on this: "folder\" with
  // nothing after it gives ERROR_INVALID_NAME.
  std::u16string At(std::u16string_view name) const { return folder_ + u"\\" + std::u16string(name); }
  // True for folders as well as files, since only the attribute query's success is checked.
  bool Exists(std::u16string_view name) const { return GetFileAttributesW(At(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

  // Set in SetUp. It has no trailing backslash, so At and the forward-slash copy in
  // DriveAndSeparatorFormsReachOneFile can append to it.
  std::u16string folder_;
};

TEST_F(FilesTest, OpenFlagsAndTheirErrors) {
  MakeFile(At(u"existing.bin"), "data");
  int fd = -1;
  // The pmode _S_IREAD makes readonly.bin read-only once it exists, yet this first open still
  // succeeds with _O_RDWR; the rows below then see a read-only file.
  ASSERT_EQ(_wsopen_s(&fd, At(u"readonly.bin").c_str(), _O_CREAT | _O_RDWR | _O_BINARY, _SH_DENYNO, _S_IREAD), 0);
  _close(fd);
  CreateDirectoryW(At(u"folder").c_str(), nullptr);

  struct Row {
    const char16_t* name;
    int flags;
    int share;
    errno_t expected;
  };
  // The rows run in order against one folder. made.bin is created by its own row and checked after
  // the loop. Every successful open is closed, so no row's descriptor or sharing affects the next.
  const Row rows[] = {
      {u"missing.bin", _O_RDONLY | _O_BINARY, _SH_DENYNO, ENOENT},
      {u"made.bin", _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYNO, 0},
      {u"existing.bin", _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYNO, 0},
      {u"existing.bin", _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, EEXIST},
      {u"existing.bin", _O_RDONLY | _O_EXCL | _O_BINARY, _SH_DENYNO, 0},  // _O_EXCL alone has no effect
      {u"readonly.bin", _O_RDONLY | _O_BINARY, _SH_DENYNO, 0},
      {u"readonly.bin", _O_RDWR | _O_BINARY, _SH_DENYNO, EACCES},
      {u"readonly.bin", _O_WRONLY | _O_TRUNC | _O_BINARY, _SH_DENYNO, EACCES},
      {u"folder", _O_RDONLY | _O_BINARY, _SH_DENYNO, EACCES},
      {u"no\\such\\folder.bin", _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYNO, ENOENT},
      {u"existing.bin", _O_WRONLY | _O_RDWR, _SH_DENYNO, EINVAL},  // two access modes
      {u"existing.bin", _O_RDONLY, 0x50, EINVAL},                  // no such share mode
      {u"bad|name.bin", _O_RDWR | _O_CREAT, _SH_DENYNO, EINVAL},
  };
  for (const Row& row : rows) {
    // Preset to a value no failure would leave behind, so the failure branch proves _wsopen_s
    // writes -1 into fd rather than leaving it untouched.
    fd = 12345;
    errno_t result = _wsopen_s(&fd, At(row.name).c_str(), row.flags, row.share, _S_IREAD | _S_IWRITE);
    EXPECT_EQ(result, row.expected) << Narrow(row.name) << " flags 0x" << std::hex << row.flags;
    if (result == 0) {
      EXPECT_GE(fd, 0);
      _close(fd);
    } else {
      EXPECT_EQ(fd, -1) << Narrow(row.name);
      // On failure errno holds the same code that _wsopen_s returns.
      EXPECT_EQ(errno, row.expected);
    }
  }
  EXPECT_TRUE(Exists(u"made.bin"));
  EXPECT_FALSE(Exists(u"missing.bin"));
  // Exactly archive plus read-only, with no other bits, for a file created with only _S_IREAD.
  EXPECT_EQ(GetFileAttributesW(At(u"readonly.bin").c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
}

TEST_F(FilesTest, ReadWriteSeekAndLength) {
  int fd;
  ASSERT_EQ(_wsopen_s(&fd, At(u"data.bin").c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _SH_DENYNO,
                      _S_IREAD | _S_IWRITE),
            0);
  ASSERT_EQ(_write(fd, "0123456789", 10), 10);
  // After writing 10 bytes the position is 10. Seeking to 4 and reading 3 gives "456". SEEK_END -2
  // lands on 8, so only "89" remains, and then the read returns 0.
  EXPECT_EQ(_lseek(fd, 4, SEEK_SET), 4);
  char buffer[16] = {};
  EXPECT_EQ(_read(fd, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  EXPECT_EQ(_lseek(fd, -2, SEEK_END), 8);
  EXPECT_EQ(_read(fd, buffer, sizeof buffer), 2);
  EXPECT_EQ(_read(fd, buffer, sizeof buffer), 0);  // at the end

  // A position before the start is refused and the position stays.
  EXPECT_EQ(_lseek(fd, -1, SEEK_SET), -1);
  EXPECT_EQ(errno, EINVAL);
  // Still 10, so the refused seek left the position where the writes put it.
  EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 10);
  // An origin other than SEEK_SET, SEEK_CUR or SEEK_END is refused.
  EXPECT_EQ(_lseek(fd, 0, 7), -1);
  // _lseek answers in 32 bits: a position beyond them is refused, _lseeki64 takes it.
  EXPECT_EQ(_lseek(fd, 0x7FFFFFFF, SEEK_SET), 0x7FFFFFFF);
  // 0x7FFFFFFF + 1 = 0x80000000 does not fit the signed 32-bit result, so -1 comes back.
  EXPECT_EQ(_lseek(fd, 1, SEEK_CUR), -1);
  // The refused seek leaves the position at 0x7FFFFFFF.
  EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 0x7FFFFFFF);
  // The 64-bit seek reaches 2147483648 and leaves the position there for the one-byte write below.
  EXPECT_EQ(_lseeki64(fd, 1, SEEK_CUR), 0x80000000LL);

  struct _stat status;
  ASSERT_EQ(_fstat(fd, &status), 0);
  // Still 10: seeking past the end does not grow the file; only the later write does.
  EXPECT_EQ(status.st_size, 10);
  EXPECT_EQ(status.st_mode & _S_IFMT, _S_IFREG);
  EXPECT_GT(status.st_mtime, 0);
  // A file of 2 GiB has no 32-bit size (the file is sparse: one byte written at its end).
  ASSERT_EQ(_write(fd, "z", 1), 1);
  // After writing at 0x80000000 the size is 0x80000001, which the 32-bit st_size of struct _stat
  // cannot hold.
  EXPECT_EQ(_fstat(fd, &status), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  EXPECT_EQ(_close(fd), 0);
  // The descriptor is gone after the first close, so a second close and any read fail with EBADF.
  EXPECT_EQ(_close(fd), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(_read(fd, buffer, 1), -1);
}

TEST_F(FilesTest, TemporaryFileIsDeletedOnClose) {
  int fd;
  ASSERT_EQ(_wsopen_s(&fd, At(u"scratch.tmp").c_str(), _O_RDWR | _O_CREAT | _O_TEMPORARY | _O_BINARY, _SH_DENYNO,
                      _S_IREAD | _S_IWRITE),
            0);
  // The file exists while the _O_TEMPORARY descriptor is open.
  EXPECT_TRUE(Exists(u"scratch.tmp"));
  // Opening it again needs delete sharing, which the C run-time's opens do not give.
  int second;
  EXPECT_EQ(_wsopen_s(&second, At(u"scratch.tmp").c_str(), _O_RDONLY, _SH_DENYNO, 0), EACCES);
  EXPECT_EQ(_close(fd), 0);
  // Closing the only descriptor removes the file.
  EXPECT_FALSE(Exists(u"scratch.tmp"));
}

TEST_F(FilesTest, ShareModesBetweenOpens) {
  MakeFile(At(u"shared.bin"), "x");
  int reader;
  // This first reader denies writing to every later opener.
  ASSERT_EQ(_wsopen_s(&reader, At(u"shared.bin").c_str(), _O_RDONLY, _SH_DENYWR, 0), 0);
  int other = -1;
  EXPECT_EQ(_wsopen_s(&other, At(u"shared.bin").c_str(), _O_RDWR, _SH_DENYNO, 0), EACCES);  // writing denied
  // A second reader that also denies writing is compatible with the first and is admitted.
  ASSERT_EQ(_wsopen_s(&other, At(u"shared.bin").c_str(), _O_RDONLY, _SH_DENYWR, 0), 0);
  _close(other);
  // A second opener that denies reading cannot join a reader.
  EXPECT_EQ(_wsopen_s(&other, At(u"shared.bin").c_str(), _O_RDONLY, _SH_DENYRD, 0), EACCES);
  // Deleting an open file is refused until it is closed.
  EXPECT_EQ(_wunlink(At(u"shared.bin").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  // The kernel32 call reports the same refusal as ERROR_SHARING_VIOLATION, where _wunlink reports
  // EACCES.
  EXPECT_FALSE(DeleteFileW(At(u"shared.bin").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  _close(reader);
  // With the last descriptor closed nothing holds the file, so the delete succeeds.
  EXPECT_EQ(_wunlink(At(u"shared.bin").c_str()), 0);
  EXPECT_FALSE(Exists(u"shared.bin"));
}

TEST_F(FilesTest, AccessAndDeleteChecks) {
  MakeFile(At(u"plain.txt"), "x");
  int fd;
  // Created with only _S_IREAD, locked.txt is read-only after the close.
  ASSERT_EQ(_wsopen_s(&fd, At(u"locked.txt").c_str(), _O_CREAT | _O_WRONLY, _SH_DENYNO, _S_IREAD), 0);
  _close(fd);
  struct Row {
    const char16_t* name;
    int mode;
    int expected;  // 0 or the errno
  };
  // Mode 0 asks only for existence, 4 for reading, 2 for writing and 6 for both. Writing to the
  // read-only file is refused. An empty name stands for the test folder.
  const Row rows[] = {
      {u"plain.txt", 0, 0},       {u"plain.txt", 6, 0},   {u"locked.txt", 4, 0}, {u"locked.txt", 2, EACCES},
      {u"missing.txt", 0, ENOENT}, {u"", 0, 0},            // the folder itself
      {u"plain.txt", 1, EINVAL},  // execute is no mode here
  };
  for (const Row& row : rows) {
    // The folder itself is used directly, since At(u"") would add a trailing backslash.
    std::u16string path = row.name[0] != 0 ? At(row.name) : folder_;
    int result = _waccess(path.c_str(), row.mode);
    // _waccess returns only 0 or -1; the errno is checked on failures only.
    EXPECT_EQ(result, row.expected == 0 ? 0 : -1) << Narrow(row.name) << " mode " << row.mode;
    if (row.expected != 0) {
      EXPECT_EQ(errno, row.expected) << Narrow(row.name);
    }
  }
  EXPECT_EQ(_wunlink(At(u"locked.txt").c_str()), -1);  // read-only
  EXPECT_EQ(errno, EACCES);
  // _wunlink refuses a folder with EACCES, the same code as for a read-only file.
  EXPECT_EQ(_wunlink(folder_.c_str()), -1);  // a folder
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_wunlink(At(u"missing.txt").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  // DeleteFileW refuses the read-only file with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(DeleteFileW(At(u"locked.txt").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, DriveAndSeparatorFormsReachOneFile) {
  MakeFile(At(u"Mixed.Case"), "same");
  // A copy of folder_ with forward slashes, a lowercase drive letter and the name in another case.
  // For example C:\Files\X\Mixed.Case becomes c:/Files/X/MIXED.CASE, and it must still open the
  // same file.
  std::u16string forward = folder_;
  for (char16_t& c : forward)
    if (c == u'\\') c = u'/';
  // The first character is the drive letter because folder_ always starts with "C:".
  forward[0] = u'c';
  int fd;
  ASSERT_EQ(_wsopen_s(&fd, (forward + u"/MIXED.CASE").c_str(), _O_RDONLY, _SH_DENYNO, 0), 0);
  char buffer[8] = {};
  // Asking for 8 bytes returns the file's 4. The buffer was zeroed, so std::string(buffer) stops
  // after "same".
  EXPECT_EQ(_read(fd, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer), "same");
  _close(fd);
}

TEST_F(FilesTest, FoldersAndAttributes) {
  EXPECT_TRUE(CreateDirectoryW(At(u"new").c_str(), nullptr));
  // A second create of the same folder fails with ERROR_ALREADY_EXISTS, and so does a create over
  // an existing file's name.
  EXPECT_FALSE(CreateDirectoryW(At(u"new").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  MakeFile(At(u"file"), "x");
  EXPECT_FALSE(CreateDirectoryW(At(u"file").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // When a parent of the new folder is missing, the error is ERROR_PATH_NOT_FOUND instead.
  EXPECT_FALSE(CreateDirectoryW(At(u"a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

  EXPECT_EQ(GetFileAttributesW(At(u"new").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(At(u"file").c_str()), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  // A missing last component gives ERROR_FILE_NOT_FOUND; a missing folder before it gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(At(u"missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(At(u"no\\missing").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

  // DeleteFileW refuses a folder with ERROR_ACCESS_DENIED, and a second delete of a removed file
  // fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(DeleteFileW(At(u"new").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DeleteFileW(At(u"file").c_str()));
  EXPECT_FALSE(DeleteFileW(At(u"file").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, MoveReplacesOnlyWhenAsked) {
  MakeFile(At(u"a.ini"), "new");
  MakeFile(At(u"b.ini"), "old");
  // Without MOVEFILE_REPLACE_EXISTING an existing target blocks the move.
  EXPECT_FALSE(MoveFileExW(At(u"a.ini").c_str(), At(u"b.ini").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  // The target is named in another case but is still b.ini; with the replace flag it takes a.ini's
  // contents.
  EXPECT_TRUE(MoveFileExW(At(u"a.ini").c_str(), At(u"B.INI").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(Exists(u"a.ini"));
  EXPECT_EQ(win32test::ReadFile(At(u"b.ini")), "new");
  // Another case of the same name renames the file, not over itself.
  EXPECT_TRUE(MoveFileExW(At(u"b.ini").c_str(), At(u"B.Ini").c_str(), 0));
  WIN32_FIND_DATAW data;
  // The lowercase search finds the renamed file and reports its stored case, "B.Ini".
  HANDLE search = FindFirstFileW(At(u"b.ini").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"B.Ini");
  FindClose(search);
  EXPECT_FALSE(MoveFileExW(At(u"missing").c_str(), At(u"c.ini").c_str(), 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, FullAndLongPaths) {
  // Relative names now resolve under the test folder.
  ASSERT_TRUE(sim::SetWorkingFolder(folder_));
  WCHAR buffer[MAX_PATH];
  LPWSTR filePart = nullptr;
  // "sub" does not exist, yet "sub\..\x.txt" still collapses to folder\x.txt. The length returned
  // leaves out the terminator, and filePart points at "x.txt" inside buffer.
  DWORD length = GetFullPathNameW(u"sub\\..\\x.txt", MAX_PATH, buffer, &filePart);
  EXPECT_EQ(std::u16string(buffer), At(u"x.txt"));
  EXPECT_EQ(length, At(u"x.txt").size());
  ASSERT_NE(filePart, nullptr);
  EXPECT_EQ(std::u16string(filePart), u"x.txt");
  // A 4-character buffer is too small, so the call returns the size needed including the
  // terminator: the path length + 1.
  EXPECT_EQ(GetFullPathNameW(u"x.txt", 4, buffer, nullptr), At(u"x.txt").size() + 1);  // the size needed

  MakeFile(At(u"x.txt"), "");
  // GetLongPathNameW needs the file to exist, hence the MakeFile above. It returns 5, the length
  // of "x.txt" without the terminator.
  EXPECT_EQ(GetLongPathNameW(u"x.txt", buffer, MAX_PATH), 5u);  // as given: there are no short names
  EXPECT_EQ(std::u16string(buffer), u"x.txt");
  // A 3-character buffer is too small, so it returns 6: 5 characters plus the terminator.
  EXPECT_EQ(GetLongPathNameW(u"x.txt", buffer, 3), 6u);
  EXPECT_EQ(GetLongPathNameW(u"y.txt", buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // Puts the working folder back at the root so later tests do not resolve relative names under
  // this test's folder.
  ASSERT_TRUE(sim::SetWorkingFolder(u"C:\\"));
}

TEST_F(FilesTest, FileStatusOfMfc) {
  MakeFile(At(u"status.bin"), "12345");
  CFileStatus status;
  ASSERT_TRUE(CFile::GetStatus(At(u"status.bin").c_str(), status));
  // The five bytes written, the archive attribute alone, the full path as given, and a write time
  // within a minute of now.
  EXPECT_EQ(status.m_size, 5u);
  EXPECT_EQ(status.m_attribute, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(std::u16string(status.m_szFullName), At(u"status.bin"));
  EXPECT_NEAR(static_cast<double>(status.m_mtime.GetTime()), static_cast<double>(time(nullptr)), 60.0);

  // The folder is accepted even with a trailing backslash, and its status carries the bit tested
  // below.
  ASSERT_TRUE(CFile::GetStatus((folder_ + u"\\").c_str(), status));
  EXPECT_EQ(status.m_attribute & 0x10, 0x10);
  EXPECT_FALSE(CFile::GetStatus(At(u"missing").c_str(), status));
  EXPECT_FALSE(CFile::GetStatus(At(u"*.bin").c_str(), status));  // a pattern is no file
}

// ---- listing a folder ----

class FindTest : public FilesTest {
 protected:
  // Six 4-byte files exercise case (A.TXT), a missing extension (noext) and a double extension
  // (x.txt.bak). The folder sub.txt shows that searches list folders too.
  void SetUp() override {
    FilesTest::SetUp();
    for (const char16_t* name : {u"b.txt", u"A.TXT", u"ab.txt", u"c.dat", u"noext", u"x.txt.bak"})
      MakeFile(At(name), "1234");
    CreateDirectoryW(At(u"sub.txt").c_str(), nullptr);  // a folder whose name matches *.txt
  }

  // Every name a search gives, in its order; the error when the search cannot start.
  std::vector<std::string> List(std::u16string_view pattern, DWORD* error = nullptr) {
    // The first entry comes from FindFirstFileW and the rest from FindNextFileW until it fails. If
    // the search cannot start, the vector is empty and the error goes to *error when a pointer is
    // given.
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(At(pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
      if (error != nullptr) *error = GetLastError();
      return names;
    }
    do names.push_back(Narrow(data.cFileName));
    while (FindNextFileW(search, &data));
    // The loop must end because the listing ran out, not because of some other failure.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    return names;
  }
};

TEST_F(FindTest, WildcardsMatchWithoutCaseInAFixedOrder) {
  using Names = std::vector<std::string>;
  struct Row {
    const char16_t* pattern;
    Names names;
  };
  // Each row gives the exact names and order the pattern must produce. "*" and "*.*" agree, and
  // only they and "*." include "." and "..". "*.txt" misses x.txt.bak because its last extension
  // is "bak", while "*.txt*" includes it.
  const Row rows[] = {
      {u"*", {".", "..", "A.TXT", "ab.txt", "b.txt", "c.dat", "noext", "sub.txt", "x.txt.bak"}},
      {u"*.*", {".", "..", "A.TXT", "ab.txt", "b.txt", "c.dat", "noext", "sub.txt", "x.txt.bak"}},
      {u"*.txt", {"A.TXT", "ab.txt", "b.txt", "sub.txt"}},  // the folder is listed too
      {u"*.TXT", {"A.TXT", "ab.txt", "b.txt", "sub.txt"}},
      {u"*.", {".", "..", "noext"}},  // names without an extension
      {u"?.txt", {"A.TXT", "b.txt"}},
      {u"a?.txt", {"A.TXT", "ab.txt"}},  // a ? before the dot may match nothing
      {u"noext.*", {"noext"}},           // ".*" also matches no extension
      {u"*.txt*", {"A.TXT", "ab.txt", "b.txt", "sub.txt", "x.txt.bak"}},
      {u"B.TXT", {"b.txt"}},  // no wildcard: the one name, in its stored case
      {u"c.d?t", {"c.dat"}},
  };
  // Comparing whole vectors checks the count and the order together.
  for (const Row& row : rows) EXPECT_EQ(List(row.pattern), row.names) << Narrow(row.pattern);
}

TEST_F(FindTest, EntriesCarryAttributesAndSize) {
  WIN32_FIND_DATAW data;
  // An exact name yields one entry carrying its attributes, its size split into low and high
  // halves, and a nonzero write time.
  HANDLE search = FindFirstFileW(At(u"c.dat").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(data.nFileSizeLow, 4u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(search));
  // A closed search handle is refused by a second FindClose with ERROR_INVALID_HANDLE, and by
  // FindNextFileW.
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindNextFileW(search, &data));

  // "sub.*" matches only the folder sub.txt, whose attributes are the directory bit alone.
  search = FindFirstFileW(At(u"sub.*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
  FindClose(search);
}

TEST_F(FindTest, FailuresSayWhy) {
  // Each List call below fails, so each one overwrites error before it is checked.
  DWORD error = 0;
  EXPECT_TRUE(List(u"zz*", &error).empty());
  EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(List(u"missing\\*", &error).empty());
  EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));
  // Searching inside a file fails as a missing path would, with ERROR_PATH_NOT_FOUND.
  EXPECT_TRUE(List(u"c.dat\\*", &error).empty());  // a file is no folder
  EXPECT_EQ(error, DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(List(u"", &error).empty());  // "folder\" ends without a pattern
  EXPECT_EQ(error, DWORD(ERROR_INVALID_NAME));
}

// Unlike a folder, where "*" yields "." and "..", the root lists no "." entry. It holds Files,
// created by FilesTest::SetUp, and Windows, once each.
TEST_F(FindTest, DriveRootHasNoDotEntries) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"C:\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  do names.push_back(Narrow(data.cFileName));
  while (FindNextFileW(search, &data));
  FindClose(search);
  EXPECT_EQ(std::count(names.begin(), names.end(), "."), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Files"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Windows"), 1);
}

// Not a fixture test, so it creates no folder under C:\Files.
TEST(ShellFoldersTest, TheFontsFolderHoldsTheInstalledFonts) {
  WCHAR path[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_DEFAULT, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\Fonts");
  // The current path with the create flag matches the default one checked above, and a font file
  // must be found inside it.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((std::u16string(path) + u"\\DejaVuSans.ttf").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);

  // A folder nobody here asks for is refused, and the answer is emptied.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0027, nullptr, SHGFP_TYPE_DEFAULT, path), E_INVALIDARG);
  // After the refusal the output string is empty.
  EXPECT_EQ(path[0], 0);
  // A null output buffer is refused with E_INVALIDARG as well.
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_DEFAULT, nullptr), E_INVALIDARG);
}

}  // namespace
