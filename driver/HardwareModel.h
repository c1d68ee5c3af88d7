// The description of one product to the rest of the driver: identity and names, channels, rates and buffer
// limits, clock sources and clock status, latencies, and the configuration records the engine, the ring,
// the stream hub and the filter factories are built from. It embeds the USB audio engine and is the only
// way the device context and the property handlers reach it.
//
// An abstract base: a product subclass supplies the hardware id, the clock-source list and selection and
// the engine. The base also carries the machinery of external clock sources (a 750 ms status poll, rate
// following), which runs only while a source other than 0 is selected.
#pragma once

#include <ntddk.h>
#include <winerror.h>

#include "AudioConfiguration.h"
#include "ClockRecords.h"
#include "DeviceNotify.h"
#include "EngineHost.h"
#include "MidiConfiguration.h"
#include "PeriodicTimer.h"
#include "UsbAudioEngine.h"

class DeviceContext;

// The period of the clock-status poll.
constexpr ULONG MODEL_POLL_PERIOD_MS = 750;
// What the ring waits for after a start before it hands captured audio on.
constexpr ULONG MODEL_CAPTURE_START_DELAY_MS = 15;

class HardwareModel : public EngineHost {
 public:
  virtual VOID ModelSetNotify(DeviceNotify* notify);
  virtual NTSTATUS ModelPrepare();
  // Passive level. Opens the engine, selects clock source 0 and sets the ring's rate; reports the open.
  virtual NTSTATUS ModelOpen();
  // Passive level.
  virtual VOID ModelClose(ULONG reason);
  virtual bool ModelIsStarted();
  // The most output channels a main output may have, and the input channels the capture scratch is sized for.
  virtual VOID ModelGetMaxChannels(ULONG* outputs, ULONG* inputs);
  virtual VOID ModelGetMidiPortCounts(ULONG* inputs, ULONG* outputs);
  virtual VOID ModelGetAudioConfig(AudioConfiguration* configuration);
  virtual VOID ModelGetMidiConfig(MidiConfiguration* configuration);
  virtual ULONGLONG ModelGetTime();
  virtual PCWSTR ModelGetHardwareId() = 0;
  virtual ULONG ModelGetVendorId();
  virtual ULONG ModelGetProductId();
  virtual PCWSTR ModelGetProductNameW();
  virtual const char* ModelGetProductNameA();
  virtual ULONG ModelGetDeviceInfoField16();
  virtual ULONG ModelGetDeviceInfoField340();
  virtual NTSTATUS ModelGetLatencies(ULONG rate, ULONG extraFrames, ULONG* inputFrames, ULONG* outputFrames);
  virtual ULONG ModelGetCaptureDelay();
  virtual VOID ModelSetCaptureDelay(ULONG delay);
  NTSTATUS ModelGetClockState(ClockState* clock) override;
  virtual NTSTATUS ModelGetClockSourceId(ULONG index, UCHAR id[16]);
  bool ModelIsExternalSync() override;
  // Fills the list; answers the selected source.
  virtual LONG ModelGetClockSource(ClockSourceList* list) = 0;
  virtual NTSTATUS ModelSelectClockSource(LONG index) = 0;
  // Runs the clock-status update and answers the status.
  virtual LONG ModelGetClockStatus();
  // Passive level: whether the device is still there, asked of it (the engine's CheckPresent).
  virtual NTSTATUS ModelCheckPresent();
  virtual LONG ModelGetLastClockStatus();
  virtual ULONG ModelGetSampleRate();
  virtual ULONG ModelGetRateIndex(ULONG* sequence);
  virtual bool ModelIsRateSupported(ULONG rate);
  virtual ULONG ModelNearestRate(ULONG rate, ULONG* sequence);
  virtual ULONG ModelGetRateGranularity(ULONG rateIndex);
  virtual ULONG ModelGetScratchFrames();
  virtual VOID ModelGetFirmwareVersion(ULONG* major, ULONG* minor, ULONG* subMinor, ULONG* reserved);
  // Device-request pass-through (set C): the property record and the property data, with their lengths.
  virtual NTSTATUS ModelControlGet(const void* request, ULONG requestLength, PVOID data, ULONG dataLength);
  virtual NTSTATUS ModelControlSet(const void* request, ULONG requestLength, PVOID data, ULONG dataLength);
  virtual NTSTATUS ModelCommand(ULONG command);
  virtual NTSTATUS ModelSetSpdifMode(bool enable);
  virtual bool ModelIsUnavailable();
  virtual bool ModelGetEngineFlag();
  virtual HRESULT ModelApplySetting(bool flag, USHORT value);
  virtual HRESULT ModelQueryOption(ULONG* option);
  virtual NTSTATUS ModelGetDataBlock(UCHAR* block);  // 1024 bytes
  virtual NTSTATUS ModelBuildAudioConfig(ULONG sequence, AudioConfiguration* configuration);
  virtual NTSTATUS ModelBuildMidiConfig(ULONG sequence, MidiConfiguration* configuration);
  // 0 or more when applied, 1 when it was the configuration applied already, -3 when the ring could not
  // take it (an empty configuration is applied instead), E_INVALIDARG with more than 4 rates.
  virtual LONG ModelApplyAudioConfig(const AudioConfiguration* configuration);
  virtual LONG ModelApplyMidiConfig(const MidiConfiguration* configuration);
  virtual UsbAudioEngine* ModelGetEngine() = 0;
  // The poll timer's callback, at passive level.
  virtual VOID ModelPoll();
  // Passive level, for a client about to run: STATUS_SUCCESS when the streams can start (the engine's
  // PrepareStart), else the status the client fails with.
  virtual NTSTATUS ModelPrepareStart();
  // Passive level, after a client selected a rate: whether the device runs at the selected rate now (the
  // engine's ApplySelectedRate), else the status the client fails with.
  virtual NTSTATUS ModelApplySelectedRate();
  // After a client's activation: STATUS_SUCCESS while the streams run or a start waits, else why they do
  // not (the engine's StreamingStatus).
  virtual NTSTATUS ModelStreamingStatus();

