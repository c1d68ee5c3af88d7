// The main control and the device view on the engine over the scripted Halvern: what the window shows of
// the unit (connected, streaming, version), the missing library's error box and exit request, and the
// parameter identifiers the mirror routes and refuses.
#include <gtest/gtest.h>

#include "Common/AppText.h"
#include "Controls/ComboBox.h"
#include "DeviceView.h"
#include "MainControl.h"
#include "Notification/NotificationNames.h"
#include "PanelFixture.h"
#include "Utilities/VariantPair.h"

namespace {

using test::Narrow;
using VL::BoolVariant;
using VL::Int32Variant;

// Fixture over test::PanelTest that adds a way to hand the main control a value directly, typed
// access to it, and a log that counts exit requests for the tests that listen.
class MainControlTest : public test::PanelTest {
 protected:
  // Hands the main control one device value as the engine's notification would.
  void Deliver(int id, const VL::Variant& value) {
    test::Center()->Post(VL::LNotification::Create(VL::NID_PARAM_MODULE_STATE_CHANGE,
                                                   VL::LVariantPair::Create(static_cast<unsigned>(id), value)));
    // Pumping dispatches the posted notification, so the labels are updated before the caller
    // checks them.
    Pump();
  }
  // Re-wraps the fixture's `main` as an RCPtr<LMainControl> so tests can call the main control's
  // own methods, such as GetIdBeingApplied.
  VL::RCPtr<VL::LMainControl> Main() const { return VL::RCPtr<VL::LMainControl>(VL::ConstRCPtr<VL::LMainControl>(main)); }
  void TearDown() override {
    // The log is unregistered before the base TearDown, so later posts on the center no longer
    // reach this fixture's log.
    test::Center()->UnregisterClientFromAll(exits.Get());
    test::PanelTest::TearDown();
  }

