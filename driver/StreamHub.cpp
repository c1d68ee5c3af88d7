#include "StreamHub.h"

#include <new>

#include "AudioBufferRing.h"
#include "ClientList.h"
#include "HubNotify.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"

namespace {

// SetClientsActive values.
constexpr LONG kEngineStop = 0;
constexpr LONG kEngineFirstClient = 1;
constexpr LONG kEngineAnotherClient = 2;
// Periods one batch may end for a buffered client: a backlog holds less than two periods, so a batch ends at
// most three; the bound keeps an owner that hands ever shorter periods from holding the delivery.
constexpr ULONG kMaxPeriodsPerBatch = 4;

ULONG Min(ULONG a, ULONG b) { return a < b ? a : b; }

template <typename Client>
VOID Destroy(Client* client) {
  client->~Client();
  ExFreePoolWithTag(client, POOL_TAG_OBJECT);
}

}  // namespace

StreamHub::StreamHub(AudioBufferRing* ring)
    : notify_(nullptr),
      configuration_{},
      ring_(ring),
      buffered_(nullptr),
      direct_(nullptr),
      activeCount_(0),
      listLock_(0),
      activationLock_(0),
      configurationLock_(0),
      sequence_(0),
      activationOwner_(nullptr),
      deferred_(kNoChange) {
  KeInitializeSpinLock(&listLock_);
  KeInitializeSpinLock(&activationLock_);
  KeInitializeSpinLock(&configurationLock_);
  ring_->SetHub(this);
  AudioConfiguration configuration;
  ring_->GetConfiguration(&configuration);
  QueuedSpinLock lock(&configurationLock_);
  configuration_ = configuration;
  WriteRelease(&sequence_, static_cast<LONG>(configuration.sequence));
}

StreamHub::~StreamHub() { ring_->SetHub(nullptr); }

VOID StreamHub::SetNotify(HubNotify* notify) { notify_ = notify; }

VOID StreamHub::GetConfiguration(AudioConfiguration* configuration) {
  QueuedSpinLock lock(&configurationLock_);
  *configuration = configuration_;
}

ULONG StreamHub::ConfigurationSequence() { return static_cast<ULONG>(ReadAcquire(&sequence_)); }

VOID StreamHub::HubOnConfigurationChanged(const AudioConfiguration& configuration) {
  {
    QueuedSpinLock lock(&configurationLock_);
    configuration_ = configuration;
    WriteRelease(&sequence_, static_cast<LONG>(configuration.sequence));
  }
  ULONG sequence = configuration.sequence;
  QueuedSpinLock list(&listLock_);
  for (DirectStreamClient* client = direct_; client != nullptr; client = client->next) {
    BOOLEAN tell;
    {
      QueuedSpinLock guard(&client->lock);
      tell = client->active && client->sequence != sequence;
      if (tell) {
        client->position = StreamClient::kNotAligned;
        client->pending = 0;
      }
    }
    if (tell) {
      client->owner->OnConfigurationChanged(client, sequence);
    }
  }
  for (BufferedStreamClient* client = buffered_; client != nullptr; client = client->next) {
    BOOLEAN tell;
    {
      QueuedSpinLock guard(&client->lock);
      tell = client->active && client->sequence != sequence;
      if (tell) {
        client->position = StreamClient::kNotAligned;
      }
    }
    if (tell) {
      client->owner->OnConfigurationChanged(client, sequence);
    }
  }
}

VOID StreamHub::HubForwardRateChanged(ULONG sequence, ULONG rate) {
  if (notify_ != nullptr) {
    notify_->OnRateChanged(sequence, rate);
  }
}

