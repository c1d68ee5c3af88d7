// The machine's handle table and the reference-counted objects behind it.
#include <sim/Dispatcher.h>
#include <sim/HandleTable.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Creates a notification event that starts unsignaled and returns a handle to it. Once
// DereferenceObject drops the creation reference, the handle holds the only reference, so the
// event lives as long as the handle unless a caller takes a reference of its own.
HANDLE NewEventHandle() {
  auto* event = sim::NewObject<sim::DispatcherHeader>(&sim::EventObjectType);
  sim::InitializeEvent(event, sim::DispatcherType::NotificationEvent, false);
  HANDLE handle = sim::InsertHandle(event);
  sim::DereferenceObject(event);  // the handle keeps it
  return handle;
}

TEST(HandleTable, HandlesLookLikeThePlatformsAndFindTheirObject) {
  size_t openBefore = sim::OpenHandleCount();
  HANDLE a = NewEventHandle();
  HANDLE b = NewEventHandle();
  for (HANDLE h : {a, b}) {
    auto value = reinterpret_cast<uintptr_t>(h);
    // Handle values keep the platform's shape: a multiple of 4, not null and not the -1
    // pseudo-handle.
    EXPECT_EQ(value % 4, 0u);
    EXPECT_NE(value, 0u);
    EXPECT_NE(h, reinterpret_cast<HANDLE>(-1));
  }
  EXPECT_NE(a, b);
  EXPECT_EQ(sim::OpenHandleCount(), openBefore + 2);

  void* body = nullptr;
  // A successful lookup adds a reference to body, and each such call is balanced with
  // DereferenceObject.
  ASSERT_EQ(sim::ReferenceObjectByHandle(a, &sim::EventObjectType, &body), STATUS_SUCCESS);
  EXPECT_EQ(sim::TypeOfObject(body), &sim::EventObjectType);
  sim::SetEvent(static_cast<sim::DispatcherHeader*>(body));
  sim::DereferenceObject(body);
  // The other handle is another object.
  ASSERT_EQ(sim::ReferenceObjectByHandle(b, nullptr, &body), STATUS_SUCCESS);
  // Only a's event was signaled, so b's event still reads 0, which shows the two handles name
  // separate objects.
  EXPECT_EQ(sim::ReadState(static_cast<sim::DispatcherHeader*>(body)), 0);
  sim::DereferenceObject(body);

  EXPECT_TRUE(sim::CloseHandle(a));
  EXPECT_TRUE(sim::CloseHandle(b));
  EXPECT_EQ(sim::OpenHandleCount(), openBefore);
}

TEST(HandleTable, RefusesValuesThatAreNotOpenHandlesOfTheType) {
  HANDLE open = NewEventHandle();
  HANDLE closed = NewEventHandle();
  sim::CloseHandle(closed);
  struct Row {
    const char* what;
    HANDLE handle;
    const sim::ObjectType* type;
    NTSTATUS expected;
  } rows[] = {
      {"null", nullptr, nullptr, STATUS_INVALID_HANDLE},
      {"-1", reinterpret_cast<HANDLE>(-1), nullptr, STATUS_INVALID_HANDLE},
      {"not a multiple of 4", reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(open) + 2), nullptr,
       STATUS_INVALID_HANDLE},
      {"beyond the table", reinterpret_cast<HANDLE>(uintptr_t{1} << 40), nullptr, STATUS_INVALID_HANDLE},
      {"closed", closed, nullptr, STATUS_INVALID_HANDLE},
      {"another type", open, &sim::SemaphoreObjectType, STATUS_OBJECT_TYPE_MISMATCH},
  };
  for (const Row& row : rows) {
    // The sentinel in body shows that every refused lookup leaves the output untouched.
    void* body = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(sim::ReferenceObjectByHandle(row.handle, row.type, &body), row.expected) << row.what;
    EXPECT_EQ(body, reinterpret_cast<void*>(0x1234)) << row.what;
  }
  // A handle that has been closed can be neither closed again nor duplicated.
  EXPECT_FALSE(sim::CloseHandle(closed));
  EXPECT_EQ(sim::DuplicateHandle(closed), nullptr);
  sim::CloseHandle(open);
}

// The object lives until its last handle is closed and its last reference dropped, in any order.
TEST(HandleTable, ObjectsLiveAsLongAsAHandleOrReferenceHoldsThem) {
  size_t liveBefore = sim::LiveObjectCount();
  HANDLE original = NewEventHandle();
  HANDLE copy = sim::DuplicateHandle(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, original);
  void* fromOriginal = nullptr;
  void* fromCopy = nullptr;
  // Both lookups yield the same body and each adds a reference. Only the one taken through the
  // copy is dropped, so one reference is left after both handles close.
  sim::ReferenceObjectByHandle(original, nullptr, &fromOriginal);
  sim::ReferenceObjectByHandle(copy, nullptr, &fromCopy);
  EXPECT_EQ(fromOriginal, fromCopy);
  sim::DereferenceObject(fromCopy);

  sim::CloseHandle(original);
  sim::CloseHandle(copy);
  // The kernel's reference outlives the handles.
  EXPECT_EQ(sim::LiveObjectCount(), liveBefore + 1);
  // That remaining reference still reaches a live event, and dropping it is what brings the live
  // count back to where it started.
  sim::SetEvent(static_cast<sim::DispatcherHeader*>(fromOriginal));
  sim::DereferenceObject(fromOriginal);
  EXPECT_EQ(sim::LiveObjectCount(), liveBefore);
}

}  // namespace
