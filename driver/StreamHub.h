// The stream hub sits between the engine's buffer ring and everything that consumes or produces audio in
// the driver: render pins (direct clients), capture pins and ASIO buffer exchanges (buffered clients). It
// counts active clients and starts and stops streaming as that count leaves and returns to zero, passes
// configuration changes on, and on every captured batch feeds each buffered client and lets each client's
// output go into the render ring. It holds no audio itself.
//
// Locks, in order: the list lock, the activation lock, a client's lock, then the ring's lock. The
// configuration lock is taken alone (delivery reads only the sequence, without it). The active count changes
// only under the activation lock; engine and device notifications are issued after it is released.
#pragma once

#include <ntddk.h>
#include <winerror.h>

#include "AudioConfiguration.h"
#include "BufferedStreamClient.h"
#include "DirectStreamClient.h"
#include "QpcTime.h"

class AudioBufferRing;
class HubNotify;

class StreamHub {
 public:
  // HubDeliver's answer when no client takes data.
  static constexpr ULONG kNoClient = 0xFFFFFFFF;
  // Status flag for a period whose output did not get into the render ring.
  static constexpr ULONG kStatusOutputMissed = 0x1;

  // Registers with the ring and copies its configuration.
  explicit StreamHub(AudioBufferRing* ring);
  // Unregisters from the ring. Every client must have been removed.
  ~StreamHub();
  StreamHub(const StreamHub&) = delete;
  StreamHub& operator=(const StreamHub&) = delete;

  VOID SetNotify(HubNotify* notify);

  // The ring's calls.
  VOID HubOnConfigurationChanged(const AudioConfiguration& configuration);
  // One batch of captured frames: answers the frames until some client's period ends (capped at the
  // sample rate), 1 when a client needs service at once, kNoClient when nothing is active.
  // DISPATCH_LEVEL with the ring's delivery lock held; no allocation, no waiting.
  ULONG HubDeliver(ULONG sequence, const void* const* planes, ULONG frames, ULONG alignmentPosition, ULONG flags);
  // HubDeliver with the configuration and the current rate the ring read under its own lock in the same
  // batch: a configuration whose sequence is the hub's is the hub's own.
  // `batchTime`: when the batch's first frame was captured (100 ns units of the machine's clock), or kNoTime.
  ULONG HubDeliverWith(const AudioConfiguration& configuration, const void* const* planes, ULONG frames,
                       ULONG alignmentPosition, ULONG flags, ULONG rate, ULONGLONG batchTime = kNoTime);
  VOID HubForwardRateChanged(ULONG sequence, ULONG rate);

  // Clients, created inactive and unconfigured; null when pool runs out. Passive level.
  DirectStreamClient* HubCreatePinClient(StreamClientOwner* owner);
  BufferedStreamClient* HubCreateAsioClient(StreamClientOwner* owner);
  BufferedStreamClient* HubCreateCaptureClient(StreamClientOwner* owner);
  // Deactivate, unlink and free.
  VOID HubRemoveDirectClient(DirectStreamClient* client);
  VOID HubRemoveCaptureClient(BufferedStreamClient* client);
  VOID HubRemoveAsioClient(BufferedStreamClient* client);

  // 1 when already in that state, E_FAIL when activating a client whose period is below the minimum, else
  // 0. The first activation starts streaming, the last deactivation stops it.
  HRESULT HubSetClientActive(BufferedStreamClient* client, BOOLEAN active);
  // 1 when already inactive, else 0.
  HRESULT HubDeactivateDirectClient(DirectStreamClient* client);
  BOOLEAN HubHasActiveClients();
  // How many clients are active (read under the activation lock).
  LONG HubActiveClientCount();
  // The smallest period a client may run with at the current rate.
  ULONG HubGetMinPeriod();
  // With active clients the current rate (and its configuration sequence); with none, the rate of `index`
  // selected at the ring. So a rate changes only while no client is active.
  ULONG HubGetRateInfo(ULONG* sequence, ULONG index);
  VOID GetConfiguration(AudioConfiguration* configuration);

  // A render pin's period, in the client's buffers: written now, or E_PENDING while it waits for the
  // capture clock (delivery writes it then), or E_FAIL when a period waits already.
  HRESULT HubWriteDirect(DirectStreamClient* client);
  HRESULT HubWriteClientToRing(DirectStreamClient* client);

 private:
  // Engine and device notifications that an activation change makes due; -1 for none.
  struct ActivationChange {
    LONG engine;
    LONG anyActive;
  };
  static constexpr ActivationChange kNoChange = {-1, -1};

  // Takes the activation lock unless this thread holds it already (an owner called back from delivery);
  // answers whether it took it.
  BOOLEAN AcquireActivation(PKLOCK_QUEUE_HANDLE handle);
  // Releases what AcquireActivation took and issues the notifications due, those deferred by nested
  // callers included. A nested caller only defers its own.
  VOID ReleaseActivation(PKLOCK_QUEUE_HANDLE handle, BOOLEAN taken, ActivationChange change);
  // Under the activation lock: counts a client in or out and answers the notifications due. A render
  // client's activation tells the engine only when it is the first.
  ActivationChange CountActivation(BOOLEAN activated, BOOLEAN engineForEveryActivation);
  // The sequence of the configuration the hub holds, read without the configuration lock.
  ULONG ConfigurationSequence();
  VOID RemoveBufferedClient(BufferedStreamClient* client);
  BufferedStreamClient* CreateBufferedClient(StreamClientOwner* owner, BOOLEAN withOutput);
  // Under the client's lock. Answers E_PENDING while the client is not aligned, else RingWriteRender's
  // result; a client configured for another configuration keeps its position (E_PENDING).
  HRESULT WriteClientToRingLocked(DirectStreamClient* client);
  // What a write does once the client's lock is dropped: wakes the engine for an aligned client whose
  // period waits, and tells the owner of a period the ring skipped. Answers result.
  HRESULT AfterClientWrite(DirectStreamClient* client, HRESULT result, BOOLEAN kickEngine);
  // The direct and the buffered part of a delivery; both lower *result to what their clients need.
  VOID DeliverDirect(ULONG sequence, ULONG frames, ULONG alignmentPosition, ULONG flags, ULONG* result);
  VOID DeliverBuffered(BufferedStreamClient* client, const AudioConfiguration& configuration, const void* const* planes,
                       ULONG frames, ULONG alignmentPosition, ULONG flags, ULONGLONG batchTime, ULONG* result);
  // Writes the output handed for the client's period into the render ring (or skips the period when none
  // was handed). Under the activation lock and the client's lock. Answers the status flags to report.
  ULONG SettleOutputLocked(BufferedStreamClient* client);
  // The end of a client's batch, under the same locks: lowers *result to the frames the client still misses
  // (unless it was aligned in this batch) and settles output handed over at the period boundary. Answers
  // the status flags to report.
  ULONG FinishBatchLocked(BufferedStreamClient* client, BOOLEAN aligned, ULONG* result);

  HubNotify* notify_;
  AudioConfiguration configuration_;
  AudioBufferRing* ring_;
  BufferedStreamClient* buffered_;
  DirectStreamClient* direct_;
  LONG activeCount_;
  KSPIN_LOCK listLock_;
  KSPIN_LOCK activationLock_;
  KSPIN_LOCK configurationLock_;
  // configuration_.sequence, written under the configuration lock and readable without it.
  LONG volatile sequence_;
  // The thread holding the activation lock, and what nested callers deferred while it held it.
  PVOID volatile activationOwner_;
  ActivationChange deferred_;
};
