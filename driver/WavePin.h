// The context of a wave streaming pin: its stored format, its position, and the stream-hub client through
// which its frames reach the device. A capture pin owns a buffered client that the hub fills directly inside
// the pin's frames (a bounce buffer takes over for frames shorter than the hardware's minimum period); a
// render pin owns a direct client through which each frame is mixed into the engine's render ring, at most
// one maximum period per write.
//
// Threads and locks. Create, close, format and state changes run at passive level under the filter's control
// mutex; Process runs at DISPATCH_LEVEL (never during a state change, never twice at once); the hub calls the
// owner operations at DISPATCH_LEVEL from its delivery. The pin's spin lock serialises the clone handling of
// Process, period completion and cancellation. Lock order: the hub's list lock, the pin's lock, the hub's
// activation lock, a client's lock. Process never calls the hub with the pin's lock held where the hub takes
// its list lock (client creation and removal happen with the lock released).
#pragma once

#include <ntddk.h>
#include <winerror.h>

#include <ks.h>
#include <ksmedia.h>

#include "AudioConfiguration.h"
#include "FilterContext.h"
#include "PeriodicTimer.h"
#include "StreamClientOwner.h"

class DeviceContext;
struct BufferedStreamClient;
struct DirectStreamClient;

extern const KSPIN_DISPATCH CapturePinDispatch;
extern const KSPIN_DISPATCH RenderPinDispatch;
extern const KSAUTOMATION_TABLE WavePinAutomation;

// KSPROPERTY_AUDIO_POSITION on streaming pins.
NTSTATUS PinGetAudioPosition(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS PinSetAudioPosition(PIRP irp, PKSIDENTIFIER request, PVOID data);

class WavePin final : public StreamingPin, public StreamClientOwner {
 public:
  // Status flag of the hub's restart report: the capture client restarts at the next processing pass.
  static constexpr ULONG kRestartFlag = 0x100;

  // ---- creation (passive level, the filter's control mutex held) ----
  static NTSTATUS CapturePinCreate(PKSPIN pin, PIRP irp);
  static NTSTATUS RenderPinCreate(PKSPIN pin, PIRP irp);
  static NTSTATUS CapturePinClose(PKSPIN pin, PIRP irp);
  static NTSTATUS RenderPinClose(PKSPIN pin, PIRP irp);
  static WavePin* FromPin(PKSPIN pin) { return pin ? static_cast<WavePin*>(pin->Context) : nullptr; }

  // Copies the connection format's wave part (18 bytes, or 40 for WAVEFORMATEXTENSIBLE) into a new block in
  // the pin's bag and makes it the pin's format. Null, and the format unchanged, for a format too short
  // for what it claims, an unknown specifier or tag, or without pool.
  const WAVEFORMATEXTENSIBLE* StoreFormat();
  const WAVEFORMATEXTENSIBLE* Format() const { return format_; }

  // ---- streaming ----
  static NTSTATUS CaptureSetState(PKSPIN pin, KSSTATE to, KSSTATE from);
  static NTSTATUS RenderSetState(PKSPIN pin, KSSTATE to, KSSTATE from);
  static NTSTATUS CaptureProcess(PKSPIN pin);
  static NTSTATUS RenderProcess(PKSPIN pin);
  static VOID CaptureReset(PKSPIN pin);
  static VOID RenderReset(PKSPIN pin);

  bool IsClientActive() override;
  bool IsCapture() const { return capture_; }
  bool HasClient() const;
  // The filter factory moved the pin's first channel; a render client takes it at once.
  VOID SetFirstChannel(ULONG channel);

  // ---- position: PlayOffset = bytes completed, WriteOffset = bytes taken ----
  KSAUDIO_POSITION Position();
  VOID SetPosition(const KSAUDIO_POSITION& position);

  // ---- the hub client's owner operations ----
  VOID OnPeriodComplete(StreamClient* client) override;
  VOID OnConfigurationChanged(StreamClient* client, ULONG sequence) override;
  VOID OnStatusFlags(StreamClient* client, ULONG flags) override;

  ~WavePin() override;

 private:
  WavePin(PKSPIN pin, DeviceContext* device, bool capture);
  WavePin(const WavePin&) = delete;
  WavePin& operator=(const WavePin&) = delete;

  static NTSTATUS Create(PKSPIN pin, bool capture);
  static NTSTATUS Close(PKSPIN pin);
  static VOID FreeFromBag(PVOID object);
  static VOID CancelClone(PKSSTREAM_POINTER clone);
  static PERIODIC_TIMER_CALLBACK CaptureTimerTick;

  // Streaming initialisation at creation: list entry, first channel, capture bounce buffer and timer.
  NTSTATUS Initialize();
  VOID Unlist();
  FilterContext* Filter() const;
  StreamClient* Client() const;
  VOID SetClient(StreamClient* client);
  ULONG FactoryFirstChannel() const;
  bool DeviceGone() const;
  // Selects the device rate the format asks for (only while no client is active): the run transition.
  NTSTATUS SelectFormatRate();
  // Passive level, on the way to RUN: the format's rate selected, then the device's streams checked and its
  // clock set, so that a stream that cannot run fails the state change.
  NTSTATUS SelectRunnableFormatRate();
  VOID ChangeState(KSSTATE to);

  // Capture.
  NTSTATUS CaptureStateChange(KSSTATE to, KSSTATE from);
  NTSTATUS CaptureStreamProcess();
  HRESULT CaptureConfigureClient();
  VOID CaptureStop();
  VOID CaptureDeleteClones();
  VOID CapturePeriodComplete();
  // Under the pin's lock: hands the client the bounce buffer for one minimum period.
  VOID HandBounceLocked();
  VOID StartTimerLocked();
  VOID StopTimerLocked();
  ULONG CaptureFrameBytes() const;

  // Render.
  NTSTATUS RenderStateChange(KSSTATE to, KSSTATE from);
  NTSTATUS RenderStreamProcess();
  HRESULT RenderConfigureClient();
  VOID RenderStop();
  VOID RenderDeleteClones();
  VOID RenderPeriodComplete();

  PKSPIN pin_;
  DeviceContext* device_;
  const bool capture_;
  const WAVEFORMATEXTENSIBLE* format_;
  // Since the last reset: bytes whose frames completed, and bytes taken from the leading edge.
  volatile LONG64 bytesCompleted_;
  volatile LONG64 bytesTaken_;
  ULONGLONG positionTime_;   // 100 ns units: when the position was last set
  AudioConfiguration configuration_;
  ULONG firstChannel_;
  volatile LONG statusFlags_;
  void* bufferTable_[1];
  volatile LONG state_;  // KSSTATE
  KSPIN_LOCK lock_;
  StreamClient* client_;  // through Client() and SetClient()

  // Capture only.
  PeriodicTimer timer_;
  bool timerInitialized_;
  bool timerRunning_;  // under the pin's lock
  BYTE* bounce_;
  ULONG bounceBytes_;    // capacity
  ULONG bouncePending_;  // bytes the client writes into the bounce buffer, or holds there
  ULONG filled_;         // bytes of the first clone already filled from the bounce buffer
  ULONG minPeriod_;
  volatile LONG restartRequest_;

  // Render only.
  volatile LONG writesInFlight_;
  volatile LONG frameBytesLeft_;  // of the frame the current clone holds
  bool nonPcm_;
};
