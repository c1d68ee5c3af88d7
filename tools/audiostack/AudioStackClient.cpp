/*
 * Drives a kernel-streaming wave filter from user mode: it lists filter interface paths, opens a
 * filter, queries and negotiates a pin format through IOCTL_KS_PROPERTY, creates a pin with
 * KsCreatePin, and then streams frames. Each SubmitCapture or SubmitRender wraps a buffer and its
 * KSSTREAM_HEADER in a Submission, queues it in submissions_, and hands a DeviceIoControl closure
 * to a Worker thread, which is reused through idle_. The worker records the result under mutex_
 * and signals completed_, and Collect hands frames back strictly oldest first. ClosePin must stop
 * the pin before EndWorkers joins the workers, since a blocked request returns only once the pin
 * gives it back.
 */
#include "AudioStackClient.h"

#include <cfgmgr32.h>
#include <sim/MachineThread.h>

#include <chrono>
#include <functional>
#include <cstring>

namespace audiostack {

// Fills only the fields a data intersection looks at; everything else stays zero from
// value-initialization. FormatSize covers the whole KSDATARANGE_AUDIO, so the filter also reads
// the channel, bit and rate limits that follow the KSDATARANGE header.
KSDATARANGE_AUDIO PcmRange(ULONG channels, ULONG minBits, ULONG maxBits, ULONG minRate, ULONG maxRate) {
  KSDATARANGE_AUDIO range{};
  range.DataRange.FormatSize = sizeof range;
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  range.MaximumChannels = channels;
  range.MinimumBitsPerSample = minBits;
  range.MaximumBitsPerSample = maxBits;
  range.MinimumSampleFrequency = minRate;
  range.MaximumSampleFrequency = maxRate;
  return range;
}

// The size and the list come from two separate calls, so the loop repeats both when an interface
// arrives in between; any other failure gives an empty vector.
std::vector<std::u16string> FilterPaths(const GUID& category) {
  GUID wanted = category;
  for (;;) {
    ULONG length = 0;
    if (CM_Get_Device_Interface_List_SizeW(&length, &wanted, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT) !=
        CR_SUCCESS) {
      return {};
    }
    std::u16string list(length, u'\0');
    CONFIGRET result = CM_Get_Device_Interface_ListW(&wanted, nullptr, list.data(), length,
                                                     CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    if (result == CR_BUFFER_SMALL) continue;  // the list grew since its size was asked
    if (result != CR_SUCCESS) return {};
    std::vector<std::u16string> paths;
    // The list is null-separated strings closed by an empty one: for "A\0B\0\0" the loop takes A
    // (0..1) and B (2..3), then stops at index 4 on the empty entry. A list holding only its
    // closing null yields no paths.
    for (size_t start = 0; start < list.size() && list[start] != u'\0';) {
      size_t end = list.find(u'\0', start);
      paths.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return paths;
  }
}

// Shared by submissions_ and the worker's closure, so the header and buffer stay alive for
// whichever holder releases them last. header.Data points into data, so data must not change size
// once it has been submitted.
struct AudioStackClient::Submission {
  KSSTREAM_HEADER header{};
  std::vector<BYTE> data;
  bool finished = false;  // under the client's mutex
  // Written under the mutex together with finished; Collect reads it only after it sees finished.
  DWORD error = ERROR_SUCCESS;
};

// One thread per frame that is out at the same time; workers_ owns it, and idle_ lists it while it
// waits for another frame.
struct AudioStackClient::Worker {
  HANDLE wake = nullptr;  // auto-reset: a frame was handed over, or the worker is to end
  std::function<void()> frame;  // under the client's mutex, as is `end`
  bool end = false;
  std::unique_ptr<sim::MachineThread> thread;
};

AudioStackClient::AudioStackClient(std::u16string_view filterPath) {
  // Copied into a string so CreateFileW gets a null-terminated path; on failure filter_ stays
  // INVALID_HANDLE_VALUE, which IsOpen tests.
  std::u16string path(filterPath);
  filter_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  if (filter_ == INVALID_HANDLE_VALUE) lastError_ = GetLastError();
}

AudioStackClient::~AudioStackClient() {
  // The pin goes first, because stopping it returns every outstanding request, and only then can
  // the workers be joined.
  ClosePin();
  if (IsOpen()) CloseHandle(filter_);
}

// Always returns false, so callers can end a boolean expression with `|| Fail()` and record
// GetLastError right where the failure happened.
bool AudioStackClient::Fail() {
  lastError_ = GetLastError();
  return false;
}

// A result of 0 does not by itself say whether the query failed or the filter has no pin types.
ULONG AudioStackClient::PinTypes() {
  KSPROPERTY request{};
  request.Set = KSPROPSETID_Pin;
  request.Id = KSPROPERTY_PIN_CTYPES;
  request.Flags = KSPROPERTY_TYPE_GET;
  ULONG count = 0;
  DWORD returned = 0;
  if (!DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), &count, sizeof(count), &returned,
                       nullptr)) {
    Fail();
    return 0;
  }
  return count;
}

std::vector<BYTE> AudioStackClient::Intersect(ULONG pinId, const KSDATARANGE_AUDIO& range) {
  // KSP_PIN, then the client's ranges as a KSMULTIPLE_ITEM.
  std::vector<BYTE> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + sizeof(range));
  KSP_PIN pin{};
  pin.Property.Set = KSPROPSETID_Pin;
  pin.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
  pin.Property.Flags = KSPROPERTY_TYPE_GET;
  pin.PinId = pinId;
  // Size counts the KSMULTIPLE_ITEM itself plus the one range that follows it; Count is 1.
  KSMULTIPLE_ITEM list{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + sizeof(range)), 1};
  std::memcpy(request.data(), &pin, sizeof(pin));
  std::memcpy(request.data() + sizeof(pin), &list, sizeof(list));
  std::memcpy(request.data() + sizeof(pin) + sizeof(list), &range, sizeof(range));
  // The first call has no output buffer and must fail with ERROR_MORE_DATA to report the size it
  // needs; success or any other error means no format, and the result is empty.
  DWORD size = 0;
  if (DeviceIoControl(filter_, IOCTL_KS_PROPERTY, request.data(), static_cast<DWORD>(request.size()), nullptr, 0,
                      &size, nullptr) ||
      GetLastError() != ERROR_MORE_DATA) {
    Fail();
    return {};
  }
  std::vector<BYTE> format(size);
  if (!DeviceIoControl(filter_, IOCTL_KS_PROPERTY, request.data(), static_cast<DWORD>(request.size()), format.data(),
                       size, &size, nullptr)) {
    Fail();
    return {};
  }
  // Shrinks to the bytes actually returned, which can be fewer than the size first reported.
  format.resize(size);
  return format;
}

