// What an emulated USB device offers the bus: the default pipe and the data endpoints, driven one bus
// interval at a time. This is the whole device-side contract: the bus is its only caller besides tests,
// the emulated interface (hardware/) implements it, and a device never calls into the kernel.
//
// Time: the bus runs every bus interval (a 1 ms frame at full speed, a 125 us microframe at high speed)
// while the device is attached, a frame's worth at a time: RunIntervals with the intervals of one 1 ms frame
// (1 at full speed, 8 at high speed) and the isochronous packets scheduled in them, interval by interval,
// each interval's OUT packets before its IN packets. The device's sample clock advances by one interval per
// interval run, whether or not the host moves data in it. One call carries the whole frame so that a
// device serves it under one acquisition of its lock. Control and bulk calls may come at any time, between
// frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hw {

class BusFaults;

enum class UsbSpeed : uint8_t { Full, High };

constexpr uint32_t IntervalsPerSecond(UsbSpeed speed) { return speed == UsbSpeed::High ? 8000 : 1000; }

struct SetupPacket {
  uint8_t bmRequestType;
  uint8_t bRequest;
  uint16_t wValue;
  uint16_t wIndex;
  uint16_t wLength;
};

struct ControlResult {
  bool stalled;
  // Bytes of the data stage the device moved: written into the buffer for IN, read from it for OUT.
  uint32_t length;
};

enum class PacketStatus : uint8_t {
  Ok,
  CrcError,     // the packet arrived damaged; the host keeps none of it
  NoResponse,   // no data endpoint answered (not part of the selected settings)
  Overrun,      // the device sent more than the host's buffer holds
};

struct PacketResult {
  PacketStatus status;
  uint32_t length;
};

// One isochronous packet of an interval. OUT: `data` holds the `length` bytes the host sent. IN: `data`
// has room for `length` bytes; the device writes at most that many, a longer packet cut and reported as
// Overrun. The device fills in `result` (for OUT, what it made of the packet; the host learns nothing of it).
struct IsochronousPacket {
  uint8_t endpoint;  // address, direction bit included
  uint8_t interval;  // of the call's intervals, from 0
  uint8_t* data;
  uint32_t length;
  PacketResult result;
};

enum class BulkOutcome : uint8_t { Data, Nak, Stall };

struct BulkResult {
  BulkOutcome outcome;
  uint32_t length;
};

class UsbFunction {
 public:
  virtual ~UsbFunction() = default;

  virtual UsbSpeed Speed() const = 0;

  // A bus reset (attach, port cycle): the device forgets its configuration.
  virtual void BusReset() = 0;

  // `data` holds setup.wLength bytes. A device-to-host request writes at most that many.
  virtual ControlResult Control(const SetupPacket& setup, uint8_t* data) = 0;

  // `intervals` bus intervals in a row with their `count` isochronous packets, in interval order, each
  // served in its interval in the order given.
  virtual void RunIntervals(uint32_t intervals, IsochronousPacket* packets, size_t count) = 0;

  // One bulk (or interrupt) transaction of at most one maximum-size packet.
  virtual BulkResult BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) = 0;
  virtual BulkResult BulkIn(uint8_t endpoint, uint8_t* buffer, uint32_t capacity) = 0;

  // Faults the bus enacts on this device's behalf.
  virtual BusFaults& Faults() = 0;
};

}  // namespace hw
