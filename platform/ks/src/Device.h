// A KS device: the functional device object the layer makes for each device of a KS driver, its PnP and
// power requests, and its filter factories (its children).
#pragma once

#include <wdm.h>

#include <ks.h>

#include <atomic>

#include "ControlMutex.h"
#include "KsObject.h"

namespace ks {

class FilterFactory;

class Device : public KsObject {
 public:
  // The driver's AddDevice: makes and attaches the device object, runs the descriptor's Add and creates the
  // static filter factories.
  static NTSTATUS Add(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice, const KSDEVICE_DESCRIPTOR* descriptor);
  static Device* FromDeviceObject(PDEVICE_OBJECT deviceObject) {
    return static_cast<Device*>(*static_cast<KSDEVICE_HEADER*>(deviceObject->DeviceExtension));
  }
  static Device* FromHeader(KSDEVICE_HEADER header) { return static_cast<Device*>(header); }

  PKSDEVICE Public() { return &pub_; }
  PDEVICE_OBJECT FunctionalDevice() const { return pub_.FunctionalDeviceObject; }

  // KsAcquireDevice / KsReleaseDevice. The last release also frees the factories whose create items went
  // and whose last filter closed, so a driver may free items while it walks the factories.
  void Acquire() { mutex_.Acquire(); }
  void Release();
  void ReapLater() { reapPending_.store(true); }

  NTSTATUS Pnp(PIRP irp);
  NTSTATUS Power(PIRP irp);
  // IRP_MJ_CREATE of a filter: the file name names a factory by its reference string.
  NTSTATUS CreateFilter(PIRP irp);
  // KsFreeObjectCreateItemsByContext.
  NTSTATUS FreeCreateItems(PVOID context);

  // Through PoolNew/PoolDelete only (the static creation functions).
  Device(PDEVICE_OBJECT functionalDevice, PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT nextDevice,
         const KSDEVICE_DESCRIPTOR* descriptor);
  ~Device() override;

 private:
  static void Destroy(Device* device);

  const KSDEVICE_DISPATCH& Dispatch() const;
  NTSTATUS CreateStaticFactories();
  FilterFactory* FactoryNamed(const UNICODE_STRING& name);
  void SetFactoryInterfaces(bool started);
  void PowerFactories(DEVICE_POWER_STATE state);
  NTSTATUS Start(PIRP irp);
  void Stop(PIRP irp);
  NTSTATUS SetPower(PIRP irp);
  // After REMOVE: the factories, the bag, the device object.
  void Teardown();
  void Reap();
  NTSTATUS ForwardAndWait(PIRP irp);
  NTSTATUS PassDown(PIRP irp);

  KSDEVICE pub_;
  ControlMutex mutex_;
  std::atomic<bool> reapPending_{false};
};

}  // namespace ks