  // Destroys the model: waits for its poll work, then the engine goes. Passive level.
  virtual ~HardwareModel();

  // The device the model belongs to.
  DeviceContext* Owner() const { return owner; }
  DeviceLifetime* ModelLifetime() override;
  VOID ModelOfferCarriedRates() override;

 protected:
  HardwareModel(DeviceContext* owner, ULONG captureDelay);
  HardwareModel(const HardwareModel&) = delete;
  HardwareModel& operator=(const HardwareModel&) = delete;

  // The second half of construction, once the product's operations are in place: applies the first
  // configurations and sets the ring's start delay.
  VOID ApplyInitialConfiguration();
  // Starts the poll while an external source is selected, stops it otherwise.
  VOID UpdatePoll();
  LONG ModelUpdateClockStatus();

  DeviceContext* owner;
  volatile LONG configSequence;
  LONG previousConfigSequence;
  LONG midiConfigSequence;
  volatile LONG started;
  volatile LONG selectedClockSource;
  UCHAR unavailable;
  volatile LONG statusBusy;
  volatile LONG clockStatus;
  ULONG lastExternalRate;
  ULONG lastMeasuredRate;
  UCHAR engineWasStreaming;
  // The product's rates (bit i: its i-th) the device's endpoints have room for, as the last open found
  // (or, after the device's clock outran them at a rate, the last time no client was active);
  // configurations list only these.
  volatile LONG carriedRates;
  KSPIN_LOCK configLock;
  PeriodicTimer pollTimer;
  DeviceNotify* notify;
  UsbAudioEngine engine;

 private:
  static PERIODIC_TIMER_CALLBACK PollThunk;
};

// Makes the hardware model of a device being added (pool "PcNw", freed with TarvixModel::Destroy); null
// without pool. Passive level.
typedef HardwareModel* HARDWARE_MODEL_CREATE(DeviceContext* owner, ULONG captureDelay);
// The maker of the models of devices added from now on: the product's unless another was set (a
// description of an interface the product's does not cover, such as one with MIDI ports); null restores
// the product's. Passive level, while no device is being added.
VOID SetHardwareModelCreate(HARDWARE_MODEL_CREATE* create);
HardwareModel* CreateHardwareModel(DeviceContext* owner, ULONG captureDelay);

// The product: one internal clock source, two line inputs and two line outputs.
class TarvixModel : public HardwareModel {
 public:
  // Allocates and constructs the model ("PcNw"); null without pool. Passive level.
  static TarvixModel* Create(DeviceContext* owner, ULONG captureDelay);
  // Destroys and frees a model made by Create. Passive level.
  static VOID Destroy(HardwareModel* model);

  PCWSTR ModelGetHardwareId() override;
  LONG ModelGetClockSource(ClockSourceList* list) override;
  NTSTATUS ModelSelectClockSource(LONG index) override;
  UsbAudioEngine* ModelGetEngine() override;

 protected:
  TarvixModel(DeviceContext* owner, ULONG captureDelay);
  friend class TarvixModelTestAccess;
};
