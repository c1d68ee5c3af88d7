// The wire contract of the control filter's private property sets, shared unchanged by the kernel driver
// and its user-mode clients: set A (driver control, also an event set), set B (the ASIO buffer exchange),
// set C (device-request pass-through) and set D (user-mode MIDI ports).
//
// Every request is IOCTL_KS_PROPERTY on a handle of the control filter. The request is a 24-byte property
// header (set, item, flags), or 32 bytes with a u32 index at byte 24 for the indexed items; the data record
// travels in the output buffer for get and for set alike. All integers are little-endian. Records whose
// layout depends on the caller's pointer width come in a 64-bit and a 32-bit form; a 32-bit caller's
// pointers are widened by zero extension, its handles by sign extension.
//
// Plain C++ with fixed-width types: the sizes and offsets below are binding on both sides.
#pragma once

#include <guiddef.h>

#include <cstddef>
#include <cstdint>

// ---- sets ----

// Set A, driver control; the same GUID names its event set (one event, id 0).
DEFINE_GUID(KSPROPSETID_DriverControl, 0x2D9B4E17L, 0xA5C3, 0x4F80, 0xB6, 0xE1, 0x73, 0xC0, 0xD8, 0x2A, 0x9F, 0x45);
// Set B, the ASIO buffer exchange.
DEFINE_GUID(KSPROPSETID_AsioSession, 0x8F1C63A2L, 0x4B7E, 0x4D95, 0xA0, 0xC8, 0x51, 0xE6, 0xB3, 0xF7, 0x2D, 0x09);
// Set C, device-request pass-through; the same GUID names its event set (one event, id 0).
DEFINE_GUID(KSPROPSETID_DeviceRequest, 0xC47E0B95L, 0x1F6A, 0x4A3D, 0x9E, 0x27, 0x64, 0xB8, 0xD1, 0xC0, 0x5A, 0x83);
// The product; also the reference string of the control filter's interface.
DEFINE_GUID(CONTROL_FILTER_PRODUCT_GUID, 0x6A3F2C81L, 0xD4E7, 0x4B19, 0x9C, 0x52, 0x8E, 0x07, 0xF1, 0xA6, 0xB3, 0xD4);

// ---- request headers ----

// Laid out as the kernel-streaming property header.
struct alignas(8) ControlPropertyHeader {
  GUID set;
  uint32_t id;
  uint32_t flags;  // 1 get, 2 set
};
static_assert(sizeof(ControlPropertyHeader) == 24);

// The request of the indexed items (A.13, A.15, B.16, B.17).
struct IndexedPropertyRequest {
  ControlPropertyHeader property;
  uint32_t index;
  uint32_t reserved;
};
static_assert(sizeof(IndexedPropertyRequest) == 32 && offsetof(IndexedPropertyRequest, index) == 24);

// ---- set A ----

enum DriverControlProperty : uint32_t {
  KSPROPERTY_DRIVERCONTROL_DEVICE_INFO = 0,           // get   DeviceInfoRecord
  KSPROPERTY_DRIVERCONTROL_VERSION = 1,               // get   DriverVersionRecord
  KSPROPERTY_DRIVERCONTROL_CLIENT_FLAG = 2,           // set   u32, ignored
  KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE = 4,           // get/set u32 Hz
  KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE = 5,           // get/set u32 frames
  KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT = 7,          // set   NotifyEventRecord64 / NotifyEventRecord32
  KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT = 8,  // set   u32, ignored
  KSPROPERTY_DRIVERCONTROL_STREAMING_ACTIVE = 9,      // get   u32 0 or 1
  KSPROPERTY_DRIVERCONTROL_CLOCK_STATUS = 10,         // get   u32 0 no lock, 1 locked, 2 locked at another rate
  KSPROPERTY_DRIVERCONTROL_MODEL_SETTING = 11,        // set   ModelSettingRecord
  KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE = 12,         // get/set ClockState
  KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE_ID = 13,      // get   ClockSourceId, indexed request
  KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE = 14,    // get   SampleRateStateRecord
  KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX = 15,  // get   SampleRateByIndexRecord, indexed request
  KSPROPERTY_DRIVERCONTROL_MODEL_COMMAND = 16,        // set   u32
  KSPROPERTY_DRIVERCONTROL_STREAMING_UNAVAILABLE = 17,  // get u32 0 or 1
  KSPROPERTY_DRIVERCONTROL_ENGINE_FLAG = 18,          // get   u32 0 or 1 (USB high speed)
  KSPROPERTY_DRIVERCONTROL_MODEL_DATA = 19,           // get   1024 bytes
};

