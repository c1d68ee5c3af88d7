// The driver object an ASIO host creates: up to four units of the product presented as one ASIO device.
// Each unit is reached through its control filter; the units' input and output channels are numbered
// slot by slot into one numbering per direction. The master unit, slot 0 when that is open and otherwise
// the last open slot, carries every request that concerns the device as a whole.
//
// The host calls in on its own threads; the object has no lock of its own.
#pragma once

#include <ControlFilterRecords.h>
#include <windows.h>

#include <cstdint>

#include "AsioInterface.h"
#include "ComObjectBase.h"

class AggregateAsioDevice final : public AsioInterface, public ComObjectBase {
 public:
  static constexpr uint32_t kMaxDevices = 4;
  // Channels of one direction, all units together.
  static constexpr uint32_t kMaxChannels = 80;
  // Channels of one direction a unit can stream: the entries of its buffer map. A unit that reports more
  // contributes only these.
  static constexpr uint32_t kMaxUnitChannels = ASIOSESSION_CHANNELS;
  // Rounds of the rate-state and rate-by-index pair getSampleRate tries before it gives up.
  static constexpr int kSampleRateReads = 8;

  // Construction never fails; whether units were found and set up is what `init` reports.
  AggregateAsioDevice(IUnknown* outer, HRESULT* result);
  ~AggregateAsioDevice() override;

  // The product GUID yields the IASIO interface, referenced through the owner.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // ---- IASIO ----
  ASIOBool init(void* systemHandle) override;
  void getDriverName(char* name) override;
  int32_t getDriverVersion() override;
  void getErrorMessage(char* text) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(int32_t* numInputChannels, int32_t* numOutputChannels) override;
  ASIOError getLatencies(int32_t* inputLatency, int32_t* outputLatency) override;
  ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferredSize, int32_t* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
  ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getClockSources(ASIOClockSource* clocks, int32_t* numSources) override;
  ASIOError setClockSource(int32_t reference) override;
  ASIOError getSamplePosition(ASIOSamples* samplePosition, ASIOTimeStamp* timeStamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* bufferInfos, int32_t numChannels, int32_t bufferSize,
                          ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override;
  ASIOError future(int32_t selector, void* optional) override;
  ASIOError outputReady() override;

  // ---- units ----
  // Puts the unit whose control filter has this device path ("LastPath") into the next free slot. False
  // when the four slots are filled or the path does not fit in MAX_PATH characters.
  bool FillSlot(const WCHAR* controlFilterPath);
  // Opens the filled slots' control filters for this process alone and makes one device of the units that
  // answer: reads each unit's information, reads the master's rate and sets it on every unit, finds the
  // largest buffer size, drops buffer events a previous session left, numbers the channels and loads the
  // clock sources. A unit that refuses the rate fails the set-up with a message box. The result is what
  // `init` reports.
  bool SetUpDevices();

 private:
  struct DeviceBlock {
    HANDLE handle = INVALID_HANDLE_VALUE;
    uint32_t open = 0;
    DeviceInfoRecord info{};
    WCHAR lastPath[MAX_PATH] = {};
  };

  // Where a global channel lives.
  struct ChannelRoute {
    HANDLE handle;
    uint32_t slot;
    uint32_t channelInUnit;
  };

  bool MasterOpen() const { return slots_[masterIndex_].open != 0; }
  HANDLE Master() const { return slots_[masterIndex_].handle; }
  void CloseSlot(uint32_t slot);
  bool OpenSlot(uint32_t slot);
  void NumberChannels();
  // The rate as the units take it: whole hertz. False for a rate no unit can run at (not finite, below
  // 1 Hz or past 32 bits).
  static bool WholeHertz(ASIOSampleRate rate, uint32_t* hertz);
  // Sets `rate` on every open slot; on a refusal the slots already switched go back to the cached rate.
  bool SetRateOnEveryUnit(uint32_t rate);
  bool IsCreated(const ASIOChannelInfo& info) const;

  // Sizes
  uint32_t largestBufferSize_ = 0;
  // Host
  ASIOCallbacks* callbacks_ = nullptr;
  // Devices
  uint32_t deviceCount_ = 0;
  DeviceBlock slots_[kMaxDevices];
  // Totals
  int32_t totalInputs_ = 0;
  int32_t totalOutputs_ = 0;
  // Streaming
  bool running_ = false;
  uint32_t masterIndex_ = 0;
  // Channel maps
  ChannelRoute inputRoutes_[kMaxChannels] = {};
  ChannelRoute outputRoutes_[kMaxChannels] = {};
  // Rate
  double cachedRate_ = 0;
  // Clocks: the master's list as last read
  ClockSourceList clockSources_ = {};
  // Flags
  uint32_t currentClockSource_ = 0;
  uint32_t setUpResult_ = 0;
  // Time
  ASIOTime time_ = {};
  // Buffers: the channel numbers of the created buffers, in creation order
  int32_t createdInputChannels_[kMaxChannels];
  int32_t createdOutputChannels_[kMaxChannels];
  int32_t bufferSizeInUse_ = 0;
  uint32_t createdInputCount_ = 0;
  uint32_t createdOutputCount_ = 0;
  // State
  bool initialised_ = false;
  bool timeInfoMode_ = false;
  // Text
  char errorText_[128] = {};
};

// The create function of the factory table: a new driver object, or null when it cannot be allocated.
ComObjectBase* CreateAggregateAsioDevice(IUnknown* outer, HRESULT* result);