ULONG StreamHub::HubDeliver(ULONG sequence, const void* const* planes, ULONG frames, ULONG alignmentPosition,
                            ULONG flags) {
  kernel::AssertHeld(ring_->DeliveryLock());
  AudioConfiguration configuration;
  GetConfiguration(&configuration);
  if (sequence != configuration.sequence) {
    return kNoClient;
  }
  ULONG currentSequence, rateIndex;
  ULONG rate = ring_->GetCurrentClockInfo(&currentSequence, &rateIndex);
  return HubDeliverWith(configuration, planes, frames, alignmentPosition, flags, rate);
}

ULONG StreamHub::HubDeliverWith(const AudioConfiguration& configuration, const void* const* planes, ULONG frames,
                                ULONG alignmentPosition, ULONG flags, ULONG rate, ULONGLONG batchTime) {
  // No allocation, no waiting.
  kernel::AssertHeld(ring_->DeliveryLock());
  ULONG sequence = configuration.sequence;
  if (sequence != ConfigurationSequence() || !HubHasActiveClients()) {
    return kNoClient;
  }
  ULONG result = rate;
  QueuedSpinLock list(&listLock_);
  DeliverDirect(sequence, frames, alignmentPosition, flags, &result);
  for (BufferedStreamClient* client = buffered_; client != nullptr; client = client->next) {
    DeliverBuffered(client, configuration, planes, frames, alignmentPosition, flags, batchTime, &result);
  }
  return result;
}

VOID StreamHub::DeliverDirect(ULONG sequence, ULONG frames, ULONG alignmentPosition, ULONG flags, ULONG* result) {
  for (DirectStreamClient* client = direct_; client != nullptr; client = client->next) {
    BOOLEAN reconfigure = FALSE;
    BOOLEAN written = FALSE;
    BOOLEAN kickEngine = FALSE;
    HRESULT write = S_OK;
    {
      QueuedSpinLock guard(&client->lock);
      if (!client->active) {
        continue;
      }
      client->pending -= static_cast<LONG>(frames);
      if (client->sequence != sequence) {
        client->position = StreamClient::kNotAligned;
        client->pending = 0;
        reconfigure = TRUE;
      } else if ((flags & AudioBufferRing::kRestartFlag) != 0) {
        client->restartRequest = TRUE;
      } else if (client->writePending) {
        if (client->position == StreamClient::kNotAligned) {
          client->position = static_cast<LONG>(alignmentPosition);
          *result = 1;
        }
        if (client->pending > 0) {
          *result = Min(*result, static_cast<ULONG>(client->pending));
        } else {
          write = WriteClientToRingLocked(client);
          kickEngine = write == E_PENDING;
          written = !kickEngine;
        }
      }
    }
    // The owner is called without the client's lock: the render pin takes its own lock first and the
    // client's after it.
    if (reconfigure) {
      client->owner->OnConfigurationChanged(client, sequence);
    }
    if (kickEngine) {
      ring_->Engine()->SetClientsActive(kEngineAnotherClient);
    }
    if (written) {
      if (write == AudioBufferRing::kRenderSkipped) {
        client->owner->OnStatusFlags(client, kStatusOutputMissed);
      }
      client->owner->OnPeriodComplete(client);
    }
  }
}