// Event set A: a setting of set A may have changed.
constexpr uint32_t KSEVENT_DRIVERCONTROL_CHANGED = 0;

constexpr uint32_t DEVICE_INFO_MAX_CHANNELS = 36;
constexpr uint32_t DEVICE_INFO_NAME_BYTES = 32;

struct DeviceInfoRecord {
  uint32_t inputChannels;
  uint32_t outputChannels;
  uint32_t productId;  // the USB product id
  uint32_t one;        // always 1
  uint32_t modelInfoHead;  // the model's value before the name (ModelGetDeviceInfoField16); opaque to user mode
  char productName[DEVICE_INFO_NAME_BYTES];  // at most 31 characters and a NUL
  uint32_t inputKinds[DEVICE_INFO_MAX_CHANNELS];   // four-character codes ('line' = 0x6C696E65)
  uint32_t outputKinds[DEVICE_INFO_MAX_CHANNELS];  // entries past the channel count are not written
  uint32_t modelInfoTail;  // the model's closing value (ModelGetDeviceInfoField340); opaque to user mode
};
static_assert(sizeof(DeviceInfoRecord) == 344);
static_assert(offsetof(DeviceInfoRecord, productName) == 20 && offsetof(DeviceInfoRecord, inputKinds) == 52 &&
              offsetof(DeviceInfoRecord, outputKinds) == 196 && offsetof(DeviceInfoRecord, modelInfoTail) == 340);

struct DriverVersionRecord {
  uint32_t major;     // 5
  uint32_t minor;     // 10
  uint32_t build;     // 0
  uint32_t revision;  // 6029: the version the ASIO driver reports
  uint32_t reserved;  // 0
  uint32_t firmwareMajor;
  uint32_t firmwareMinor;
  uint32_t firmwareSubMinor;
  uint32_t firmwareReserved;  // 0
};
static_assert(sizeof(DriverVersionRecord) == 36 && offsetof(DriverVersionRecord, revision) == 12 &&
              offsetof(DriverVersionRecord, firmwareMajor) == 20);

// The notification event of A.7: the driver sets it when the device stops or goes away.
struct NotifyEventRecord64 {
  uint64_t event;  // HANDLE
};
struct NotifyEventRecord32 {
  uint32_t event;  // HANDLE, sign-extended by the driver
  uint32_t unused;
};
static_assert(sizeof(NotifyEventRecord64) == 8 && sizeof(NotifyEventRecord32) == 8);

struct ModelSettingRecord {
  uint16_t flag;  // non-zero: on
  uint16_t value;
};
static_assert(sizeof(ModelSettingRecord) == 4);

// A.12. The set form selects `selectedSource` when `sequence` is the driver's current one.
struct ClockState {
  uint32_t sequence;
  uint32_t sourceCount;
  uint32_t selectedSource;
};
static_assert(sizeof(ClockState) == 12);

struct ClockSourceId {
  uint8_t bytes[16];
};
static_assert(sizeof(ClockSourceId) == 16);

// A.14. activeIndex is 0xFFFFFFFF while nothing streams.
struct SampleRateStateRecord {
  uint32_t sequence;
  uint32_t rateCount;
  uint32_t selectedIndex;
  uint32_t activeIndex;
};
static_assert(sizeof(SampleRateStateRecord) == 16);
constexpr uint32_t SAMPLE_RATE_NOT_ACTIVE = 0xFFFFFFFF;

