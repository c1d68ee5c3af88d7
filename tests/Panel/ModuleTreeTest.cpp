// The parameter module tree's placement rules and leaf access: every misplacement and every identifier
// outside a module's block is a programming error with the system's own message.
#include <gtest/gtest.h>

#include <functional>

#include "Device.h"
#include "HalvernTestSupport.h"
#include "RootModule.h"

namespace {

// A root that keeps nothing, so modules can be placed below it one by one.
class BareRoot : public IRootModule {
 public:
  // Tests the parameter module tree: each module accepts only its fixed offset from the root's
  // first identifier, leaf modules reject identifiers outside their block with a std::logic_error
  // carrying a fixed message, and the root routes each identifier to the leaf that owns it.
  // BareRoot is a root with no device, so modules can be placed under it one at a time. MessageOf
  // turns a thrown logic_error into its text, and the four factory functions let one table cover
  // all four module types. The fixture starts the root's block at identifier 20.
  int NotifyParamValueChange(int, const VL::Variant&) override { return 0; }
  // With no device, a write inside a leaf's block climbs to this root and fails with -1, which the
  // leaf test expects.
  VL::RCPtr<IDevice> GetDevice() override { return nullptr; }
};

}  // namespace

VL_CLASS_NAME(BareRoot);

namespace {

// Returns the text of a std::logic_error thrown by call, or "no exception" when it returns
// normally; other exception types are not caught here.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::logic_error& error) {
    return error.what();
  }
  return "no exception";
}

using ModuleFactory = VL::RCPtr<LParameterizedModule> (*)();
// Plain functions so each converts to a ModuleFactory pointer in the table below.
VL::RCPtr<LParameterizedModule> NewVersions() { return LVersions::Create(); }
VL::RCPtr<LParameterizedModule> NewProperties() { return LDriverStandardProperties::Create(); }
VL::RCPtr<LParameterizedModule> NewStatus() { return LAudioStatus::Create(); }
VL::RCPtr<LParameterizedModule> NewDevice() { return LDevice::Create(); }

class ModuleTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { root->SetFirstParamID(nullptr, 20, 0); }
  VL::RCPtr<BareRoot> root{new BareRoot};
};

TEST_F(ModuleTreeTest, EachModuleAcceptsOnlyItsOwnPlace) {
  struct Row {
    ModuleFactory make;
    int offset;  // from the root's first identifier
    const char* message;
  };
  // Each row is the one offset a module accepts; e.g. LDriverStandardProperties must sit at 22,
  // and 21 and 23 both throw its message.
  const Row rows[] = {
      {NewVersions, 0, "Logic Error : Invalid FirstParamID : LVersions::SetFirstParamID : Engine\\Versions : Line 32"},
      {NewProperties, 2,
       "Logic Error : Invalid FirstParamID : LDriverStandardProperties::SetFirstParamID : "
       "Engine\\DriverStandardProperties : Line 32"},
      {NewStatus, 9,
       "Logic Error : Invalid FirstParamID : LAudioStatus::SetFirstParamID : Engine\\AudioStatus : Line 32"},
      {NewDevice, 0, "Logic Error : Invalid FirstParamID : LDevice::SetFirstParamID : Engine\\Device : Line 32"},
  };
  for (const Row& row : rows) {
    VL::RCPtr<LParameterizedModule> module = row.make();
    // The correct place must not throw; row.message is shown only to say which row failed.
    EXPECT_EQ(MessageOf([&] { module->SetFirstParamID(root.Get(), 20 + row.offset, 0); }), "no exception")
        << row.message;
    // One below and one above the correct offset, e.g. 19 and 21 for LVersions.
    for (int wrong : {row.offset - 1, row.offset + 1}) {
      EXPECT_EQ(MessageOf([&] { module->SetFirstParamID(root.Get(), 20 + wrong, 0); }), row.message);
    }
  }
}