VOID StreamHub::DeliverBuffered(BufferedStreamClient* client, const AudioConfiguration& configuration,
                                const void* const* planes, ULONG frames, ULONG alignmentPosition, ULONG flags,
                                ULONGLONG batchTime, ULONG* result) {
  // The client's lock is taken once for the batch, and a second time only after its owner was told that a
  // period completed (the owner hands the next buffers and output in that call). The owner hears of
  // everything once the lock is dropped, in the order it happened.
  KLOCK_QUEUE_HANDLE handle;
  BOOLEAN taken = AcquireActivation(&handle);
  // The owner hears where the batch lies in the client's frames first, and may end the current period
  // within it. The client's frames count from the batch after the one that aligns it.
  // What this reads is settled by the locks held here without the client's: active changes only under the
  // activation lock, and the sequence only while the client is inactive (read after active, so never while
  // it may change); the position changes under the activation lock or the list lock, the stream frames
  // under the activation lock.
  kernel::AssertHeld(&activationLock_);
  BOOLEAN place = FALSE;
  LONGLONG batchStart = 0;
  if (client->active && client->sequence == configuration.sequence) {
    place = TRUE;
    batchStart = client->hasOutput && client->position == StreamClient::kNotAligned ? -static_cast<LONGLONG>(frames)
                                                                                    : client->streamFrames;
  }
  if (place && !client->owner->OnCaptureBatch(client, batchTime, frames, batchStart) && batchStart < 0) {
    // Not aligned yet, by the owner's choice: the batch passes this client by.
    ReleaseActivation(&handle, taken, kNoChange);
    return;
  }
  BOOLEAN stale = FALSE;
  BOOLEAN aligned = FALSE;
  BOOLEAN completed = FALSE;
  ULONG settled = 0;     // the status of the period settled before the transfer
  ULONG overflow = 0;    // the transfer's
  ULONG handedOver = 0;  // the status of output written at the batch's end
  BOOLEAN active;
  {
    QueuedSpinLock guard(&client->lock);
    active = client->active;
    if (active && client->sequence != configuration.sequence) {
      client->position = StreamClient::kNotAligned;
      stale = TRUE;
    } else if (active) {
      if (client->hasOutput && client->position == StreamClient::kNotAligned) {
        client->position = static_cast<LONG>(alignmentPosition);
        client->streamFrames = 0;
        aligned = TRUE;
      } else {
        // The period ends in this batch: its output must be in the ring now. A client that was given no
        // buffers yet has no period, and the output its owner hands with the first ones goes first.
        ULONG rest = client->fill >= client->period ? 0 : client->period - client->fill;
        if (client->hasOutput && rest <= frames && client->outputState != BufferedStreamClient::kOutputWritten &&
            client->fill != BufferedStreamClient::kNoBuffers) {
          settled = SettleOutputLocked(client);
        }
        client->TransferLocked(planes, configuration.inputSampleBytes,
                               configuration.inputChannels + configuration.inputExtraChannels,
                               configuration.inputChannelsPerPlane + configuration.inputExtraChannelsPerPlane, frames,
                               &overflow, &completed);
        client->streamFrames += frames;
      }
      if (!completed) {
        handedOver = FinishBatchLocked(client, aligned, result);
      }
    }
  }
  if (stale) {
    // The owner may deactivate the client from here: the activation lock is ours, so it is not taken again.
    client->owner->OnConfigurationChanged(client, configuration.sequence);
  } else if (active) {
    if (!aligned) {
      for (ULONG status : {flags, settled, overflow}) {
        if (status != 0) {
          client->owner->OnStatusFlags(client, status);
        }
      }
    }
    // A period that the backlog filled when its buffers came is over too: its owner hears of it in this
    // batch, not a batch late, so that a client whose periods are shorter than a batch keeps its place
    // (each round takes a new period's buffers, so the rounds end).
    for (ULONG round = 0; completed && round < kMaxPeriodsPerBatch; ++round) {
      client->owner->OnPeriodComplete(client);
      {
        QueuedSpinLock guard(&client->lock);
        handedOver = FinishBatchLocked(client, FALSE, result);
        completed = client->active && client->fill != BufferedStreamClient::kNoBuffers &&
                    client->fill >= client->period && !client->periodReported;
        if (completed) {
          if (client->hasOutput && client->outputState != BufferedStreamClient::kOutputWritten) {
            handedOver |= SettleOutputLocked(client);
          }
          client->periodReported = TRUE;
        }
      }
      if (handedOver != 0) {
        client->owner->OnStatusFlags(client, handedOver);
        handedOver = 0;
      }
    }
    if (handedOver != 0) {
      client->owner->OnStatusFlags(client, handedOver);
    }
  }
  ReleaseActivation(&handle, taken, kNoChange);
}

