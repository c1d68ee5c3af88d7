// The device-level streaming controller, embedded in the hardware model: it owns the audio buffer ring, the
// USB transport and the USB-MIDI endpoint, runs the audio streams while stream-hub clients are active and
// sets the device's sample rate.
//
// Declared here only as far as the hardware model, the buffer ring and the stream hub call it; the engine's
// own implementation completes this class (its stream state machine, work items, MIDI side and transport
// callbacks). Its constructor builds the ring with the engine as the ring's owner.
#pragma once

#include <ntddk.h>

#include "AudioBufferRing.h"
#include "AudioConfiguration.h"
#include "MidiConfiguration.h"
#include "UsbMidiEndpoint.h"
#include "UsbTransport.h"

class HardwareModel;

class UsbAudioEngine {
 public:
  // captureDelay seeds the transport's PeakDelay.
  UsbAudioEngine(HardwareModel* model, ULONG captureDelay);
  ~UsbAudioEngine();
  UsbAudioEngine(const UsbAudioEngine&) = delete;
  UsbAudioEngine& operator=(const UsbAudioEngine&) = delete;

  bool IsStreaming();
  // The ring took a new configuration.
  VOID SetAudioConfiguration(const AudioConfiguration* configuration);
  NTSTATUS SetMidiConfiguration(const MidiConfiguration* configuration);
  // The MIDI side is starting or running.
  bool IsMidiRunning();
  // Starts a stopped MIDI side (a MIDI client became active or queued output). Up to DISPATCH_LEVEL.
  VOID RequestMidi();
  // Selects rate `rateIndex` of configuration `sequence` on the device.
  NTSTATUS SetSampleRate(ULONG sequence, ULONG rateIndex);
  // From the stream hub: 1 the first client became active, 2 another one did, 0 the last one left. Defers
  // itself to a work item above passive level.
  VOID SetClientsActive(ULONG active);
  // The render ring's guard, in frames.
  ULONG GetRingSizeFactor();
  ULONG GetPeakDelay();
  NTSTATUS DeviceRequestGet(PVOID request, PVOID data);
  NTSTATUS DeviceRequestSet(PVOID request, PVOID data);
  // Mode 1: a = the upper two BCD digits of bcdDevice, b and c the lower two; mode 0: a = the first digit,
  // b the middle two, c the last. d = 0. All 0 without a device descriptor.
  VOID GetFirmwareVersion(ULONG mode, ULONG* a, ULONG* b, ULONG* c, ULONG* d);

  NTSTATUS Open();
  // Stops audio and the MIDI side (keeping the streaming wish for the next open), marks the engine closed
  // and closes the transport; reason 6 (surprise removal) also resets the MIDI endpoint. Passive level.
  VOID Close(ULONG reason);
  ULONG GetSampleRate();
  // The selected clock source's validity and rate.
  NTSTATUS QueryClock(bool* valid, ULONG* rate);

  UCHAR opened;
  AudioBufferRing ring;
  AudioConfiguration configuration;  // the one last applied
  UsbMidiEndpoint midiEndpoint;
  HardwareModel* model;
  UsbTransport transport;
};