TEST_F(ModuleTreeTest, LeavesServeOnlyTheirOwnIdentifiers) {
  VL::RCPtr<LDevice> device = LDevice::Create();
  // Placing the device at 20 lays out its leaves as the rows give them: versions 20–21, properties
  // 22–28, status 29–30.
  device->SetFirstParamID(root.Get(), 20, 0);
  struct Row {
    LParameterizedModule* module;
    int first, last;  // the block, relative to the root
    const char* set;
    const char* get;
  };
  const Row rows[] = {
      {device->GetVersions().Get(), 0, 1, "Logic Error : LVersions::SetParamValueLocal : Engine\\Versions : Line 55",
       "Logic Error : LVersions::GetParamValueLocal : Engine\\Versions : Line 88"},
      {device->GetDriverStandardProperties().Get(), 2, 8,
       "Logic Error : LDriverStandardProperties::SetParamValueLocal : Engine\\DriverStandardProperties : Line 80",
       "Logic Error : LDriverStandardProperties::GetParamValueLocal : Engine\\DriverStandardProperties : Line 138"},
      {device->GetAudioStatus().Get(), 9, 10,
       "Logic Error : LAudioStatus::SetParamValueLocal : Engine\\AudioStatus : Line 55",
       "Logic Error : LAudioStatus::GetParamValueLocal : Engine\\AudioStatus : Line 88"},
  };
  for (const Row& row : rows) {
    // Just outside the block, e.g. 21 and 29 for the properties leaf; both set and get must throw.
    for (int outside : {row.first - 1, row.last + 1}) {
      EXPECT_EQ(MessageOf([&] { row.module->SetParamValueLocal(20 + outside, VL::Variant()); }), row.set);
      EXPECT_EQ(MessageOf([&] { row.module->GetParamValueLocal(20 + outside); }), row.get);
    }
    for (int inside : {row.first, row.last}) {
      // Inside the block the request climbs to the bare root, which has no device to write to.
      EXPECT_EQ(row.module->SetParamValueLocal(20 + inside, VL::Variant()), -1);
      // Inside its own block a leaf finds itself, checked at both ends of the block.
      EXPECT_EQ(row.module->FindModule(20 + inside).Get(), row.module);
    }
  }
  // The device module serves no identifier itself, not even 20, which its versions leaf owns.
  EXPECT_EQ(MessageOf([&] { device->SetParamValueLocal(20, VL::Variant()); }),
            "Logic Error : LDevice::SetParamValueLocal : Engine\\Device : Line 40");
  EXPECT_EQ(MessageOf([&] { device->GetParamValueLocal(20); }),
            "Logic Error : LDevice::GetParamValueLocal : Engine\\Device : Line 46");
  // 19 and 31 lie just outside the device's span of 20–30, and FindModule answers null rather than
  // throwing.
  EXPECT_FALSE(device->FindModule(19));
  EXPECT_FALSE(device->FindModule(31));
}

TEST(RootModuleTreeTest, TheRootRoutesItsBlockAndServesNothingItself) {
  test::RemoveDriverKey();
  // Without the driver key there is no library to load, yet creation still succeeds in no-load
  // mode.
  ASSERT_EQ(LRootModule::CreateRootModule(nullptr, nullptr, 0), S_OK);  // no library: no-load mode
  VL::RCPtr<LRootModule> root = LRootModule::GetRootModule();
  EXPECT_EQ(MessageOf([&] { root->SetParamValueLocal(0, VL::Variant()); }),
            "Logic Error : LRootModule::SetParamValueLocal : Engine\\RootModule : Line 25");
  EXPECT_EQ(MessageOf([&] { root->GetParamValueLocal(0); }),
            "Logic Error : LRootModule::GetParamValueLocal : Engine\\RootModule : Line 31");
  VL::RCPtr<IDevice> device = root->GetDevice();
  // Here the root's block starts at 0: identifiers 0–10 go to the three leaves, and -1 and 11, one
  // past either end, belong to none.
  const std::pair<int, LParameterizedModule*> routes[] = {
      {0, device->GetVersions().Get()},
      {1, device->GetVersions().Get()},
      {2, device->GetDriverStandardProperties().Get()},
      {8, device->GetDriverStandardProperties().Get()},
      {9, device->GetAudioStatus().Get()},
      {10, device->GetAudioStatus().Get()},
      {-1, nullptr},
      {11, nullptr},
  };
  for (const auto& [id, owner] : routes) EXPECT_EQ(root->GetModule(id), owner) << id;
  // 11 has no owning module, so the store fails and nothing can be read back for it.
  EXPECT_EQ(root->StoreParamValue(11, VL::Int32Variant(1)), -1);
  EXPECT_EQ(root->GetStoredParamValue(11).GetType(), VL::Variant::kEmpty);
  // This test's reference is dropped before the shared root is released.
  root = nullptr;
  LRootModule::ReleaseRootModule();
}

}  // namespace