ULONG StreamHub::FinishBatchLocked(BufferedStreamClient* client, BOOLEAN aligned, ULONG* result) {
  kernel::AssertHeld(&activationLock_);
  kernel::AssertHeld(&client->lock);
  if (!aligned) {
    ULONG missing = client->fill < client->period ? client->period - client->fill
                                                  : client->period - Min(client->BufferedFrames(), client->period);
    *result = Min(*result, missing);
  }
  if (!client->hasOutput || !client->active) {
    return 0;
  }
  // Output handed over at a period boundary goes into the ring in the same batch.
  if (client->outputState == BufferedStreamClient::kOutputHanded) {
    return SettleOutputLocked(client);
  }
  if (client->outputState == BufferedStreamClient::kOutputNone) {
    *result = 1;
  }
  return 0;
}

ULONG StreamHub::SettleOutputLocked(BufferedStreamClient* client) {
  kernel::AssertHeld(&activationLock_);
  kernel::AssertHeld(&client->lock);
  ULONG status = 0;
  LONG before = client->position;
  if (client->outputState == BufferedStreamClient::kOutputHanded) {
    HRESULT write = ring_->RingWriteRender(client->sequence, &client->position, client->outputs, client->period,
                                           client->bytesPerSample, client->interleaved ? client->channels : 0,
                                           client->firstChannel);
    if (write < 0) {
      status = kStatusOutputMissed;
    }
  } else if (client->outputState == BufferedStreamClient::kOutputNone) {
    // Nothing was handed over for this period: it plays the silence already in the ring.
    status = kStatusOutputMissed;
  }
  // The period's place in the ring is used up whatever happened to its output, so the client stays
  // aligned with the capture stream.
  if (client->position == before) {
    client->position = static_cast<LONG>(ring_->RingAdvancePosition(static_cast<ULONG>(before), client->period));
  }
  client->outputState = BufferedStreamClient::kOutputWritten;
  return status;
}

DirectStreamClient* StreamHub::HubCreatePinClient(StreamClientOwner* owner) {
  void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(DirectStreamClient), POOL_TAG_OBJECT);
  if (memory == nullptr) {
    return nullptr;
  }
  DirectStreamClient* client = new (memory) DirectStreamClient(owner);
  QueuedSpinLock list(&listLock_);
  client->next = direct_;
  direct_ = client;
  return client;
}

BufferedStreamClient* StreamHub::CreateBufferedClient(StreamClientOwner* owner, BOOLEAN withOutput) {
  void* memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(BufferedStreamClient), POOL_TAG_OBJECT);
  if (memory == nullptr) {
    return nullptr;
  }
  BufferedStreamClient* client = new (memory) BufferedStreamClient(owner, withOutput);
  QueuedSpinLock list(&listLock_);
  client->next = buffered_;
  buffered_ = client;
  return client;
}

BufferedStreamClient* StreamHub::HubCreateAsioClient(StreamClientOwner* owner) {
  return CreateBufferedClient(owner, TRUE);
}

BufferedStreamClient* StreamHub::HubCreateCaptureClient(StreamClientOwner* owner) {
  return CreateBufferedClient(owner, FALSE);
}

VOID StreamHub::HubRemoveDirectClient(DirectStreamClient* client) {
  HubDeactivateDirectClient(client);
  {
    QueuedSpinLock list(&listLock_);
    Unlink(&direct_, client);
  }
  Destroy(client);
}

VOID StreamHub::RemoveBufferedClient(BufferedStreamClient* client) {
  HubSetClientActive(client, FALSE);
  {
    QueuedSpinLock list(&listLock_);
    Unlink(&buffered_, client);
  }
  Destroy(client);
}

VOID StreamHub::HubRemoveCaptureClient(BufferedStreamClient* client) { RemoveBufferedClient(client); }

VOID StreamHub::HubRemoveAsioClient(BufferedStreamClient* client) { RemoveBufferedClient(client); }