bool AudioStackClient::ProposeFormat(ULONG pinId, const std::vector<BYTE>& format) {
  KSP_PIN request{};
  request.Property.Set = KSPROPSETID_Pin;
  request.Property.Id = KSPROPERTY_PIN_PROPOSEDATAFORMAT;
  request.Property.Flags = KSPROPERTY_TYPE_SET;
  request.PinId = pinId;
  // A SET property's value travels in DeviceIoControl's output buffer, which takes a writable
  // pointer, hence the copy.
  std::vector<BYTE> data(format);
  DWORD returned = 0;
  return DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), data.data(),
                         static_cast<DWORD>(data.size()), &returned, nullptr) ||
         Fail();
}

std::vector<BYTE> AudioStackClient::PinFormat() {
  KSPROPERTY request{};
  request.Set = KSPROPSETID_Connection;
  request.Id = KSPROPERTY_CONNECTION_DATAFORMAT;
  request.Flags = KSPROPERTY_TYPE_GET;
  DWORD size = 0;
  // Uses the same size probe as Intersect, but on the pin handle, so it needs a successful
  // CreatePin first.
  if (DeviceIoControl(pin_, IOCTL_KS_PROPERTY, &request, sizeof(request), nullptr, 0, &size, nullptr) ||
      GetLastError() != ERROR_MORE_DATA) {
    Fail();
    return {};
  }
  std::vector<BYTE> format(size);
  if (!DeviceIoControl(pin_, IOCTL_KS_PROPERTY, &request, sizeof(request), format.data(), size, &size, nullptr)) {
    Fail();
    return {};
  }
  format.resize(size);
  return format;
}

bool AudioStackClient::SetPinFormat(const std::vector<BYTE>& format) {
  KSPROPERTY request{};
  request.Set = KSPROPSETID_Connection;
  request.Id = KSPROPERTY_CONNECTION_DATAFORMAT;
  request.Flags = KSPROPERTY_TYPE_SET;
  std::vector<BYTE> data(format);
  DWORD returned = 0;
  return DeviceIoControl(pin_, IOCTL_KS_PROPERTY, &request, sizeof(request), data.data(),
                         static_cast<DWORD>(data.size()), &returned, nullptr) ||
         Fail();
}

