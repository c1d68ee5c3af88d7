/*
 * Keeps the MIDI configuration, the listener pointer and the per-port output queues behind one
 * queued spin lock. Attach runs once and fills the queue array. After that, SubmitOutput checks a
 * client's sequence and port against the configuration and the queue count, routes the buffer to
 * that port's queue, and wakes the engine's sender outside the lock when the queue asks. The
 * engine's tick drains each queue through BuildPackets. The Drop calls empty the queues, and
 * buffers come back to the listener through ReleaseBuffer.
 */
#include "UsbMidiEndpoint.h"

#include <winerror.h>

#include <new>

#include "MidiEngine.h"
#include "MidiOutputQueue.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"

UsbMidiEndpoint::UsbMidiEndpoint()
    : lock_(0), listener_(nullptr), configuration_{}, queues_(nullptr), queueCount_(0), engine_(nullptr) {
  KeInitializeSpinLock(&lock_);
  // Until ApplyConfiguration runs, the zeroed configuration has outputCount 0, so SubmitOutput
  // refuses every port whatever sequence it is given.
  configuration_.sequence = 0xFFFFFFFF;
}

UsbMidiEndpoint::~UsbMidiEndpoint() {
  // Each queue was placement-constructed in its own pool block, so it is destroyed explicitly
  // before its block is freed.
  for (ULONG i = 0; i < queueCount_; ++i) {
    queues_[i]->~MidiOutputQueue();
    ExFreePoolWithTag(queues_[i], POOL_TAG_ENDPOINT_QUEUE);
  }
  if (queues_ != nullptr) ExFreePoolWithTag(queues_, POOL_TAG_ENDPOINT_QUEUE);
}

NTSTATUS UsbMidiEndpoint::Attach(MidiEngine* engine, ULONG outputPorts) {
  engine_ = engine;
  if (outputPorts == 0) return STATUS_SUCCESS;
  // The array holds only pointers: with outputPorts 3 on a 64-bit build it is 24 bytes.
  auto** queues = static_cast<MidiOutputQueue**>(
      ExAllocatePoolWithTag(NonPagedPoolNx, outputPorts * sizeof(MidiOutputQueue*), POOL_TAG_ENDPOINT_QUEUE));
  if (queues == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  ULONG built = 0;
  // A failed block stops the loop. The queues built so far are kept and published with their
  // count, and the destructor frees them.
  for (; built < outputPorts; ++built) {
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiOutputQueue), POOL_TAG_ENDPOINT_QUEUE);
    if (memory == nullptr) break;
    queues[built] = new (memory) MidiOutputQueue(this);
  }
  // Array and count are published together under the lock, so PortCount and SubmitOutput never see
  // one without the other.
  QueuedSpinLock lock(&lock_);
  queues_ = queues;
  queueCount_ = built;
  return built == outputPorts ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

VOID UsbMidiEndpoint::SetListener(MidiListener* listener) {
  QueuedSpinLock lock(&lock_);
  // The release store pairs with the acquire load in Listener, which readers call without the
  // lock.
  __atomic_store_n(&listener_, listener, __ATOMIC_RELEASE);
}

MidiListener* UsbMidiEndpoint::Listener() { return __atomic_load_n(&listener_, __ATOMIC_ACQUIRE); }

VOID UsbMidiEndpoint::WakeSender() {
  if (engine_ != nullptr) engine_->RequestMidi();
}

VOID UsbMidiEndpoint::ReleaseBuffer(MidiOutputClient* client, const UCHAR* buffer) {
  if (MidiListener* listener = Listener()) listener->OnOutputBufferDone(client, buffer);
}

MidiOutputParseState* UsbMidiEndpoint::GetParseState(MidiOutputClient* client) {
  MidiListener* listener = Listener();
  return listener != nullptr ? listener->GetOutputParseState(client) : nullptr;
}

NTSTATUS UsbMidiEndpoint::GetConfiguration(MidiConfiguration* configuration) {
  QueuedSpinLock lock(&lock_);
  *configuration = configuration_;
  return STATUS_SUCCESS;
}

LONG UsbMidiEndpoint::SubmitOutput(ULONG sequence, ULONG port, LONGLONG time, const UCHAR* bytes, ULONG count,
                                   MidiOutputClient* client) {
  LONG answer;
  bool wake = false;
  {
    QueuedSpinLock lock(&lock_);
    // The configuration may name more ports than the device has queues for.
    if (sequence != configuration_.sequence || port >= configuration_.outputCount || port >= queueCount_) {
      return kNoSuchPort;
    }
    answer = queues_[port]->Submit(time, bytes, count, client, &wake);
  }
  // The wake comes after the lock is dropped, so RequestMidi runs without the endpoint lock held.
  if (wake) WakeSender();
  return answer;
}

LONG UsbMidiEndpoint::ApplyConfiguration(const MidiConfiguration* configuration) {
  // The running check is made before the lock is taken.
  if (engine_ != nullptr && engine_->IsMidiRunning()) return E_FAIL;
  QueuedSpinLock lock(&lock_);
  configuration_ = *configuration;
  // The listener and the engine receive the endpoint's own copy, while the lock is still held.
  if (MidiListener* listener = Listener()) listener->OnConfigurationChanged(&configuration_);
  if (engine_ != nullptr) engine_->SetMidiConfiguration(&configuration_);
  return S_OK;
}

ULONG UsbMidiEndpoint::PortCount() {
  QueuedSpinLock lock(&lock_);
  return queueCount_;
}

LONG UsbMidiEndpoint::BuildPackets(ULONG port, LONGLONG deadline, UCHAR packet[4], LONGLONG* wait) {
  // The queues are built before the MIDI side can run and live as long as the endpoint.
  if (port >= queueCount_) return E_INVALIDARG;
  return queues_[port]->BuildPackets(deadline, packet, wait);
}

VOID UsbMidiEndpoint::DropClient(MidiOutputClient* client) {
  // Walks the ports from the last down to 0.
  for (ULONG port = queueCount_; port-- > 0;) queues_[port]->DropClient(client);
}

VOID UsbMidiEndpoint::DropLongMessages() {
  for (ULONG port = 0; port < queueCount_; ++port) queues_[port]->DropLongMessages();
}

VOID UsbMidiEndpoint::EndMessageInProgress(ULONG port) {
  if (port < queueCount_) queues_[port]->EndMessageInProgress();
}

ULONG UsbMidiEndpoint::PortsCutShort() {
  ULONG ports = 0;
  // Only 32 ports fit the mask: with ports 0 and 2 cut short the answer is binary 101, that is 5.
  for (ULONG port = 0; port < queueCount_ && port < 32; ++port) {
    if (queues_[port]->CutShort()) ports |= 1u << port;
  }
  return ports;
}