HRESULT StreamHub::HubSetClientActive(BufferedStreamClient* client, BOOLEAN active) {
  if (active && client->period < HubGetMinPeriod()) {
    return E_FAIL;
  }
  KLOCK_QUEUE_HANDLE handle;
  BOOLEAN taken = AcquireActivation(&handle);
  HRESULT result = S_OK;
  {
    QueuedSpinLock guard(&client->lock);
    if (client->active == active) {
      result = S_FALSE;
    } else {
      client->active = active;
      if (!active) {
        // The owner's buffers may go away once it stopped the client: it must hand new ones (the period
        // reads as complete) before the client takes data again.
        client->fill = BufferedStreamClient::kNoBuffers;
        client->buffers = nullptr;
        client->periodReported = FALSE;
        client->backlog.Clear();
        client->position = StreamClient::kNotAligned;
        client->backlogCount = 0;
        client->outputs = nullptr;
        client->outputState = BufferedStreamClient::kOutputNone;
      }
    }
  }
  ReleaseActivation(&handle, taken, result == S_OK ? CountActivation(active, TRUE) : kNoChange);
  return result;
}

HRESULT StreamHub::HubDeactivateDirectClient(DirectStreamClient* client) {
  KLOCK_QUEUE_HANDLE handle;
  BOOLEAN taken = AcquireActivation(&handle);
  HRESULT result = S_OK;
  {
    QueuedSpinLock guard(&client->lock);
    if (!client->active) {
      result = S_FALSE;
    } else {
      client->active = FALSE;
      client->writePending = FALSE;
      client->pending = 0;
      client->position = StreamClient::kNotAligned;
    }
  }
  ReleaseActivation(&handle, taken, result == S_OK ? CountActivation(FALSE, TRUE) : kNoChange);
  return result;
}

BOOLEAN StreamHub::HubHasActiveClients() { return HubActiveClientCount() != 0; }

LONG StreamHub::HubActiveClientCount() {
  KLOCK_QUEUE_HANDLE handle;
  BOOLEAN taken = AcquireActivation(&handle);
  LONG count = activeCount_;
  ReleaseActivation(&handle, taken, kNoChange);
  return count;
}

ULONG StreamHub::HubGetMinPeriod() {
  ULONG sequence, rateIndex;
  ring_->GetCurrentClockInfo(&sequence, &rateIndex);
  QueuedSpinLock lock(&configurationLock_);
  return configuration_.rateMinBufferFrames != nullptr && rateIndex < configuration_.rateCount
             ? configuration_.rateMinBufferFrames[rateIndex]
             : 0;
}

ULONG StreamHub::HubGetRateInfo(ULONG* sequence, ULONG index) {
  if (HubHasActiveClients()) {
    ULONG rateIndex;
    return ring_->GetCurrentClockInfo(sequence, &rateIndex);
  }
  return ring_->RingSelectRate(sequence, index);
}

HRESULT StreamHub::HubWriteDirect(DirectStreamClient* client) {
  ULONG minPeriod = HubGetMinPeriod();
  BOOLEAN inactive;
  {
    QueuedSpinLock guard(&client->lock);
    if (client->writePending) {
      return E_FAIL;
    }
    inactive = !client->active;
  }
  if (inactive) {
    KLOCK_QUEUE_HANDLE handle;
    BOOLEAN taken = AcquireActivation(&handle);
    BOOLEAN activated = FALSE;
    {
      QueuedSpinLock guard(&client->lock);
      if (!client->active) {
        client->position = StreamClient::kNotAligned;
        client->pending = -static_cast<LONG>(minPeriod);
        client->active = TRUE;
        activated = TRUE;
      }
    }
    ReleaseActivation(&handle, taken, activated ? CountActivation(TRUE, FALSE) : kNoChange);
  }
  HRESULT result = E_PENDING;
  BOOLEAN kickEngine = FALSE;
  {
    QueuedSpinLock guard(&client->lock);
    if (client->pending < 1) {
      result = WriteClientToRingLocked(client);
      kickEngine = result == E_PENDING && client->position != StreamClient::kNotAligned;
    }
    if (result == E_PENDING) {
      client->writePending = TRUE;
    }
  }
  return AfterClientWrite(client, result, kickEngine);
}