bool AudioStackClient::CreatePin(ULONG pinId, const std::vector<BYTE>& format) {
  // Refuses a second pin, and a format too short to hold its KSDATAFORMAT header.
  if (pin_ || format.size() < sizeof(KSDATAFORMAT)) {
    lastError_ = ERROR_INVALID_PARAMETER;
    return false;
  }
  KSP_PIN flowRequest{};
  flowRequest.Property.Set = KSPROPSETID_Pin;
  flowRequest.Property.Id = KSPROPERTY_PIN_DATAFLOW;
  flowRequest.Property.Flags = KSPROPERTY_TYPE_GET;
  flowRequest.PinId = pinId;
  KSPIN_DATAFLOW flow{};
  DWORD returned = 0;
  if (!DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &flowRequest, sizeof(flowRequest), &flow, sizeof(flow), &returned,
                       nullptr)) {
    return Fail();
  }
  // KsCreatePin takes the KSPIN_CONNECT followed directly by the data format, in one contiguous
  // buffer.
  std::vector<BYTE> create(sizeof(KSPIN_CONNECT) + format.size());
  KSPIN_CONNECT connect{};
  connect.Interface.Set = KSINTERFACESETID_Standard;
  connect.Interface.Id = KSINTERFACE_STANDARD_STREAMING;
  connect.Medium.Set = KSMEDIUMSETID_Standard;
  connect.Medium.Id = KSMEDIUM_STANDARD_DEVIO;
  connect.PinId = pinId;
  connect.Priority = {KSPRIORITY_NORMAL, 1};
  std::memcpy(create.data(), &connect, sizeof(connect));
  std::memcpy(create.data() + sizeof(connect), format.data(), format.size());
  // The pin's dataflow decides the access: an OUT pin produces data, so the client reads
  // (capture); any other flow is written to (render).
  capture_ = flow == KSPIN_DATAFLOW_OUT;
  HANDLE pin = nullptr;
  DWORD error = KsCreatePin(filter_, reinterpret_cast<PKSPIN_CONNECT>(create.data()),
                            capture_ ? GENERIC_READ : GENERIC_WRITE, &pin);
  // On failure pin_ stays null, so a later CreatePin can try again.
  if (error != ERROR_SUCCESS) {
    lastError_ = error;
    return false;
  }
  pin_ = pin;
  return true;
}

bool AudioStackClient::SetState(KSSTATE state) {
  KSPROPERTY request{};
  request.Set = KSPROPSETID_Connection;
  request.Id = KSPROPERTY_CONNECTION_STATE;
  request.Flags = KSPROPERTY_TYPE_SET;
  DWORD returned = 0;
  return DeviceIoControl(pin_, IOCTL_KS_PROPERTY, &request, sizeof(request), &state, sizeof(state), &returned,
                         nullptr) ||
         Fail();
}

void AudioStackClient::ClosePin() {
  if (!pin_) return;
  // Stopping sends every frame back: a frame's request holds the pin's handle until then.
  SetState(KSSTATE_STOP);
  CloseHandle(pin_);
  pin_ = nullptr;
  // The workers can be joined only after the stop has returned their requests; joining first would
  // wait on threads still blocked in DeviceIoControl.
  EndWorkers();
}

void AudioStackClient::EndWorkers() {
  // Takes the workers out and marks each one to end under the mutex, then signals and joins them
  // outside it, because a worker publishing a result needs that mutex.
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
    // idle_ holds raw pointers into workers_, so it is emptied together with the swap.
    idle_.clear();
    for (auto& worker : workers) worker->end = true;
  }
  for (auto& worker : workers) SetEvent(worker->wake);
  for (auto& worker : workers) {
    // The thread is released before its event is closed, since the worker may wait on that event
    // until it exits.
    worker->thread.reset();
    CloseHandle(worker->wake);
  }
}

AudioStackClient::Worker* AudioStackClient::IdleWorker() {
  // Reuses the most recently idled worker; otherwise it starts a new one, so the number of workers
  // grows only to the most frames that were out at once.
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    return worker;
  }
  auto worker = std::make_unique<Worker>();
  // Auto-reset, so each SetEvent wakes the worker for exactly one pass of its loop.
  worker->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Worker* raw = worker.get();
  // The caller holds mutex_, so the new thread's first lock waits until Submit has stored the
  // frame.
  worker->thread = std::make_unique<sim::MachineThread>("audio stack frame", [this, raw] { RunWorker(raw); });
  workers_.push_back(std::move(worker));
  return raw;
}

