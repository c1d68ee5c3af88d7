// The user-mode MIDI ports of one open control filter (property set D): up to 32 input and 32 output
// ports, each backed by a client of the MIDI hub. Ports are the configuration's entries with negative ids,
// numbered per direction in list order. MIDI bytes move between the caller's own buffers and the hub:
// a READ locks the caller's buffer and is served from the port ring, at once or when input arrives; a WRITE
// locks the caller's buffer, hands it to the hub without copying, and gives it back by inverting its first
// byte, exactly once, whether it was sent, dropped at close or finished at once; a WRITE the hub refuses
// fails and leaves its buffer as it was.
//
// Execution context: requests run at PASSIVE_LEVEL, serialised by the bridge's mutex. The hub calls the
// owner interfaces at DISPATCH_LEVEL; they share the ports and write slots with the requests under the
// bridge's spin lock, which is taken after the hub's and the endpoint's locks and held across no call into
// them. A pending READ carries its own locked buffer, so whoever takes it off its queue (input, close,
// cancel) owns it.
#pragma once

#include <ntddk.h>

#include <ks.h>

#include "MidiClient.h"
#include "MidiConfiguration.h"

class DeviceContext;
class MidiHub;

class MidiPortBridge final : public MidiInputOwner, public MidiOutputOwner {
 public:
  static constexpr ULONG kMaxPorts = 32;
  static constexpr ULONG kWriteSlots = 16;
  static constexpr ULONG kMaxRead = 4096;

  enum Direction : ULONG { Output = 0, Input = 1 };

  struct ReadResult {
    ULONGLONG time;
    ULONG count;
    ULONG isShort;
  };

  // Passive level. Serves no port until the device's MIDI hub is there.
  explicit MidiPortBridge(DeviceContext* device);
  // Closes every port, raises the driver-control event on every open control filter and releases the
  // event. Passive level.
  ~MidiPortBridge();
  MidiPortBridge(const MidiPortBridge&) = delete;
  MidiPortBridge& operator=(const MidiPortBridge&) = delete;

  // The requests (PASSIVE_LEVEL). Refusals answer STATUS_UNSUCCESSFUL.
  ULONG GetPortCount(Direction direction);
  NTSTATUS OpenPort(Direction direction, ULONG port);
  NTSTATUS ClosePort(Direction direction, ULONG port);  // always succeeds
  VOID CloseAll();
  ULONG OpenMask(Direction direction);
  ULONG PendingInputMask();
  // `handle` as widened from the caller; the first registration stays until released.
  NTSTATUS SetNotifyEvent(ULONG64 handle);
  VOID ReleaseNotifyEvent();
  // STATUS_PENDING when nothing is waiting: the IRP completes with its 16-byte result in its system buffer
  // when input arrives (or with no data when the port closes, or as cancelled).
  NTSTATUS Read(PIRP irp, ULONG port, PVOID buffer, ULONG size, ReadResult* result);
  NTSTATUS Write(ULONG port, PVOID buffer, ULONG count);

  // MidiInputOwner.
  LONG OfferMessage(MidiInputClient* client, ULONGLONG time, const UCHAR* bytes, ULONG count, bool isShort) override;
  VOID OnInputAvailable(MidiInputClient* client) override;
  ULONG OnConfigurationChanged(MidiInputClient* client, ULONG sequence) override;
  // MidiOutputOwner.
  VOID OnOutputDone(MidiOutputClient* client, const UCHAR* buffer) override;
  ULONG OnConfigurationChanged(MidiOutputClient* client, ULONG sequence) override;

 private:
  struct WriteSlot {
    PMDL mdl;
    PUCHAR address;
  };

  MidiHub* Hub() const;
  // Mutex held. Closes every port when the hub reported a new configuration, and loads the configuration
  // copy when there is none yet.
  VOID Refresh();
  ULONG CountPorts(Direction direction) const;
  // The list index of port `port`, or -1.
  LONG ListIndex(Direction direction, ULONG port) const;
  VOID CloseInput(ULONG port);
  VOID CloseOutput(ULONG port);
  // Finishes a buffer the hub no longer uses (spin lock held): invert when the hub took it, unlock, free,
  // clear.
  static VOID FinishSlot(WriteSlot* slot, bool taken);
  VOID SignalEvent();
  LONG InputPortOf(const MidiInputClient* client);
  // Takes the pending READ of the port off its queue and completes it, with the next message when
  // `client` is given.
  VOID CompletePendingRead(ULONG port, MidiInputClient* client);
  static VOID CancelRead(PDEVICE_OBJECT device, PIRP irp);
  static VOID ReleaseReadBuffer(PIRP irp);

  DeviceContext* device_;
  MidiInputClient* inputPorts_[kMaxPorts];
  MidiOutputClient* outputPorts_[kMaxPorts];
  LIST_ENTRY readQueues_[kMaxPorts];
  KSPIN_LOCK readQueueLocks_[kMaxPorts];
  WriteSlot writeSlots_[kMaxPorts][kWriteSlots];
  ULONG64 notifyHandle_;
  PKEVENT notifyEvent_;
  MidiConfiguration configuration_;  // sequence 0xFFFFFFFF until first loaded
  volatile LONG stale_;              // the hub reported another configuration
  KSPIN_LOCK lock_;
  KMUTEX mutex_;
};

// A set D property request as the control filter's handlers pass it on (the KS handler's IRP, request and
// data), once they found the filter's bridge. `hardwareReady` tells whether the device can serve the
// items that need it. Decodes the records (a 32-bit caller's pointers zero-extended, its handles
// sign-extended) and answers as the item says.
NTSTATUS MidiPortsRequest(MidiPortBridge* bridge, bool hardwareReady, PIRP irp, PKSIDENTIFIER request, PVOID data);