HRESULT StreamHub::HubWriteClientToRing(DirectStreamClient* client) {
  HRESULT result;
  BOOLEAN kickEngine;
  {
    QueuedSpinLock guard(&client->lock);
    result = WriteClientToRingLocked(client);
    kickEngine = result == E_PENDING && client->position != StreamClient::kNotAligned;
  }
  return AfterClientWrite(client, result, kickEngine);
}

HRESULT StreamHub::AfterClientWrite(DirectStreamClient* client, HRESULT result, BOOLEAN kickEngine) {
  if (kickEngine) {
    ring_->Engine()->SetClientsActive(kEngineAnotherClient);
  }
  if (result == AudioBufferRing::kRenderSkipped) {
    client->owner->OnStatusFlags(client, kStatusOutputMissed);
  }
  return result;
}

HRESULT StreamHub::WriteClientToRingLocked(DirectStreamClient* client) {
  kernel::AssertHeld(&client->lock);
  if (client->position == StreamClient::kNotAligned) {
    return E_PENDING;
  }
  LONG position = client->position;
  HRESULT result = ring_->RingWriteRender(client->sequence, &position,
                                          const_cast<const void* const*>(client->buffers), client->period,
                                          client->bytesPerSample, client->interleaved ? client->channels : 0,
                                          client->firstChannel);
  if (result == E_PENDING) {
    return result;
  }
  client->pending += static_cast<LONG>(client->period);
  client->writePending = FALSE;
  client->position = position;
  return result;
}

BOOLEAN StreamHub::AcquireActivation(PKLOCK_QUEUE_HANDLE handle) {
  // Only the holder writes the owner, and only with the lock held, so a plain ordered read and write do:
  // another thread can never read its own thread here, and this thread reads itself only while it holds
  // the lock.
  PVOID self = KeGetCurrentThread();
  if (ReadPointerAcquire(&activationOwner_) == self) {
    return FALSE;
  }
  KeAcquireInStackQueuedSpinLock(&activationLock_, handle);
  WritePointerRelease(&activationOwner_, self);
  return TRUE;
}

VOID StreamHub::ReleaseActivation(PKLOCK_QUEUE_HANDLE handle, BOOLEAN taken, ActivationChange change) {
  ActivationChange due = deferred_;
  if (change.engine >= 0) {
    due.engine = change.engine;
  }
  if (change.anyActive >= 0) {
    due.anyActive = change.anyActive;
  }
  if (!taken) {
    deferred_ = due;
    return;
  }
  deferred_ = kNoChange;
  WritePointerRelease(&activationOwner_, nullptr);
  KeReleaseInStackQueuedSpinLock(handle);
  if (due.engine >= 0) {
    ring_->Engine()->SetClientsActive(static_cast<ULONG>(due.engine));
  }
  if (due.anyActive >= 0 && notify_ != nullptr) {
    notify_->OnClientsActiveChanged(due.anyActive != 0);
  }
}

StreamHub::ActivationChange StreamHub::CountActivation(BOOLEAN activated, BOOLEAN engineForEveryActivation) {
  kernel::AssertHeld(&activationLock_);
  LONG before = activeCount_;
  activeCount_ += activated ? 1 : -1;
  ActivationChange change = kNoChange;
  if (activated && before == 0) {
    change = {kEngineFirstClient, TRUE};
  } else if (activated && engineForEveryActivation) {
    change.engine = kEngineAnotherClient;
  } else if (!activated && activeCount_ == 0) {
    change = {kEngineStop, FALSE};
  }
  return change;
}
