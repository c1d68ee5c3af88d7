// A client of a wave filter as the operating system's audio engine is one: it opens the filter through its
// interface path, asks the pin for a format (data intersection), creates the pin with it, runs it, and
// streams frames through it, each frame one stream request. Everything goes through user mode's own calls
// (CreateFileW, DeviceIoControl, KsCreatePin, CloseHandle).
//
// Device I/O is synchronous, so each submitted frame travels on a thread of the machine until the pin
// completes it: a worker of the client's, which then waits for its next frame. There are only ever as many
// workers as frames were out at once, however long the stream runs. A submission returns once its frame
// waits in the pin's queue, so frames reach the pin in the order they were submitted; it comes from a thread
// outside the machine (a test's, the main job's), which sleeps meanwhile. Once the machine has settled
// (sim::Settle) every frame the pin completed has been collected, which lets a test step the clock and then
// read exactly what came back.
#pragma once

#include <windows.h>

#include <ks.h>
#include <ksmedia.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace audiostack {

struct CompletedFrame {
  DWORD error;  // ERROR_SUCCESS or the request's Win32 error
  std::vector<BYTE> data;
  ULONG dataUsed;
  ULONG optionsFlags;
  LONGLONG presentationTime;
};

// The paths of the enabled filter interfaces of `category` (KSCATEGORY_RENDER, KSCATEGORY_CAPTURE...), as
// the configuration manager lists them.
std::vector<std::u16string> FilterPaths(const GUID& category);

// The range a client asks a pin to intersect with: PCM as WAVEFORMATEX, up to `channels` channels of
// `minBits` to `maxBits` bits at `minRate` to `maxRate` Hz.
KSDATARANGE_AUDIO PcmRange(ULONG channels, ULONG minBits, ULONG maxBits, ULONG minRate, ULONG maxRate);

class AudioStackClient {
 public:
  // Opens the filter for reading and writing, shared as the audio engine opens it.
  explicit AudioStackClient(std::u16string_view filterPath);
  // Stops and closes the pin, then the filter.
  ~AudioStackClient();
  AudioStackClient(const AudioStackClient&) = delete;
  AudioStackClient& operator=(const AudioStackClient&) = delete;

  bool IsOpen() const { return filter_ != INVALID_HANDLE_VALUE; }
  // The Win32 error of the last call that failed.
  DWORD LastError() const { return lastError_; }

  // The number of pin types; 0 when the query fails.
  ULONG PinTypes();
  // The format pin type `pinId` makes of the client's range; empty when the pin finds none.
  std::vector<BYTE> Intersect(ULONG pinId, const KSDATARANGE_AUDIO& range);
  // Whether pin type `pinId` would take `format` (the filter's proposal check).
  bool ProposeFormat(ULONG pinId, const std::vector<BYTE>& format);
  bool CreatePin(ULONG pinId, const std::vector<BYTE>& format);
  // The open pin's connection format, and a change of it.
  std::vector<BYTE> PinFormat();
  bool SetPinFormat(const std::vector<BYTE>& format);
  // Moves the pin to `state` (the layer takes it there one step at a time).
  bool SetState(KSSTATE state);
  // Stops and closes the pin; frames still out come back (as cancelled).
  void ClosePin();

  // One frame: a capture pin fills `bytes` zero bytes; a render pin plays `data`.
  void SubmitCapture(ULONG bytes);
  void SubmitRender(std::vector<BYTE> data);
  // The oldest frame submitted, once it has completed, waiting up to `timeoutMs` of real time for it (the
  // way the audio engine waits on its oldest request). False when it has not come back.
  bool Collect(CompletedFrame* frame, DWORD timeoutMs = 0);
  // Frames submitted and not collected yet.
  size_t Outstanding() const;

 private:
  struct Submission;
  struct Worker;
  void Submit(std::shared_ptr<Submission> submission, DWORD code);
  // An idle worker, or a new one; under the mutex.
  Worker* IdleWorker();
  void RunWorker(Worker* worker);
  // Ends and joins every worker; their frames must have come back.
  void EndWorkers();
  bool Fail();

  HANDLE filter_ = INVALID_HANDLE_VALUE;
  HANDLE pin_ = nullptr;
  bool capture_ = false;
  DWORD lastError_ = ERROR_SUCCESS;

  mutable std::mutex mutex_;
  std::condition_variable completed_;
  // In submission order, until collected.
  std::deque<std::shared_ptr<Submission>> submissions_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
};

}  // namespace audiostack