struct SampleRateByIndexRecord {
  uint32_t sequence;
  uint32_t index;
  uint32_t rate;  // Hz
};
static_assert(sizeof(SampleRateByIndexRecord) == 12);

constexpr uint32_t MODEL_DATA_BYTES = 1024;

// ---- set B ----

enum AsioSessionProperty : uint32_t {
  KSPROPERTY_ASIOSESSION_CLOCK_SOURCES = 0,         // get/set ClockSourceList
  KSPROPERTY_ASIOSESSION_RUNNING = 1,               // get   u32 0 or 1
  KSPROPERTY_ASIOSESSION_UNSUPPORTED = 2,           // always fails
  KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS = 3,     // set   BufferSetRecord64 / BufferSetRecord32
  KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS = 4,    // set   BufferSetRecord64 / BufferSetRecord32
  KSPROPERTY_ASIOSESSION_BUFFER_EVENTS = 5,         // set   EventPairRecord64 / EventPairRecord32
  KSPROPERTY_ASIOSESSION_RELEASE_BUFFER_EVENTS = 6,  // set  u32, ignored
  KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS = 7,   // set   u32, ignored
  KSPROPERTY_ASIOSESSION_UNMAP_OUTPUT_BUFFERS = 8,  // set   u32, ignored
  KSPROPERTY_ASIOSESSION_BUFFER_INDEX = 9,          // set   u32 half the host has filled (0 or 1)
  KSPROPERTY_ASIOSESSION_START = 10,                // set   u32, ignored
  KSPROPERTY_ASIOSESSION_STOP = 11,                 // set   u32, ignored
  KSPROPERTY_ASIOSESSION_STATUS = 12,               // get   u32 status bits, cleared by the read
  KSPROPERTY_ASIOSESSION_WAIT_NOTIFICATION = 13,    // get   24 bytes, never written; pends until id 14
  KSPROPERTY_ASIOSESSION_COMPLETE_WAIT = 14,        // set   u32, ignored
  KSPROPERTY_ASIOSESSION_SAMPLE_POSITION = 15,      // get   SamplePositionRecord
  KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO = 16,   // get   ChannelInfoRecord, indexed request
  KSPROPERTY_ASIOSESSION_OUTPUT_CHANNEL_INFO = 17,  // get   ChannelInfoRecord, indexed request
  KSPROPERTY_ASIOSESSION_SAMPLE_RATE = 18,          // set   u32 Hz: may the session run at it?
  KSPROPERTY_ASIOSESSION_LATENCIES = 19,            // get   LatenciesRecord
  KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO = 20,     // get   BufferSizeInfoRecord
};

// Status bits of B.12, accumulated by the driver until read.
constexpr uint32_t ASIOSESSION_STATUS_OUTPUT_MISSED = 0x1;      // an output half was late or not written
constexpr uint32_t ASIOSESSION_STATUS_INPUT_OVERFLOW = 0x2;     // more input than the buffers could hold
constexpr uint32_t ASIOSESSION_STATUS_OUTPUT_TRANSFER = 0x4;    // a USB output transfer failed
constexpr uint32_t ASIOSESSION_STATUS_INPUT_TRANSFER = 0x8;     // a USB input transfer failed or was missing
constexpr uint32_t ASIOSESSION_STATUS_BUFFER_SIZE = 0x10;       // the driver-wide buffer size changed
constexpr uint32_t ASIOSESSION_STATUS_CLOCK_OTHER_RATE = 0x40;  // clock locked at another rate
constexpr uint32_t ASIOSESSION_STATUS_CLOCK_NO_LOCK = 0x80;     // no clock lock

constexpr uint32_t ASIOSESSION_CHANNELS = 20;  // per direction
constexpr uint32_t ASIOSESSION_HALVES = 2;
constexpr uint32_t ASIOSESSION_SAMPLE_BYTES = 4;  // every host buffer holds 4-byte samples