  // Tests that call Listen on it count NID_APP_EXIT_REQ here; the others leave it unused.
  VL::RCPtr<test::NotificationLog> exits = test::NotificationLog::Create();
};

TEST_F(MainControlTest, AConnectedUnitShowsConnectedNotStreamingAndTheInstalledVersion) {
  Start();
  EXPECT_EQ(Text("viewDevice/labelAttachedState"), "Hardware Connected");
  EXPECT_EQ(Text("viewDevice/labelStreamingStatus"), "Not Streaming");
  EXPECT_EQ(Text("viewDevice/labelVersionNumber"), "5.10.6029");
  EXPECT_EQ(Text("viewDevice/labelProductName"), "Tarvix");
  EXPECT_EQ(Text("viewDevice/labelVersion"), "Version");
  EXPECT_TRUE(app->messageBoxes.empty());
  // With nothing being written at rest, the main control reports -1 as the identifier being
  // applied.
  EXPECT_EQ(Main()->GetIdBeingApplied(), -1);
  EXPECT_EQ(main->GetFrame().width, 324);
  EXPECT_EQ(main->GetFrame().height, 200);

  // Streaming starts and stops on the unit: the library's thread reports it.
  Report(PARAM_STREAMING_STATUS, BoolVariant(true));
  // A Report only queues the change; the label follows once Pump dispatches it.
  Pump();
  EXPECT_EQ(Text("viewDevice/labelStreamingStatus"), "Streaming");
  Report(PARAM_STREAMING_STATUS, BoolVariant(false));
  Pump();
  EXPECT_EQ(Text("viewDevice/labelStreamingStatus"), "Not Streaming");

  // The unit goes away and comes back.
  ASSERT_EQ(halvern.RemoveDevice(&device), 0);
  // The unit is removed from the library first, so the reported false matches what the library
  // holds; a false value, unlike an empty one, raises no error box.
  Report(PARAM_ATTACHED_STATE, BoolVariant(false));
  Pump();
  EXPECT_EQ(Text("viewDevice/labelAttachedState"), "Hardware Not Connected");
  EXPECT_TRUE(app->messageBoxes.empty());
}

// Rows are delivered in order, and the streaming label carries over from row to row: for example,
// the empty value in row four still shows "Streaming" from row one, because rows two and three
// leave it alone.
TEST_F(MainControlTest, ValuesTheDeviceViewOwnsChangeOnlyTheirLabelsAndEmptyValuesNothing) {
  Start();
  struct Row {
    const char* what;
    int id;
    VL::Variant value;
    const char* streaming;
  } rows[] = {
      {"streaming", PARAM_STREAMING_STATUS, BoolVariant(true), "Streaming"},
      {"parameter 10 is accepted and shows nothing", PARAM_AUDIO_STATUS_1, Int32Variant(7), "Streaming"},
      {"the versions are accepted and show nothing", PARAM_VERSIONS_0, Int32Variant(1), "Streaming"},
      {"an empty value of a device parameter changes nothing", PARAM_STREAMING_STATUS, VL::Variant(), "Streaming"},
      {"no longer streaming", PARAM_STREAMING_STATUS, BoolVariant(false), "Not Streaming"},
      {"one past the device's parameters reaches no page", kDeviceParamCount, BoolVariant(true), "Not Streaming"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Deliver(row.id, row.value);
    EXPECT_EQ(Text("viewDevice/labelStreamingStatus"), row.streaming);
    EXPECT_EQ(Text("viewDevice/labelVersionNumber"), "5.10.6029");
  }
  // A notification whose parameter is not a pair is passed over.
  test::Center()->Post(VL::LNotification::Create(VL::NID_PARAM_MODULE_STATE_CHANGE, nullptr));
  Pump();
  // No write of the streaming status reached the unit, neither from the rows nor from the null
  // notification.
  EXPECT_EQ(Writes(PARAM_STREAMING_STATUS), 0);
  EXPECT_TRUE(app->messageBoxes.empty());
}

TEST_F(MainControlTest, TheDeviceViewThrowsForAnIdentifierItDoesNotOwn) {
  Start();
  VL::RCPtr<VL::LDeviceView> view(VL::ConstRCPtr<VL::LDeviceView>(Find("viewDevice")));
  ASSERT_TRUE(view);
  try {
    // The device view refuses the sample rate, and the exception text names the method and where
    // it was raised.
    view->SetParamValueChild(PARAM_SAMPLE_RATE, BoolVariant(true));
    // Reached only if the call returned instead of throwing.
    ADD_FAILURE() << "no logic error";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Logic Error : VL::LDeviceView::SetParamValueChild : UI\\DeviceView : Line 159");
  }
}

TEST_F(MainControlTest, AnEmptyAttachedStateShowsTheErrorBoxOnceAndAsksTheApplicationToExit) {
  Start();
  exits->Listen(test::Center(), VL::NID_APP_EXIT_REQ);
  // An empty attached state is handled like a missing library: one error box, one exit request,
  // and the label falls back to not connected.
  Deliver(PARAM_ATTACHED_STATE, VL::Variant());
  ASSERT_EQ(app->messageBoxes.size(), 1u);
  EXPECT_EQ(Narrow(app->messageBoxes[0].caption), "Error");
  EXPECT_EQ(Narrow(app->messageBoxes[0].text),
            "This control panel must exit because the Driver Interface process was not found. If this error "
            "persists, you may need to reinstall the driver package.");
  // The cast makes the comparison match the UINT type that the recorded box stores.
  EXPECT_EQ(app->messageBoxes[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(exits->Count(VL::NID_APP_EXIT_REQ), 1);
  EXPECT_EQ(Text("viewDevice/labelAttachedState"), "Hardware Not Connected");
}

TEST_F(MainControlTest, NoProductCodeKeepsTheVersionUnknown) {
  // The registry key holds only the library folder and file name, so the version falls back to
  // "N/A" while the connection is still shown.
  test::SetLibraryRegistryValues(test::kHalvernFolder, u"Halvern.dll");  // a new key: no "ProductCode"
  Start();
  EXPECT_EQ(Text("viewDevice/labelVersionNumber"), "N/A");
  EXPECT_EQ(Text("viewDevice/labelAttachedState"), "Hardware Connected");
}

class NoDeviceTest : public MainControlTest {
 protected:
  // Set in the constructor so the flag is already in place when Start runs: the library loads, but
  // no unit is attached.
  NoDeviceTest() { withDevice = false; }
};

TEST_F(NoDeviceTest, TheLibraryWithoutAUnitShowsNotConnectedWithoutAnErrorBox) {
  Start();
  EXPECT_EQ(Text("viewDevice/labelAttachedState"), "Hardware Not Connected");
  EXPECT_EQ(Text("viewDevice/labelStreamingStatus"), "Not Streaming");
  EXPECT_TRUE(app->messageBoxes.empty());
}

TEST_F(NoDeviceTest, NoValueShowsThatNoUnitHoldsAndNoListOpens) {
  Start();
  constexpr char kPage[] = "viewDevice/panelDriverStandardProperties/";
  // Each of the three choices on the page must be empty, blank, unusable, and unable to open its
  // list.
  for (const char* combo : {"panelBufferSize/comboBoxBuffer", "panelSampleRate/comboBoxSampleRate", "comboBoxClockSource"}) {
    SCOPED_TRACE(combo);
    const std::string path = std::string(kPage) + combo;
    VL::RCPtr<VL::LComboBox> box(VL::ConstRCPtr<VL::LComboBox>(Find(path.c_str())));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetItemCount(), 0u) << "no \"0\" to choose";
    EXPECT_EQ(Text(path.c_str()), "");
    EXPECT_FALSE(box->IsUsable()) << "nothing to choose without a unit";
    // The request to open the list is ignored, since there is nothing to choose.
    box->ShowDropDown(true);
    EXPECT_FALSE(box->IsDropDownOpen());
  }
  EXPECT_EQ(Text((std::string(kPage) + "panelBufferSize/labelValue").c_str()), "");
}

class NoLibraryTest : public MainControlTest {
 protected:
  // Start then finds no library, which leads to the same error path as an empty attached state.
  NoLibraryTest() { withLibrary = false; }
};

TEST_F(NoLibraryTest, AMissingLibraryShowsTheErrorBoxOnceAndExits) {
  // Listening starts before Start, so the exit request is counted whether Start or the following
  // Pump posts it.
  exits->Listen(test::Center(), VL::NID_APP_EXIT_REQ);
  Start();
  Pump();
  EXPECT_EQ(app->messageBoxes.size(), 1u);
  EXPECT_EQ(exits->Count(VL::NID_APP_EXIT_REQ), 1);
  EXPECT_EQ(Text("viewDevice/labelAttachedState"), "Hardware Not Connected");
}

// No fixture and no application: texts come back empty, and showing a message box returns 0.
TEST(AppTextTest, WithoutAnApplicationTextsAreEmptyAndNoBoxShows) {
  EXPECT_TRUE(VL::GetAppString(u"URL_SUPPORT").IsEmpty());
  EXPECT_EQ(VL::ShowApplicationMessageBox(VL::StringT<WCHAR, char>(u"a"), VL::StringT<WCHAR, char>(u"b"), 0), 0);
}

}  // namespace
