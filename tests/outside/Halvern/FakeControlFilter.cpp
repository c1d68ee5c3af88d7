/*
 * Answers the test driver's kernel-streaming device-control requests for a fake control filter.
 * Dispatch takes the mutex and sends property requests to Property, while event enable and disable
 * requests hold or drop the changed_ event reference. Property reads a header from the request,
 * takes the first 32-bit data word as the new value of a set, and answers gets from rate,
 * bufferSize, streaming or fixed records. Rate and buffer-size sets signal changed_, and Stop
 * signals stopped_, which is registered through a property. The destructor drops both references.
 */
#include "FakeControlFilter.h"

#include <ks.h>

#include <cstring>

#include "ControlFilterRecords.h"

namespace {

bool Is(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T>
bool Put(void* data, ULONG size, const T& value, ULONG_PTR* written) {
  if (size < sizeof value) return false;
  std::memcpy(data, &value, sizeof value);
  *written = sizeof value;
  return true;
}

// Nulling after the dereference makes a second call, such as the destructor after a disable, do
// nothing.
void Release(PRKEVENT& event) {
  if (event) ObDereferenceObject(event);
  event = nullptr;
}

}  // namespace

FakeControlFilter::~FakeControlFilter() {
  Release(changed_);
  Release(stopped_);
}

void FakeControlFilter::Changed() {
  // Takes no lock itself: its callers reach it through Dispatch, which already holds the mutex.
  if (changed_) KeSetEvent(changed_, 0, FALSE);
}

void FakeControlFilter::Stop() {
  // The lock keeps a concurrent release-notify request from dropping stopped_ while it is being
  // set.
  std::lock_guard lock(mutex);
  if (stopped_) KeSetEvent(stopped_, 0, FALSE);
}

NTSTATUS FakeControlFilter::Dispatch(PIRP irp, PIO_STACK_LOCATION stack) {
  std::lock_guard lock(mutex);
  auto& parameters = stack->Parameters.DeviceIoControl;
  // The request is read from Type3InputBuffer and answers go straight to irp->UserBuffer, with no
  // system buffer in between.
  void* input = parameters.Type3InputBuffer;
  switch (parameters.IoControlCode) {
    case IOCTL_KS_PROPERTY:
      return Property(input, parameters.InputBufferLength, irp->UserBuffer, parameters.OutputBufferLength,
                      &irp->IoStatus.Information);
    case IOCTL_KS_ENABLE_EVENT: {
      const auto* event = static_cast<const KSEVENT*>(input);
      const auto* data = static_cast<const KSEVENTDATA*>(irp->UserBuffer);
      // Only one change event is held at a time: a second enable while changed_ is set is refused,
      // as is any notification type other than an event handle.
      if (!Is(event->Set, KSPROPSETID_DriverControl) || event->Id != KSEVENT_DRIVERCONTROL_CHANGED || changed_ ||
          data->NotificationType != KSEVENTF_EVENT_HANDLE)
        return STATUS_INVALID_PARAMETER;
      ++enabledEvents;
      return ObReferenceObjectByHandle(data->EventHandle.Event, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode,
                                       reinterpret_cast<PVOID*>(&changed_), nullptr);
    }
    case IOCTL_KS_DISABLE_EVENT:
      // Drops whatever change event is held, without matching it to the disable request.
      --enabledEvents;
      Release(changed_);
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

NTSTATUS FakeControlFilter::Property(const void* request, ULONG requestSize, void* data, ULONG dataSize,
                                     ULONG_PTR* written) {
  if (requestSize < sizeof(ControlPropertyHeader)) return STATUS_INVALID_PARAMETER;
  const auto* header = static_cast<const ControlPropertyHeader*>(request);
  bool get = header->flags == KSPROPERTY_TYPE_GET;
  uint32_t word = 0;
  // For a set, a data buffer shorter than four bytes leaves word at 0, which matches no listed
  // rate and is outside the buffer-size range.
  if (!get && dataSize >= sizeof word) std::memcpy(&word, data, sizeof word);
  bool done = false;
  if (Is(header->set, KSPROPSETID_DriverControl)) {
    switch (header->id) {
      case KSPROPERTY_DRIVERCONTROL_VERSION:
        done = get && Put(data, dataSize, DriverVersionRecord{5, 10, 0, 6029, 0, 1, 2, 3, 0}, written);
        break;
      case KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE:
        if (get) {
          done = Put(data, dataSize, rate, written);
        } else {
          // E.g. 96000 matches the last listed rate and is stored; 32000 matches none and leaves
          // rate unchanged.
          for (uint32_t listed : kRates) done |= listed == word;
          if (done) rate = word;
          Changed();
        }
        break;
      case KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE:
        if (get) {
          done = Put(data, dataSize, bufferSize, written);
        } else if ((done = word >= 32 && word <= 4096)) {
          bufferSize = word;
          Changed();
        }
        break;
      case KSPROPERTY_DRIVERCONTROL_STREAMING_ACTIVE:
        done = get && Put(data, dataSize, streaming, written);
        break;
      case KSPROPERTY_DRIVERCONTROL_CLOCK_STATUS:
        done = get && Put(data, dataSize, uint32_t{1}, written);
        break;
      case KSPROPERTY_DRIVERCONTROL_STREAMING_UNAVAILABLE:
        done = get && Put(data, dataSize, uint32_t{0}, written);
        break;
      case KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE: {
        uint32_t index = 0;
        while (kRates[index] != rate) ++index;
        done = get && Put(data, dataSize, SampleRateStateRecord{7, 4, index, SAMPLE_RATE_NOT_ACTIVE}, written);
        break;
      }
      case KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX: {
        uint32_t index = static_cast<const IndexedPropertyRequest*>(request)->index;
        // The index must be below 4, the count of kRates.
        done = get && requestSize >= sizeof(IndexedPropertyRequest) && index < 4 &&
               Put(data, dataSize, SampleRateByIndexRecord{7, index, kRates[index]}, written);
        break;
      }
      case KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT: {
        HANDLE event = nullptr;
        // The event handle arrives in the data buffer, and only while no notification event is
        // already held.
        std::memcpy(&event, data, sizeof event);
        done = !get && !stopped_ &&
               NT_SUCCESS(ObReferenceObjectByHandle(event, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode,
                                                    reinterpret_cast<PVOID*>(&stopped_), nullptr));
        break;
      }
      case KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT:
        Release(stopped_);
        done = !get;
        break;
    }
  } else if (Is(header->set, KSPROPSETID_AsioSession)) {
    switch (header->id) {
      case KSPROPERTY_ASIOSESSION_CLOCK_SOURCES:
        if (get) {
          ClockSourceList sources{};
          sources.count = 1;
          sources.entries[0] = {0, 0, 0, 1, "Internal"};
          done = Put(data, dataSize, sources, written);
        } else {
          // Only index 0, the single source listed by the get, is accepted.
          done = static_cast<const ClockSourceList*>(data)->entries[0].index == 0;
        }
        break;
      case KSPROPERTY_ASIOSESSION_LATENCIES:
        // Both latencies follow bufferSize: at 512 they are 544 and 576.
        done = get && Put(data, dataSize,
                          LatenciesRecord{static_cast<int32_t>(bufferSize) + 32, static_cast<int32_t>(bufferSize) + 64},
                          written);
        break;
      case KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO:
        done =
            get && Put(data, dataSize, BufferSizeInfoRecord{32, 4096, static_cast<int32_t>(bufferSize), -1}, written);
        break;
    }
  }
  // An unknown set or id leaves done false, as does a get into a short buffer.
  return done ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