// B.0: one clock source as the ASIO interface describes it.
struct ClockSourceEntry {
  int32_t index;
  int32_t associatedChannel;
  int32_t associatedGroup;
  int32_t isCurrentSource;  // 0 or 1
  char name[32];            // NUL-terminated
};
static_assert(sizeof(ClockSourceEntry) == 48);

constexpr uint32_t CLOCK_SOURCE_LIST_MAX = 12;

// B.0. The set form selects the source whose index is entries[0].index (byte 4).
struct ClockSourceList {
  uint32_t count;
  ClockSourceEntry entries[CLOCK_SOURCE_LIST_MAX];
};
static_assert(sizeof(ClockSourceList) == 580 && offsetof(ClockSourceList, entries) == 4);

// B.3, B.4: the host buffers of one direction, channel c half h at buffers[c * 2 + h]; 0 for none. Every
// buffer holds bytesPerHalf bytes of 4-byte samples.
struct BufferSetRecord64 {
  uint64_t buffers[ASIOSESSION_CHANNELS * ASIOSESSION_HALVES];
  uint32_t bytesPerHalf;
};
static_assert(offsetof(BufferSetRecord64, bytesPerHalf) == 320 && sizeof(BufferSetRecord64) == 328);
// The bytes a 64-bit caller's record must at least have (the trailing alignment is optional).
constexpr uint32_t BUFFER_SET_RECORD64_BYTES = 324;

struct BufferSetRecord32 {
  uint32_t buffers[ASIOSESSION_CHANNELS * ASIOSESSION_HALVES];
  uint32_t bytesPerHalf;
};
static_assert(offsetof(BufferSetRecord32, bytesPerHalf) == 160 && sizeof(BufferSetRecord32) == 164);

// B.5: the event of half 0, then of half 1 (HANDLEs; 0 for none).
struct EventPairRecord64 {
  uint64_t events[ASIOSESSION_HALVES];
};
struct EventPairRecord32 {
  uint32_t events[ASIOSESSION_HALVES];  // sign-extended by the driver
  uint32_t unused[2];
};
static_assert(sizeof(EventPairRecord64) == 16 && sizeof(EventPairRecord32) == 16);

struct SamplePositionRecord {
  uint64_t position;      // frames since the start
  uint64_t systemTimeNs;  // performance counter in nanoseconds
};
static_assert(sizeof(SamplePositionRecord) == 16);

struct ChannelInfoRecord {
  char16_t name[64];  // at most 32 characters are filled in; the rest stays zero
  int32_t group;
};
static_assert(sizeof(ChannelInfoRecord) == 132 && offsetof(ChannelInfoRecord, group) == 128);

struct LatenciesRecord {
  int32_t input;   // frames
  int32_t output;  // frames
};
static_assert(sizeof(LatenciesRecord) == 8);

struct BufferSizeInfoRecord {
  int32_t minimum;
  int32_t maximum;
  int32_t preferred;
  int32_t granularity;
};
static_assert(sizeof(BufferSizeInfoRecord) == 16);

constexpr uint32_t WAIT_NOTIFICATION_BYTES = 24;

// ---- set C ----

enum DeviceRequestProperty : uint32_t {
  KSPROPERTY_DEVICEREQUEST_CONTROL = 0,  // get: device to host, set: host to device
};

// Event set C: the device was opened (started or powered up).
constexpr uint32_t KSEVENT_DEVICEREQUEST_CHANGED = 0;

constexpr uint32_t DEVICE_REQUEST_MAGIC = 4096;
constexpr uint32_t DEVICE_REQUEST_MIN_DATA = 128;

// The request of set C: one class-specific control transfer to an interface of the device. The property
// data is the transfer buffer; `length` must not exceed it.
struct DeviceRequestRecord {
  ControlPropertyHeader property;
  uint32_t magic;  // DEVICE_REQUEST_MAGIC
  uint8_t bRequest;
  uint8_t unused0;
  uint16_t wValue;
  uint16_t wIndex;
  uint16_t unused1;
  uint32_t length;  // bytes of the data stage, at most 0xFFFF
  uint8_t unused2[56];
};
static_assert(sizeof(DeviceRequestRecord) == 96 && offsetof(DeviceRequestRecord, bRequest) == 28 &&
              offsetof(DeviceRequestRecord, wValue) == 30 && offsetof(DeviceRequestRecord, wIndex) == 32 &&
              offsetof(DeviceRequestRecord, length) == 36);