// Waits on the machine's own event, so an idle worker lets the machine settle.
void AudioStackClient::RunWorker(Worker* worker) {
  for (;;) {
    WaitForSingleObject(worker->wake, INFINITE);
    std::function<void()> frame;
    {
      std::lock_guard lock(mutex_);
      // end is checked before the frame is taken, so a worker that is ending runs nothing more.
      if (worker->end) return;
      frame.swap(worker->frame);
    }
    // Runs without the mutex because DeviceIoControl blocks until the pin completes the request,
    // and the closure itself locks the mutex to publish the result.
    if (frame) frame();
    std::lock_guard lock(mutex_);
    // A worker marked to end is not put back, since EndWorkers has already cleared idle_.
    if (!worker->end) idle_.push_back(worker);
  }
}

void AudioStackClient::SubmitCapture(ULONG bytes) {
  auto submission = std::make_shared<Submission>();
  // A zeroed buffer of `bytes` bytes; DataUsed stays 0 for the driver to fill.
  submission->data.assign(bytes, 0);
  Submit(std::move(submission), IOCTL_KS_READ_STREAM);
}

void AudioStackClient::SubmitRender(std::vector<BYTE> data) {
  auto submission = std::make_shared<Submission>();
  submission->data = std::move(data);
  // A render frame reports every byte as used; Submit sets FrameExtent to the same size.
  submission->header.DataUsed = static_cast<ULONG>(submission->data.size());
  Submit(std::move(submission), IOCTL_KS_WRITE_STREAM);
}

void AudioStackClient::Submit(std::shared_ptr<Submission> submission, DWORD code) {
  // Set here, once the buffer is final, because Data points into data's storage.
  submission->header.Size = sizeof(KSSTREAM_HEADER);
  submission->header.FrameExtent = static_cast<ULONG>(submission->data.size());
  submission->header.Data = submission->data.data();
  Worker* worker;
  {
    std::lock_guard lock(mutex_);
    // Queued before the worker runs, so Collect's order is submission order, whichever worker
    // finishes first.
    submissions_.push_back(submission);
    // Captured now, so the closure uses the pin that was open when the frame was submitted.
    HANDLE pin = pin_;
    worker = IdleWorker();
    worker->frame = [this, pin, code, submission] {
      DWORD returned = 0;
      BOOL ok =
          DeviceIoControl(pin, code, nullptr, 0, &submission->header, sizeof(submission->header), &returned, nullptr);
      DWORD error = ok ? DWORD(ERROR_SUCCESS) : GetLastError();
      std::lock_guard guard(mutex_);
      submission->error = error;
      submission->finished = true;
      completed_.notify_all();
    };
  }
  // Setting the event counts the worker busy at once (sim/Activity.h). The audio engine's requests reach
  // the pin in the order it sends them: the next frame leaves only once this one waits in the pin's queue
  // (the worker then waits for the completion) or came back (the worker waits for its next frame).
  SetEvent(worker->wake);
  worker->thread->WaitUntilWaiting();
}

bool AudioStackClient::Collect(CompletedFrame* frame, DWORD timeoutMs) {
  std::unique_lock lock(mutex_);
  // Only the front submission counts. Example: frames 1 and 2 are out and 2 finishes first;
  // Collect returns false until 1 finishes, then returns 1, then 2.
  auto oldestFinished = [this] { return !submissions_.empty() && submissions_.front()->finished; };
  // A look without a wait must not cost a system call: a caller stepping the clock asks after every step.
  bool ready = timeoutMs == 0 ? oldestFinished()
                              : completed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), oldestFinished);
  if (!ready) return false;
  std::shared_ptr<Submission> oldest = std::move(submissions_.front());
  submissions_.pop_front();
  const KSSTREAM_HEADER& header = oldest->header;
  *frame = {oldest->error, std::move(oldest->data), header.DataUsed, header.OptionsFlags, header.PresentationTime.Time};
  return true;
}

size_t AudioStackClient::Outstanding() const {
  std::lock_guard lock(mutex_);
  return submissions_.size();
}

}  // namespace audiostack
