// The engine and its root module over the Halvern stand-in in scripted mode: loading and connecting,
// broadcasts, the library's callbacks on its own thread, writes, write requests by notification, and
// no-load mode. Every change is observed as the pages observe it: "NID_PARAM_MODULE_STATE_CHANGE" drained
// from the default notification center.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "HalvernTestSupport.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "ObjectBase/Holder.h"
#include "RootModuleEngine.h"
#include "Utilities/VariantPair.h"

namespace {

// A library call held on another thread may be reached seconds late on a busy machine: a minute is a hang.
constexpr DWORD kHang = 60000;

using test::Center;
using test::Change;
using test::DeviceValue;
using test::StateChanges;
using VL::BoolVariant;
using VL::DoubleVariant;
using VL::Int32Variant;

// Builds the call log Initialize should leave: discovery, connection and the connection check,
// then one GetParamValue per identifier from 0 up to kDeviceParamCount - 1, in that order, each
// line ending in a newline.
std::string ExpectedStartLog() {
  std::string log = "FindDevices\nConnectDevice\nIsDeviceConnected\n";
  for (int id = 0; id < kDeviceParamCount; ++id) log += "GetParamValue " + std::to_string(id) + "\n";
  return log;
}

// Each test starts with the library installed, the registry pointing at it, loaded and scripted
// with one unit, and the subscriber registered before any engine exists, so no state change posted
// during a test is missed.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InstallHalvern(test::kHalvernPath);
    test::SetLibraryRegistryValues(test::kHalvernFolder, u"Halvern.dll");
    halvern.Load();
    ASSERT_NO_FATAL_FAILURE(test::ScriptDevice(halvern, device));
    changes->Subscribe();
  }
  // The order matters: the engine goes first and must take the root with it, then the subscriber
  // leaves and the center is flushed so no notification outlives the test, then any held library
  // call is released so no thread stays blocked before the library is unloaded.
  void TearDown() override {
    engine = nullptr;
    EXPECT_FALSE(LRootModule::GetRootModule()) << "the engine releases the root";
    changes->UnregisterAll();
    Center()->Flush();
    if (halvern.module) halvern.HoldCalls(nullptr);
    halvern.Unload();
    test::RemoveDriverKey();
  }

  // Kept out of SetUp so a test can change the library first (a second unit, a missing folder, no
  // unit, a held call) and start the engine on another thread.
  void Start() {
    engine = LRootModuleEngine::Create();
    ASSERT_EQ(engine->Initialize(0), 0);
  }
  std::vector<Change> Drain() { return changes->Drain(); }
  VL::Variant Read(int id) {
    VL::Variant value;
    EXPECT_EQ(engine->GetParamValue(id, value), 0);
    return value;
  }
  // The unit reports a change; the library's thread has called back when this returns.
  void Report(ParamID id, const VL::Variant& value) { ASSERT_EQ(halvern.Report(&device, id, &value, 1), 0); }

  // One scripted unit, shared by SetUp's scripting and every Report, so reports reach the unit the
  // engine connected.
  test::ScriptedHalvern halvern;
  DeviceRecord device = test::Record(0x10);
  VL::RCPtr<StateChanges> changes{new StateChanges};
  VL::RCPtr<LRootModuleEngine> engine;
};

// A second unit is added so the single ConnectDevice in the log shows that only the first is
// connected.
TEST_F(EngineTest, InitializeConnectsTheFirstDeviceAndReadsItsValuesWithoutNotifying) {
  DeviceRecord second = test::Record(0x80);
  ASSERT_EQ(halvern.AddDevice(&second), 0);
  Start();
  EXPECT_EQ(halvern.Log(), ExpectedStartLog());
  EXPECT_TRUE(Drain().empty());
  ASSERT_TRUE(LRootModule::GetRootModule());
  EXPECT_FALSE(LRootModule::GetRootModule()->IsNoLoad());
  for (int id = 0; id < kDeviceParamCount; ++id) EXPECT_TRUE(Read(id) == DeviceValue(id)) << "parameter " << id;
  // The values now come from the store: reading asks the library nothing.
  EXPECT_EQ(halvern.Log(), ExpectedStartLog());
}

