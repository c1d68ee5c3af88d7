// Test stand-in for the USB audio engine, its ring, transport and USB-MIDI endpoint, as far as the hardware
// model and the device context call them: it keeps what they are told and answers what a test scripts.
#pragma once

#include <UsbAudioEngine.h>

#include <vector>

struct EngineStandInState {
  // Scripted answers.
  NTSTATUS openStatus = STATUS_SUCCESS;
  NTSTATUS setRateStatus = STATUS_SUCCESS;
  NTSTATUS queryClockStatus = STATUS_NOT_SUPPORTED;
  bool clockValid = false;
  ULONG clockRate = 0;
  bool streaming = false;
  // The ring's render allocation fails for configurations that have output channels.
  bool ringAllocationFails = false;
  USHORT bcdDevice = 0x0142;

  // What happened.
  std::vector<ULONG> closeReasons;
  std::vector<std::pair<ULONG, ULONG>> rateRequests;  // (sequence, index)
  std::vector<ULONG> configuredSequences;             // every configuration the ring took
  ULONG rateIndex = 0;
  ULONG rate = 0;
  MidiConfiguration midi{};
};

// The state of the engine a model embeds.
EngineStandInState& StandInOf(UsbAudioEngine* engine);
