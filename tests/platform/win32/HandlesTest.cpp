// Files by handle, device paths routed to the layer that serves them, events, and the user-mode clocks,
// all on the machine's one handle table and clock.
#include <io.h>
#include <sim/Clock.h>
#include <sim/HandleTable.h>
#include <sim/UserIo.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Win32TestSupport.h"

namespace {

// Every test gives back the handles it took.
class HandlesTest : public ::testing::Test {
 protected:
  // The folder is made before the count is taken and its result is not checked, so a folder left
  // by an earlier test does no harm. TearDown compares the open-handle count against this value,
  // so any handle a test leaves open fails that test.
  void SetUp() override {
    CreateDirectoryW(u"C:\\Handles", nullptr);
    handlesBefore_ = sim::OpenHandleCount();
  }
  void TearDown() override { EXPECT_EQ(sim::OpenHandleCount(), handlesBefore_); }
  size_t handlesBefore_ = 0;
};

TEST_F(HandlesTest, FilesOpenReadWriteAndClose) {
  const char16_t* path = u"C:\\Handles\\data.bin";
  // CREATE_NEW makes the file and fails if it exists. Sharing only FILE_SHARE_READ lets later
  // opens read, but any later open asking for write access collides with this handle.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A create that made a new file leaves the last error at ERROR_SUCCESS, unlike the OPEN_ALWAYS
  // open below, which opens the existing file and reports ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "abcdef", 6, &done, nullptr));
  EXPECT_EQ(done, 6u);

  // CREATE_NEW on an existing path fails by itself, before sharing comes into it.
  EXPECT_EQ(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  // The writer shares reading only: a second writer is refused, by either kind of open.
  EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
  int fd;
  // The CRT open meets the same sharing check: read-write access collides with the writer's
  // FILE_SHARE_READ. It comes back as EACCES even though _SH_DENYNO shares everything on its own
  // side.
  EXPECT_EQ(_wsopen_s(&fd, path, _O_RDWR, _SH_DENYNO, 0), EACCES);

  // The reader shares writing as well, because the handle already open has write access.
  HANDLE reader = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));  // opened, not made
  char buffer[16] = {};
  // The reader's position starts at zero, so it sees all six bytes the writer put there; the
  // buffer holds 16, and done comes back as 6.
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "abcdef");
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 0u);  // the end
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));  // opened for reading only

  // Control codes are served for devices; a plain file answers every code with
  // ERROR_INVALID_FUNCTION.
  EXPECT_FALSE(DeviceIoControl(reader, 0x2F0003, nullptr, 0, nullptr, 0, &done, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
  EXPECT_FALSE(ReadFile(reader, buffer, 1, nullptr, nullptr));  // the count is required
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  OVERLAPPED overlapped{};
  // An overlapped read on a handle opened without FILE_FLAG_OVERLAPPED is refused; only the
  // failure is checked, not its error code.
  EXPECT_FALSE(ReadFile(reader, buffer, 1, &done, &overlapped));

  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(CloseHandle(reader));
  // The value was taken out of the table by the first close, so closing it again fails.
  EXPECT_FALSE(CloseHandle(reader));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(DeleteFileW(path));  // every open is gone
}

TEST_F(HandlesTest, FileFormsAndDeleteOnClose) {
  const char16_t* path = u"C:\\Handles\\temp.bin";
  HANDLE file = CreateFileW(u"\\\\?\\C:\\Handles\\temp.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
  // The close result is not checked; the file being gone afterwards is the check.
  CloseHandle(file);
  EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);

  EXPECT_EQ(CreateFileW(u"C:\\Handles\\missing.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  // 9 lies outside the disposition values CREATE_NEW through TRUNCATE_EXISTING (1 to 5).
  EXPECT_EQ(CreateFileW(u"C:\\Handles\\x.bin", GENERIC_READ, 0, nullptr, 9, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A plain file refuses FILE_FLAG_OVERLAPPED, while the device open in the next test accepts it;
  // the error code is left unchecked here.
  EXPECT_EQ(CreateFileW(u"C:\\Handles\\x.bin", GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"C:\\Handles", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));  // a folder
}

// A stand-in for the layer that serves devices: it opens any path, and its one control answers the input
// reversed.
struct TestDevice {
  // Tags every TestDevice body. The test passes it to ReferenceObjectByHandle to check that a
  // handle holds a TestDevice, and RegisterUserIo keys the control routine by it.
  static inline const sim::ObjectType kType{"TestDevice", false};
  // Counts bodies whose destroy callback ran; the test resets it before opening and expects 1
  // after CloseHandle.
  static inline int destroyed = 0;
  // The path exactly as the opener received it, prefix and all.
  std::u16string path;
  DWORD access = 0;

  // The layer calls this for a device-path CreateFileW, passing the context given to
  // SetDeviceOpener, which here is the test's open counter. It refuses share mode 0, builds the
  // body in the object's storage and inserts a handle. It then drops its own reference, so the
  // handle keeps the object alive and CloseHandle destroys it.
  static DWORD Open(void* context, const sim::DeviceOpenRequest& request, HANDLE* handle) {
    // A returned error makes CreateFileW fail with it as the last error, as the exclusive open in
    // the test shows.
    if (request.share == 0) return ERROR_SHARING_VIOLATION;  // the layer's own rule
    auto* device = static_cast<TestDevice*>(
        sim::CreateObject(&kType, sizeof(TestDevice), [](void* body) {
          static_cast<TestDevice*>(body)->~TestDevice();
          ++destroyed;
        }));
    // The body is built in place with placement new; the destroy callback above makes the matching
    // explicit destructor call.
    new (device) TestDevice{std::u16string(request.path), request.access};
    *handle = sim::InsertHandle(device);
    sim::DereferenceObject(device);
    // Only successful opens count; the refused exclusive open returns before this line.
    ++*static_cast<int*>(context);
    return ERROR_SUCCESS;
  }
  // DeviceIoControl on a TestDevice handle lands here with the object's body. For "abc" with 8
  // bytes of output, it writes "cba" and sets returned to 3. With 2 bytes of output it writes
  // nothing and answers ERROR_INSUFFICIENT_BUFFER.
  static DWORD Control(void* body, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                       DWORD* returned) {
    if (code != 0x2F0003) return ERROR_INVALID_FUNCTION;
    if (outputSize < inputSize) return ERROR_INSUFFICIENT_BUFFER;
    std::reverse_copy(static_cast<char*>(input), static_cast<char*>(input) + inputSize, static_cast<char*>(output));
    *returned = inputSize;
    return ERROR_SUCCESS;
  }
};

TEST_F(HandlesTest, DevicePathsReachTheLayerThatServesThem) {
  const char16_t* path = u"\\\\?\\usb#vid_1234&pid_0001#5&1#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\control";
  EXPECT_EQ(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));  // nobody serves devices yet

  int opens = 0;
  // The context points at this test's local counter, so the opener is cleared again at the end,
  // before opens goes out of scope.
  sim::SetDeviceOpener(&TestDevice::Open, &opens);
  // Only the control routine is supplied; ReadFile on the device below fails with
  // ERROR_INVALID_FUNCTION.
  sim::RegisterUserIo(TestDevice::kType, sim::UserIoOperations{nullptr, nullptr, &TestDevice::Control});
  TestDevice::destroyed = 0;
  HANDLE device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(opens, 1);
  void* body = nullptr;
  // This takes a counted reference and checks that the object is of kType. It must be dropped
  // again, or the body would outlive CloseHandle and destroyed would stay 0.
  ASSERT_EQ(sim::ReferenceObjectByHandle(device, &TestDevice::kType, &body), STATUS_SUCCESS);
  EXPECT_EQ(static_cast<TestDevice*>(body)->path, path);  // the path as given
  sim::DereferenceObject(body);

  char out[8] = {};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(device, 0x2F0003, const_cast<char*>("abc"), 3, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(std::string(out, returned), "cba");
  EXPECT_FALSE(DeviceIoControl(device, 0x2F0003, const_cast<char*>("abc"), 3, out, 2, &returned, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  DWORD done;
  EXPECT_FALSE(ReadFile(device, out, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));

  // Open refuses share mode 0 itself, so opens stays at 1.
  EXPECT_EQ(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));  // the layer's answer passes through

  EXPECT_TRUE(CloseHandle(device));
  // Only this close destroys the body; the DereferenceObject above dropped just the test's extra
  // reference.
  EXPECT_EQ(TestDevice::destroyed, 1);
  sim::SetDeviceOpener(nullptr, nullptr);
}

TEST_F(HandlesTest, EventsAndWaitsWithoutTime) {
  // The automatic event starts clear and is reset by each satisfied wait; the manual one starts
  // set and stays set until ResetEvent.
  HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(automatic, nullptr);
  ASSERT_NE(manual, nullptr);
  // Every wait here either has a zero timeout or finds its object already set, so none depends on
  // the clock.
  EXPECT_EQ(WaitForSingleObject(automatic, 0), DWORD(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(automatic));
  EXPECT_EQ(WaitForSingleObject(automatic, 0), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(automatic, 0), DWORD(WAIT_TIMEOUT));  // the wait consumed it
  EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(manual, INFINITE), DWORD(WAIT_OBJECT_0));  // stays set

  HANDLE both[] = {automatic, manual};
  // With wait-any, only manual, at index 1, is set, so the answer is WAIT_OBJECT_0 + 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), DWORD(WAIT_OBJECT_0 + 1));
  // Wait-all needs both set at once, and automatic is clear.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), DWORD(WAIT_TIMEOUT));
  SetEvent(automatic);
  // Both are set now, so the wait-all succeeds and consumes automatic.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), DWORD(WAIT_OBJECT_0));
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), DWORD(WAIT_TIMEOUT));

  // Only waitable, open handles.
  HANDLE file = CreateFileW(u"C:\\Handles\\wait.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  HANDLE mixed[] = {manual, file};
  // A file handle is not waitable, so the whole wait fails instead of timing out.
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(file));
  CloseHandle(file);
  // A count of zero is refused even though the array holds entries.
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // Giving a name makes creation fail, so events here are reached only by handle.
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"Named"), nullptr);

  CloseHandle(automatic);
  CloseHandle(manual);
  // Once closed, the handle value is no longer waitable.
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE)));  // no effect
}

TEST_F(HandlesTest, ClocksFollowTheMachineClock) {
  // While the scope lives, the machine clock moves only by AdvanceClock, so every difference below
  // is exact.
  sim::ManualClockScope manual;
  LARGE_INTEGER frequency, before, after;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  // The frequency is 10 MHz: one counter unit per machine tick, as the 15'000'003 difference below
  // shows.
  EXPECT_EQ(frequency.QuadPart, 10'000'000);
  QueryPerformanceCounter(&before);
  ULONGLONG ticks = GetTickCount64();
  DWORD tick = GetTickCount();
  // This adds 1500 ms plus 3 ticks. The performance counter shows all 15'000'003 ticks, while both
  // millisecond counters drop the 3 extra ticks and show 1500.
  sim::AdvanceClock(1500 * sim::kTicksPerMillisecond + 3);
  QueryPerformanceCounter(&after);
  EXPECT_EQ(after.QuadPart - before.QuadPart, 15'000'003);
  EXPECT_EQ(GetTickCount64() - ticks, 1500u);
  // Both values are DWORD, so unsigned subtraction gives the right difference even across a wrap.
  EXPECT_EQ(GetTickCount() - tick, 1500u);
}

}  // namespace