// A broadcast of a range posts one change per identifier, lowest first; the attached state is not
// served from the store but read from the library each time, as the "GetParamValue -2" line shows.
TEST_F(EngineTest, BroadcastPostsEveryValueInIdentifierOrderAndReadsTheAttachedStateLive) {
  Start();
  ASSERT_EQ(engine->BroadcastParamValues(0, kDeviceParamCount), 0);
  std::vector<Change> posted = Drain();
  ASSERT_EQ(posted.size(), 11u);
  for (int id = 0; id < kDeviceParamCount; ++id) {
    EXPECT_EQ(posted[id].id, id);
    EXPECT_TRUE(posted[id].value == DeviceValue(id)) << "parameter " << id;
  }

  // Cleared so the log holds only what the second broadcast asks of the library.
  halvern.ClearLog();
  ASSERT_EQ(engine->BroadcastParamValues(PARAM_ATTACHED_STATE, 1), 0);
  posted = Drain();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PARAM_ATTACHED_STATE);
  EXPECT_TRUE(posted[0].value == BoolVariant(true));
  EXPECT_EQ(halvern.Log(), "GetParamValue -2\n");
}

// Each row reports one value and drains at once: a value equal to the stored one posts nothing,
// the attached state posts every time, and identifiers outside the stored range, or read only
// live, post nothing.
TEST_F(EngineTest, LibraryCallbacksNotifyChangesOnlyAndTheAttachedStateAlways) {
  Start();
  struct Row {
    const char* what;
    ParamID id;
    VL::Variant value;
    bool notified;
  };
  const Row rows[] = {
      {"a new rate", PARAM_SAMPLE_RATE, DoubleVariant(96000), true},
      {"the same rate again", PARAM_SAMPLE_RATE, DoubleVariant(96000), false},
      {"the stored buffer size", PARAM_BUFFER_SIZE, DeviceValue(PARAM_BUFFER_SIZE), false},
      {"streaming starts", PARAM_STREAMING_STATUS, BoolVariant(true), true},
      {"attached", PARAM_ATTACHED_STATE, BoolVariant(true), true},
      {"attached again: never compared", PARAM_ATTACHED_STATE, BoolVariant(true), true},
      {"one past the last parameter", kDeviceParamCount, Int32Variant(1), false},
      {"a negative identifier other than -2", -3, Int32Variant(1), false},
      {"the latencies, read live only", PARAM_LATENCIES, Int32Variant(1), false},
  };
  // Report returns after the library's thread has called back, so the drain right after sees
  // whatever that callback posted.
  for (const Row& row : rows) {
    Report(row.id, row.value);
    std::vector<Change> posted = Drain();
    ASSERT_EQ(posted.size(), row.notified ? 1u : 0u) << row.what;
    if (row.notified) {
      EXPECT_EQ(posted[0].id, row.id) << row.what;
      EXPECT_TRUE(posted[0].value == row.value) << row.what;
    }
  }
  // The callbacks also updated the store: reads return the reported values without asking the
  // library.
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE) == DoubleVariant(96000));
  EXPECT_TRUE(Read(PARAM_STREAMING_STATUS) == BoolVariant(true));
}

// A write logs the parameter's identifier as the library sees it (5 for the sample rate here) and
// posts one change only when the stored value differs.
TEST_F(EngineTest, WritesReachTheDeviceAndComeBackAsOneNotificationWhenTheyChangeSomething) {
  Start();
  halvern.ClearLog();
  EXPECT_EQ(engine->SetParamValue(PARAM_SAMPLE_RATE, DoubleVariant(96000)), 0);
  EXPECT_EQ(halvern.Log(), "SetParamValue 5\n");
  std::vector<Change> posted = Drain();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PARAM_SAMPLE_RATE);
  EXPECT_TRUE(posted[0].value == DoubleVariant(96000));

  // Accepted again, but nothing changed: no notification.
  EXPECT_EQ(engine->SetParamValue(PARAM_SAMPLE_RATE, DoubleVariant(96000)), 0);
  EXPECT_TRUE(Drain().empty());

  // Refused: the result comes back, nothing is stored or notified.
  ASSERT_EQ(halvern.RefuseWrites(&device, PARAM_BUFFER_SIZE, -1), 0);
  EXPECT_EQ(engine->SetParamValue(PARAM_BUFFER_SIZE, Int32Variant(1024)), -1);
  EXPECT_TRUE(Read(PARAM_BUFFER_SIZE) == DeviceValue(PARAM_BUFFER_SIZE));
  EXPECT_TRUE(Drain().empty());

  // No module owns it.
  EXPECT_EQ(engine->SetParamValue(kDeviceParamCount, Int32Variant(1)), E_FAIL);
}

