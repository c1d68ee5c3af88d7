// Test stand-in for the USB audio engine and its transport, as far as the hardware model,
// the device context, the buffer ring and the stream hub call them: it keeps what they are told and
// answers what a test scripts. The engine's ring is the real one.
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
  USHORT bcdDevice = 0x0142;
  bool midiRunning = false;

  // What happened.
  std::vector<ULONG> closeReasons;
  std::vector<std::pair<ULONG, ULONG>> rateRequests;  // (sequence, index)
  std::vector<ULONG> configuredSequences;             // every configuration the ring took
  std::vector<ULONG> clientsActive;                   // what the stream hub reported
  int deviceRequests = 0;                             // class requests passed through
  ULONG rate = 0;                                     // the answer of GetSampleRate; a rate set takes it
  MidiConfiguration midi{};                           // the MIDI configuration last set
  ULONG midiRequests = 0;                             // RequestMidi calls
};

// The state of the engine a model embeds.
EngineStandInState& StandInOf(UsbAudioEngine* engine);
// The hub's reports so far, forgotten once answered; safe while the hub reports from other threads.
std::vector<ULONG> TakeClientsActive(UsbAudioEngine* engine);
