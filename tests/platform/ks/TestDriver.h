// A small KS driver for the layer's tests, written as a driver is: kernel code on <ntddk.h> and <ks.h>.
//
// - The static filter ("control", reference string = its reference GUID, category KSCATEGORY_TOPOLOGY)
//   serves the property set TESTSETID_Control and its event, and keeps requests pending on a cancel-safe
//   queue.
// - At Start the driver creates the streaming filter factory (reference string "Stream", categories
//   KSCATEGORY_AUDIO and KSCATEGORY_CAPTURE) through KsCreateFilterFactory: pin 0 captures (passive-level
//   processing), pin 1 renders (dispatch-level processing), pin 2 is a bridge pin, pin 3 captures at
//   dispatch level and leaves starting processing to the driver (KsPinAttemptProcessing). Processing takes every
//   frame at the leading edge into a clone and moves on; the test then finishes the clones the way
//   hardware would, with the calls below.
//
// Every callback is counted in the driver's Log (the device's context), which tests read.
#pragma once

#include <ntddk.h>

#include <ks.h>
#include <ksmedia.h>

#include <atomic>

namespace kstest {

// {7C1D5E20-4B8A-4F3C-9E61-2A0D8B5C3F17}
DEFINE_GUID(TESTSETID_Control, 0x7C1D5E20L, 0x4B8A, 0x4F3C, 0x9E, 0x61, 0x2A, 0x0D, 0x8B, 0x5C, 0x3F, 0x17);
// The control filter's reference GUID, hence its reference string.
// {0F4A9C31-6E27-4D85-B1F0-93C2E7D4A568}
DEFINE_GUID(TESTFILTER_Control, 0x0F4A9C31L, 0x6E27, 0x4D85, 0xB1, 0xF0, 0x93, 0xC2, 0xE7, 0xD4, 0xA5, 0x68);

enum ControlItem : ULONG {
  kValue = 0,    // get/set ULONG kept per filter; request 24, data 4
  kIndexed = 1,  // get: request 32 with a ULONG index at byte 24, data 8: {index, index * 2}
  kFire = 2,     // set: generates the control event on this filter; data 4
  kPended = 3,   // get: queued until kComplete; data 4
  kComplete = 4, // set: completes the oldest queued kPended with 0xC0FFEE; data 4
  kCaller = 5,   // get: {32-bit caller, requestor mode}; data 8
  kNodeId = 6,   // get on the streaming filter's node 0 (KSPROPERTY_TYPE_TOPOLOGY): the node's id; data 4
};

constexpr ULONG kCapturePin = 0;
constexpr ULONG kRenderPin = 1;
constexpr ULONG kBridgePin = 2;
constexpr ULONG kTimerCapturePin = 3;

struct Log {
  std::atomic<int> add{0}, start{0}, postStart{0}, queryStop{0}, cancelStop{0}, stop{0}, queryRemove{0},
      cancelRemove{0}, remove{0}, capabilities{0}, surpriseRemoval{0}, queryPower{0}, setPower{0};
  std::atomic<int> filterCreates{0}, filterCloses{0}, pinCreates{0}, pinCloses{0}, bagFrees{0};
  std::atomic<int> propertyCalls{0}, intersections{0}, setFormats{0}, resets{0}, processCalls{0};
  std::atomic<int> cancelledClones{0};
  std::atomic<int> processIrql{-1};
  // What Process answers after taking the frames.
  std::atomic<NTSTATUS> processAnswer{STATUS_SUCCESS};
  // Transitions of the last pin, as from * 10 + to, in order (up to 16).
  std::atomic<int> transitions[16];
  std::atomic<int> transitionCount{0};
  // A state transition to refuse (from * 10 + to), or -1.
  std::atomic<int> refuseTransition{-1};
  DEVICE_POWER_STATE lastPowerTo = PowerDeviceUnspecified;
  PKSFILTERFACTORY streamFactory = nullptr;
};

// What outlives a device's context: how many devices went through Remove and SurpriseRemoval.
struct Lifetime {
  std::atomic<int> removes{0};
  std::atomic<int> surpriseRemovals{0};
};
Lifetime& DriverLifetime();

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

// The device's log.
Log& LogOf(PKSDEVICE device);

// What hardware does with a pin's oldest clone: fills it (capture: `fill` bytes of `pattern`), gives it a
// status and lets it go. Runs at DISPATCH_LEVEL, as a completion would. False when the pin holds no clone.
bool FinishOldestClone(PKSPIN pin, NTSTATUS status, ULONG fill = 0, UCHAR pattern = 0);
ULONG CloneCount(PKSPIN pin);
// The first pin of `pinId` of the streaming factory's first filter, or null.
PKSPIN FirstStreamPin(PKSDEVICE device, ULONG pinId);
// The oldest kPended request a control filter holds, left queued; null when none.
PIRP OldestPendedRequest(PKSFILTER control);

}  // namespace kstest