// A change request carries an identifier and value pair; the engine treats it as SetParamValue,
// and a request with any other payload is dropped without a write.
TEST_F(EngineTest, AChangeRequestNotificationActsAsSetParamValue) {
  Start();
  halvern.ClearLog();
  auto request = VL::LVariantPair::Create(PARAM_BUFFER_SIZE, Int32Variant(256));
  ASSERT_EQ(Center()->Post(VL::LNotification::Create(VL::NID_PARAM_MODULE_CHANGE_REQ, request)), 0);
  // Another payload is ignored.
  auto holder = VL::LHolder<LONG>::Create();
  holder->Value() = 128;
  ASSERT_EQ(Center()->Post(VL::LNotification::Create(VL::NID_PARAM_MODULE_CHANGE_REQ, holder)), 0);
  EXPECT_TRUE(Drain().empty()) << "the state change is posted during the pass and arrives with the next";
  std::vector<Change> posted = Drain();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PARAM_BUFFER_SIZE);
  EXPECT_TRUE(posted[0].value == Int32Variant(256));
  EXPECT_EQ(halvern.Log(), "SetParamValue 3\n");
  EXPECT_TRUE(Read(PARAM_BUFFER_SIZE) == Int32Variant(256));
}

// The write is held inside the library while its thread reports a change: the report must get
// through while the writer is still inside, and its change is posted before the write's own.
TEST_F(EngineTest, TheLibraryCallsBackWhileAWriteIsInProgress) {
  Start();
  ASSERT_EQ(halvern.HoldCalls("SetParamValue"), 0);
  // Starts at 1 so that 0 after the join can only come from SetParamValue.
  int written = 1;
  std::thread writer([&] { written = engine->SetParamValue(PARAM_BUFFER_SIZE, Int32Variant(1024)); });
  // Returns 1 once the writer has reached the held call, so the report below happens strictly
  // during the write.
  ASSERT_EQ(halvern.WaitForHeldCall(kHang), 1);
  // The write is inside the library; its thread still gets through the root to the queue.
  Report(PARAM_STREAMING_STATUS, BoolVariant(true));
  ASSERT_EQ(halvern.HoldCalls(nullptr), 0);
  writer.join();
  EXPECT_EQ(written, 0);
  std::vector<Change> posted = Drain();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].id, PARAM_STREAMING_STATUS);
  EXPECT_EQ(posted[1].id, PARAM_BUFFER_SIZE);
  EXPECT_TRUE(posted[1].value == Int32Variant(1024));
}

// A registry path to a folder without the library: the engine runs in no-load mode, keeping and
// notifying writes locally.
TEST_F(EngineTest, WithoutTheLibraryWritesAreKeptAndNotifiedAndTheAttachedStateIsEmpty) {
  test::SetLibraryRegistryValues(u"C:\\Program Files\\Ostrand\\Missing", u"Halvern.dll");
  Start();
  ASSERT_TRUE(LRootModule::GetRootModule()->IsNoLoad());
  EXPECT_EQ(halvern.Log(), "") << "the engine's proxy loaded nothing";

  EXPECT_EQ(engine->SetParamValue(PARAM_SAMPLE_RATE, DoubleVariant(88200)), 0);
  std::vector<Change> posted = Drain();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(posted[0].value == DoubleVariant(88200));
  EXPECT_TRUE(Read(PARAM_SAMPLE_RATE) == DoubleVariant(88200));
  // Read from the store it is false, but the broadcast below posts an empty value instead.
  EXPECT_TRUE(Read(PARAM_ATTACHED_STATE) == BoolVariant(false));
  EXPECT_EQ(Read(PARAM_LATENCIES).GetType(), VL::Variant::kEmpty);

  ASSERT_EQ(engine->BroadcastParamValues(PARAM_ATTACHED_STATE, 1), 0);
  posted = Drain();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].id, PARAM_ATTACHED_STATE);
  EXPECT_EQ(posted[0].value.GetType(), VL::Variant::kEmpty) << "the panel's sign of a missing library";
}

