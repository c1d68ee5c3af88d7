// Every request Sarnel sends to a unit's control filter, one function each: one synchronous
// IOCTL_KS_PROPERTY with the request as input and the data record as output, for get and set alike. Each
// answers whether the call succeeded; the byte count returned is not looked at. A closed slot's handle
// (INVALID_HANDLE_VALUE, or null) sends nothing and answers false.
//
// Callers on any thread: the unit's driver serialises requests on its side.
#pragma once

#include <ControlFilterRecords.h>
#include <winnt.h>

#include <cstdint>

#include "PropertyRecords.h"

class KernelRequests {
 public:
  // The longest channel name handed back, without its terminator.
  static constexpr uint32_t kChannelNameCharacters = 31;

  // ---- set B ----
  static bool GetClockSources(HANDLE filter, ClockSourceList* list);  // B.0 get
  static bool SelectClockSource(HANDLE filter, int32_t index);       // B.0 set
  // B.1 get, on a raw handle: the probe asks before any slot is open. 0: no ASIO session runs on the unit.
  static bool GetSessionRunning(HANDLE filter, uint32_t* running);
  static bool MapInputBuffers(HANDLE filter, const WireRecord& bufferSet);   // B.3 set
  static bool MapOutputBuffers(HANDLE filter, const WireRecord& bufferSet);  // B.4 set
  static bool SetBufferEvents(HANDLE filter, HANDLE half0, HANDLE half1);    // B.5 set
  static bool ReleaseBufferEvents(HANDLE filter);                           // B.6 set
  static bool UnmapInputBuffers(HANDLE filter);                             // B.7 set
  static bool UnmapOutputBuffers(HANDLE filter);                            // B.8 set
  // B.9 set: the half (0 or 1) the host has finished. False also means status bits are pending.
  static bool ReportHalfDone(HANDLE filter, uint32_t half);
  static bool StartSession(HANDLE filter);                     // B.10 set
  static bool StopSession(HANDLE filter);                      // B.11 set
  static bool GetStatus(HANDLE filter, uint32_t* bits);        // B.12 get, clears the bits
  static bool GetSamplePosition(HANDLE filter, SamplePositionRecord* position);  // B.15 get
  // B.16 get (input) or B.17 get (output) for a channel within the unit. The 32-byte `name` is cleared;
  // on success it receives the name narrowed to the low byte of each character, at most
  // kChannelNameCharacters and a terminator, and `group` the channel group. On failure the name stays
  // empty and `group` is not touched.
  static bool GetChannelInfo(HANDLE filter, bool input, uint32_t channelInUnit, char (&name)[32], int32_t* group);
  static bool CanRunAtSampleRate(HANDLE filter, uint32_t rate);               // B.18 set
  static bool GetLatencies(HANDLE filter, LatenciesRecord* latencies);        // B.19 get
  static bool GetBufferSizeInfo(HANDLE filter, BufferSizeInfoRecord* info);  // B.20 get

  // ---- set A ----
  static bool GetDeviceInfo(HANDLE filter, DeviceInfoRecord* info);        // A.0 get
  static bool GetDriverVersion(HANDLE filter, DriverVersionRecord* version);  // A.1 get
  static bool SetSampleRate(HANDLE filter, uint32_t rate);                 // A.4 set
  static bool GetSampleRate(HANDLE filter, uint32_t* rate);                // A.4 get
  static bool SetBufferSize(HANDLE filter, uint32_t frames);               // A.5 set
  static bool GetBufferSize(HANDLE filter, uint32_t* frames);              // A.5 get
  static bool SetNotifyEvent(HANDLE filter, HANDLE event);                 // A.7 set
  static bool ReleaseNotifyEvent(HANDLE filter);                           // A.8 set
  static bool GetClockStatus(HANDLE filter, uint32_t* status);             // A.10 get
  // A.14 get: the record is sent preset to {1, 0, 0, 0}.
  static bool GetSampleRateState(HANDLE filter, SampleRateStateRecord* state);
  static bool GetSampleRateByIndex(HANDLE filter, uint32_t index, SampleRateByIndexRecord* rate);  // A.15 get
};
