// The device as the PnP manager drives it: every slot of the device dispatch, the factories' interfaces
// following the device's state, and factories going when their create items are freed.
#include <sim/HandleTable.h>

#include "KsFixture.h"

namespace kstest {
namespace {

using DeviceTest = KsFixture;

// Checks a KS device as the PnP manager drives it. PnP and power requests reach the driver's
// dispatch slots and are counted in DriverLog and DriverLifetime. The factories' interface paths
// turn off on stop and removal and return on start. Factories go once their create items are
// freed, but only after the device mutex is released and any filter they opened has closed.
// FactoryCount walks the device's children while holding the device mutex, and the tests compare
// its count before and after each step.
ULONG FactoryCount(PKSDEVICE device) {
  ULONG count = 0;
  KsAcquireDevice(device);
  for (PVOID factory = KsGetFirstChild(device); factory; factory = KsGetNextSibling(factory)) ++count;
  KsReleaseDevice(device);
  return count;
}

TEST_F(DeviceTest, PnpAndPowerRequestsReachTheirDispatchSlots) {
  Log& log = DriverLog();
  EXPECT_EQ(log.add, 1);
  EXPECT_EQ(log.start, 1);
  EXPECT_EQ(log.postStart, 1);
  EXPECT_EQ(log.capabilities, 1);
  // The capabilities the driver set during start reached the PnP node.
  EXPECT_TRUE(Node().Capabilities().SurpriseRemovalOK) << "the driver's answer reached the PnP manager";
  EXPECT_TRUE(Device()->Started);

  // Each query and cancel pair succeeds and reaches its own slot exactly once.
  EXPECT_EQ(Node().SendPnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(Node().SendPnp(IRP_MN_CANCEL_STOP_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(Node().SendPnp(IRP_MN_QUERY_REMOVE_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(Node().SendPnp(IRP_MN_CANCEL_REMOVE_DEVICE), STATUS_SUCCESS);
  EXPECT_EQ(log.queryStop, 1);
  EXPECT_EQ(log.cancelStop, 1);
  EXPECT_EQ(log.queryRemove, 1);
  EXPECT_EQ(log.cancelRemove, 1);

  // Set power to D3 and then D0 brings setPower to 2, and the device's recorded state follows each
  // change.
  EXPECT_EQ(Node().QueryDevicePower(PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(Node().SetDevicePower(PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(log.queryPower, 1);
  EXPECT_EQ(log.lastPowerTo, PowerDeviceD3);
  EXPECT_EQ(Device()->DevicePowerState, PowerDeviceD3);
  EXPECT_EQ(Node().SetDevicePower(PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_EQ(log.setPower, 2);
  EXPECT_EQ(Device()->DevicePowerState, PowerDeviceD0);

  // Removes are counted as a difference from before the call, so earlier removals do not matter.
  int removes = DriverLifetime().removes;
  EXPECT_EQ(Node().Remove(), STATUS_SUCCESS);
  EXPECT_EQ(DriverLifetime().removes, removes + 1);
}

TEST_F(DeviceTest, StopTurnsInterfacesOffAndFreesFactoriesMarkedFreeOnStop) {
  ASSERT_FALSE(PathOf(KSCATEGORY_CAPTURE).empty());
  // Two factories while started; after a stop, one of them is left.
  EXPECT_EQ(FactoryCount(Device()), 2u);
  ASSERT_EQ(Node().Stop(), STATUS_SUCCESS);
  EXPECT_EQ(DriverLog().stop, 1);
  EXPECT_FALSE(Device()->Started);
  EXPECT_TRUE(PathOf(KSCATEGORY_TOPOLOGY).empty()) << "a stopped device cannot be opened";
  EXPECT_TRUE(PathOf(KSCATEGORY_CAPTURE).empty());
  EXPECT_EQ(FactoryCount(Device()), 1u) << "the streaming factory went with its create item";

  ASSERT_EQ(Node().Start(), STATUS_SUCCESS);
  EXPECT_FALSE(PathOf(KSCATEGORY_TOPOLOGY).empty()) << "the static factory comes back on";
  EXPECT_FALSE(PathOf(KSCATEGORY_CAPTURE).empty()) << "Start made the streaming factory again";
  EXPECT_EQ(FactoryCount(Device()), 2u);
}

TEST_F(DeviceTest, FactorysSymbolicLinkNamesItsInterfaceAndItsRegistryKey) {
  PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(DriverLog().streamFactory);
  ASSERT_NE(link, nullptr);
  std::u16string name(link->Buffer, link->Length / sizeof(WCHAR));
  EXPECT_EQ(name.substr(name.size() - 7), u"\\Stream") << "the reference string ends it";
  HANDLE key = nullptr;
  // The link opens the interface's registry key, so it names a registered interface.
  ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(link, KEY_WRITE, &key), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

TEST_F(DeviceTest, FreeingCreateItemsWhileWalkingTheFactoriesIsSafe) {
  PKSDEVICE device = Device();
  // The FDO's extension begins with the device header pointer.
  KSDEVICE_HEADER header = *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension);
  KsAcquireDevice(device);
  // Freeing create items during the walk is deferred while the device mutex is held, so the
  // sibling links stay valid until the release.
  for (PVOID factory = KsGetFirstChild(device); factory; factory = KsGetNextSibling(factory)) {
    EXPECT_EQ(KsFreeObjectCreateItemsByContext(header, factory), STATUS_SUCCESS);
  }
  EXPECT_EQ(FactoryCount(device), 2u) << "nothing goes while the device mutex is held";
  KsReleaseDevice(device);
  EXPECT_EQ(FactoryCount(device), 0u);
  EXPECT_TRUE(PathOf(KSCATEGORY_TOPOLOGY).empty());
}

TEST_F(DeviceTest, FactoryWithAFilterOpenGoesWhenTheFilterCloses) {
  HANDLE filter = OpenStream();
  PKSDEVICE device = Device();
  KSDEVICE_HEADER header = *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension);
  // Freeing the streaming factory's items stops new opens at once, but the factory stays while a
  // filter it made is open.
  ASSERT_EQ(KsFreeObjectCreateItemsByContext(header, DriverLog().streamFactory), STATUS_SUCCESS);
  EXPECT_EQ(FactoryCount(device), 2u);
  EXPECT_TRUE(PathOf(KSCATEGORY_CAPTURE).empty()) << "no new opens";
  ULONG count = 0;
  EXPECT_EQ(Property(filter, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET, &count, sizeof(count)).status,
            STATUS_SUCCESS)
      << "the open filter still works";
  Close(filter);
  // The last filter closing lets its factory go, leaving the other one.
  EXPECT_EQ(FactoryCount(device), 1u);
}

TEST_F(DeviceTest, SurpriseRemovalWaitsForTheLastHandle) {
  HANDLE filter = OpenControl();
  int surprises = DriverLifetime().surpriseRemovals;
  int removes = DriverLifetime().removes;
  // Surprise removal reaches the driver at once. The remove itself waits until the open filter
  // closes.
  Node().SurpriseRemove();
  EXPECT_EQ(DriverLifetime().surpriseRemovals, surprises + 1);
  EXPECT_EQ(DriverLifetime().removes, removes) << "the filter is still open";
  Close(filter);
  Node().WaitRemoved();
  EXPECT_EQ(DriverLifetime().removes, removes + 1);
}

}  // namespace
}  // namespace kstest