// Here the library loads but finds no unit: the attached state broadcasts as false rather than
// empty, and writes stay in the store without any library call.
TEST_F(EngineTest, ALibraryWithoutDeviceAnswersTheAttachedStateAndWritesStayLocal) {
  ASSERT_EQ(halvern.Reset(), 0);  // no unit
  Start();
  ASSERT_TRUE(LRootModule::GetRootModule()->IsNoLoad());
  ASSERT_EQ(engine->BroadcastParamValues(PARAM_ATTACHED_STATE, 1), 0);
  std::vector<Change> posted = Drain();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(posted[0].value == BoolVariant(false));

  halvern.ClearLog();
  EXPECT_EQ(engine->SetParamValue(PARAM_CLOCK_SOURCE, Int32Variant(0)), 0);
  EXPECT_EQ(Drain().size(), 1u);
  EXPECT_EQ(halvern.Log(), "");
}

// The check call is held, the unit removed meanwhile, and the check then released, so Start sees
// it gone after connecting.
TEST_F(EngineTest, AConnectionToADeviceFoundGoneIsUndoneWithTheRoot) {
  // The unit disappears between the connection and the check: the root runs without it but was
  // connected, and must not be called back once it is gone.
  ASSERT_EQ(halvern.HoldCalls("IsDeviceConnected"), 0);
  std::thread starter([&] { Start(); });
  ASSERT_EQ(halvern.WaitForHeldCall(kHang), 1);
  ASSERT_EQ(halvern.RemoveDevice(&device), 0);
  ASSERT_EQ(halvern.HoldCalls(nullptr), 0);
  starter.join();
  ASSERT_TRUE(LRootModule::GetRootModule()->IsNoLoad());

  // Releasing the engine disconnects the unit; a later callback then reaches no root and posts
  // nothing.
  engine = nullptr;
  EXPECT_NE(halvern.Log().find("DisconnectDevice\n"), std::string::npos);
  Report(PARAM_ATTACHED_STATE, BoolVariant(false));
  EXPECT_TRUE(Drain().empty());
}

// The root alone, without the engine: its callback receives the context given at creation and runs
// on the library's own thread, not the reporting one.
TEST(RootModuleTest, ChangesArriveOnTheLibrarysThread) {
  test::InstallHalvern(test::kHalvernPath);
  test::SetLibraryRegistryValues(test::kHalvernFolder, u"Halvern.dll");
  test::ScriptedHalvern halvern;
  halvern.Load();
  DeviceRecord device = test::Record(0x20);
  test::ScriptDevice(halvern, device);

  struct Seen {
    DWORD thread = 0;
    int id = 0;
  } seen;
  // Captureless, so it converts to the plain function pointer CreateRootModule takes; the context
  // carries the record back.
  auto record = [](void* context, int id, const VL::Variant*) {
    auto* s = static_cast<Seen*>(context);
    s->thread = GetCurrentThreadId();
    s->id = id;
  };
  ASSERT_EQ(LRootModule::CreateRootModule(record, &seen, 0), S_OK);
  EXPECT_EQ(LRootModule::CreateRootModule(record, &seen, 0), E_FAIL) << "one root a process";
  VL::Variant rate = DoubleVariant(44100);
  ASSERT_EQ(halvern.Report(&device, PARAM_SAMPLE_RATE, &rate, 1), 0);
  EXPECT_EQ(seen.id, PARAM_SAMPLE_RATE);
  EXPECT_EQ(seen.thread, halvern.ThreadId());
  EXPECT_NE(seen.thread, GetCurrentThreadId());
  // No fixture here: the root, the library and the driver key are released by hand.
  LRootModule::ReleaseRootModule();
  EXPECT_FALSE(LRootModule::GetRootModule());
  halvern.Unload();
  test::RemoveDriverKey();
}

}  // namespace