// ---- set D ----

// Set D, user-mode MIDI ports; the same GUID names its event set (one event, id 0, never generated).
DEFINE_GUID(KSPROPSETID_MidiPorts, 0x5B2AD8F0L, 0x7C19, 0x4E6B, 0x8D, 0x43, 0xA9, 0xF0, 0x6E, 0x21, 0xC7, 0xB8);

enum MidiPortsProperty : uint32_t {
  KSPROPERTY_MIDIPORTS_OUTPUT_PORT_COUNT = 0,     // get   u32
  KSPROPERTY_MIDIPORTS_INPUT_PORT_COUNT = 1,      // get   u32
  KSPROPERTY_MIDIPORTS_NOTIFY_EVENT = 2,          // set   NotifyEventRecord64 / NotifyEventRecord32
  KSPROPERTY_MIDIPORTS_RELEASE_NOTIFY_EVENT = 3,  // set   u32, ignored
  KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT = 4,      // set   u32 port
  KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT = 5,       // set   u32 port
  KSPROPERTY_MIDIPORTS_CLOSE_OUTPUT_PORT = 6,     // set   u32 port
  KSPROPERTY_MIDIPORTS_CLOSE_INPUT_PORT = 7,      // set   u32 port
  KSPROPERTY_MIDIPORTS_CLOSE_ALL = 8,             // set   u32, ignored
  KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_MASK = 9,      // get   u32, bit n: output port n open
  KSPROPERTY_MIDIPORTS_OPEN_INPUT_MASK = 10,      // get   u32, bit n: input port n open
  KSPROPERTY_MIDIPORTS_PENDING_INPUT_MASK = 11,   // get   u32, bit n: input port n open with data waiting
  KSPROPERTY_MIDIPORTS_READ = 12,                 // get   request MidiReadRequest, data MidiReadResult
  KSPROPERTY_MIDIPORTS_WRITE = 13,                // set   MidiWriteRecord
};

constexpr uint32_t KSEVENT_MIDIPORTS_CHANGED = 0;
// Ports per direction.
constexpr uint32_t MIDI_PORTS_MAX = 32;
// WRITE buffers a port holds at once; the caller's buffer is its own again once its first byte is inverted.
constexpr uint32_t MIDI_PORT_WRITE_SLOTS = 16;
// A READ places at most this many bytes.
constexpr uint32_t MIDI_PORT_READ_MAX = 4096;

// The data of WRITE. A 32-bit caller's buffer address is the 4 bytes at byte 8.
struct MidiWriteRecord {
  uint32_t port;
  uint32_t unused;
  uint64_t buffer;
  uint32_t count;
  uint32_t unused2;
};
static_assert(sizeof(MidiWriteRecord) == 24 && offsetof(MidiWriteRecord, buffer) == 8 &&
              offsetof(MidiWriteRecord, count) == 16);

// The request of READ. A 32-bit caller's buffer address is the 4 bytes at byte 32.
struct MidiReadRequest {
  ControlPropertyHeader property;
  uint32_t port;
  uint32_t unused;
  uint64_t buffer;
  uint32_t size;
  uint32_t unused2;
};
static_assert(sizeof(MidiReadRequest) == 48 && offsetof(MidiReadRequest, port) == 24 &&
              offsetof(MidiReadRequest, buffer) == 32 && offsetof(MidiReadRequest, size) == 40);

// The data of READ.
struct MidiReadResult {
  uint64_t time;     // arrival, 100 ns units of the performance counter
  uint32_t count;    // bytes placed in the buffer
  uint32_t isShort;  // 1: one complete short message; 0: a piece of a system-exclusive message
};
static_assert(sizeof(MidiReadResult) == 16);
