// The ASIO interface's types, records, result codes, selectors and messages, as drivers and hosts exchange
// them. Every 32-bit `long` of the interface is int32_t here (the host's long is 64 bits), every `unsigned
// long` uint32_t; records keep the interface's layout, which the sizes below pin for this 64-bit build.
#pragma once

#include <cstdint>

typedef int32_t ASIOError;
typedef int32_t ASIOBool;
typedef double ASIOSampleRate;
typedef int32_t ASIOSampleType;

enum : ASIOBool { ASIOFalse = 0, ASIOTrue = 1 };

// Result codes.
enum : ASIOError {
  ASE_OK = 0,
  ASE_SUCCESS = 0x3F4847A0,  // `future` selectors that were served
  ASE_NotPresent = -1000,    // no such device, source or function
  ASE_HWMalfunction = -999,  // the hardware is gone or failing
  ASE_InvalidParameter = -998,
  ASE_NoClock = -995,        // a sample rate that cannot be set or read
  ASE_NoMemory = -994,
};

// Sample types.
enum : ASIOSampleType {
  ASIOSTInt32LSB = 18,  // 32-bit signed integers, little-endian
};

// 64-bit sample counts and nanosecond time stamps, split into halves.
struct ASIOSamples {
  uint32_t hi;
  uint32_t lo;
};
struct ASIOTimeStamp {
  uint32_t hi;
  uint32_t lo;
};

struct ASIOClockSource {
  int32_t index;
  int32_t associatedChannel;  // -1: none
  int32_t associatedGroup;    // -1: none
  ASIOBool isCurrentSource;
  char name[32];
};

// `channel` and `isInput` are the host's question; the driver fills the rest.
struct ASIOChannelInfo {
  int32_t channel;
  ASIOBool isInput;
  ASIOBool isActive;
  int32_t channelGroup;
  ASIOSampleType type;
  char name[32];
};

// The host names a channel; the driver answers the two halves of its double buffer.
struct ASIOBufferInfo {
  ASIOBool isInput;
  int32_t channelNum;
  void* buffers[2];
};

// Flags of AsioTimeInfo.
enum : uint32_t {
  kSystemTimeValid = 0x01,
  kSamplePositionValid = 0x02,
  kSampleRateValid = 0x04,
  kSpeedValid = 0x08,
  kSampleRateChanged = 0x10,
  kClockSourceChanged = 0x20,
};

// Flags of ASIOTimeCode.
enum : uint32_t {
  kTcValid = 0x01,
  kTcRunning = 0x02,
};

struct AsioTimeInfo {
  double speed;
  ASIOTimeStamp systemTime;  // nanoseconds
  ASIOSamples samplePosition;
  ASIOSampleRate sampleRate;
  uint32_t flags;
  char reserved[12];
};

struct ASIOTimeCode {
  double speed;
  ASIOSamples timeCodeSamples;
  uint32_t flags;
  char future[64];
};

struct ASIOTime {
  int32_t reserved[4];
  AsioTimeInfo timeInfo;
  ASIOTimeCode timeCode;
};

// The record of the kAsioSetInputMonitor selector. Gain 0x20000000 is unity; pan runs from 0 (left) to
// 0x7FFFFFFF (right); input -1 means every input.
struct ASIOInputMonitor {
  int32_t input;
  int32_t output;
  int32_t gain;
  ASIOBool state;
  int32_t pan;
};

// What the host hands to createBuffers; the driver calls these on its own threads.
struct ASIOCallbacks {
  void (*bufferSwitch)(int32_t doubleBufferIndex, ASIOBool directProcess);
  void (*sampleRateDidChange)(ASIOSampleRate sampleRate);
  int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* optional);
  ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* parameters, int32_t doubleBufferIndex, ASIOBool directProcess);
};

// Messages from the driver to the host (asioMessage selectors).
enum : int32_t {
  kAsioResetRequest = 3,      // the host should release and recreate the driver
  kAsioSupportsTimeInfo = 7,  // non-zero answer: the host takes bufferSwitchTimeInfo
};

// Selectors of `future`.
enum : int32_t {
  kAsioEnableTimeCodeRead = 1,
  kAsioDisableTimeCodeRead = 2,
  kAsioSetInputMonitor = 3,  // record: ASIOInputMonitor
  kAsioTransport = 4,
  kAsioSetInputGain = 5,
  kAsioGetInputMeter = 6,
  kAsioSetOutputGain = 7,
  kAsioGetOutputMeter = 8,
  kAsioCanInputMonitor = 9,
  kAsioCanTimeInfo = 10,
  kAsioCanTimeCode = 11,
};

static_assert(sizeof(ASIOSamples) == 8 && sizeof(ASIOTimeStamp) == 8);
static_assert(sizeof(ASIOClockSource) == 48);
static_assert(sizeof(ASIOChannelInfo) == 52);
static_assert(sizeof(ASIOBufferInfo) == 8 + 2 * sizeof(void*));  // 24 here, 16 from a 32-bit build
static_assert(sizeof(AsioTimeInfo) == 48 && sizeof(ASIOTimeCode) == 88);
static_assert(sizeof(ASIOTime) == 152);
static_assert(sizeof(ASIOInputMonitor) == 20);
static_assert(sizeof(ASIOCallbacks) == 4 * sizeof(void*));
