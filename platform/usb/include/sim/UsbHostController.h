// The host controller of the simulated bus: the schedule that turns URBs into traffic with one attached
// device (hw::UsbFunction) and writes the results back into the URBs.
//
// Frames: RunFrame runs the current frame (one 1 ms frame, eight 125 us microframes at high speed), then
// counts it. Frame numbers are the 32-bit 1 ms frame numbers of the USB driver interface at both speeds.
// Within a frame, each (micro)frame serves the isochronous OUT pipes, then the IN pipes; bulk and interrupt
// pipes are served once per frame.
//
// Requests:
// - Isochronous transfers start from the current frame to kIsochronousWindow frames ahead (or ASAP after
//   what the pipe has queued); a start in the past or beyond is refused with USBD_STATUS_BAD_START_FRAME.
//   OUT data is read from the buffer when its (micro)frame runs. A transfer completes at the end of its
//   last frame with its actual StartFrame, per-packet Length and Status and ErrorCount; its URB status is
//   USBD_STATUS_ISOCH_REQUEST_FAILED when every packet failed.
// - Control requests (descriptor, class, vendor) run at once, without bus time; they still complete
//   asynchronously, through the sink.
// - Bulk and interrupt transfers move as much as the device takes or gives each frame; IN ends at a short
//   packet or a full buffer.
// - Configuration and interface selection, pipe reset and the frame number complete inside Submit. A pipe
//   abort completes, through the sink, after the transfers it cancelled.
// - Cancel, abort, reselecting an interface and unconfiguring complete queued transfers with
//   USBD_STATUS_CANCELED / STATUS_CANCELLED; a removed device completes everything with
//   USBD_STATUS_DEVICE_GONE / STATUS_DEVICE_NOT_CONNECTED and refuses new requests with STATUS_NO_SUCH_DEVICE.
//
// Faults armed on the device (hw::BusFaults) are enacted here: completion latency, completion inside
// Submit, refused start frames, control requests that never complete, surprise removal.
//
// Thread-safety: every entry point may be called from any thread. The sink is called without the
// controller's lock held, so a completion may submit again at once. Lock order: controller, device.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <sim/UsbFunction.h>
#include <usb.h>

namespace sim::usb {

class CompletionSink {
 public:
  // The request identified by `token` is finished; its URB holds the results. Called in completion order.
  virtual void Complete(void* token, NTSTATUS status) = 0;
  // The device has just gone (after the completions that its removal caused).
  virtual void DeviceGone() = 0;
  // Asked, under the controller's lock, just before a request is queued: a request whose cancellation has
  // begun is completed as cancelled instead, so a cancel that came before the queueing is not lost.
  virtual bool CancelRequested(void* token) { return false; }

 protected:
  ~CompletionSink() = default;
};

struct SubmitResult {
  // False: the request is finished and `status` is its IRP status. True: the sink will complete it.
  bool pending;
  NTSTATUS status;
};

class HostController {
 public:
  static constexpr ULONG kIsochronousWindow = 1024;

  HostController(hw::UsbFunction& device, CompletionSink& sink, ULONG firstFrame);
  ~HostController();
  HostController(const HostController&) = delete;
  HostController& operator=(const HostController&) = delete;

  bool HighSpeed() const { return highSpeed_; }
  ULONG CurrentFrame() const;
  bool Connected() const;

  SubmitResult Submit(PURB urb, void* token);
  // Completes a queued request with STATUS_CANCELLED; false when it is not (or no longer) queued.
  bool Cancel(void* token);
  void RunFrame();
  // The device leaves the bus (unplug, the first half of a port cycle).
  void Disconnect();
  // The device is back after a bus reset, unconfigured.
  void Reconnect();

 private:
  struct Pipe;
  struct Interface;
  struct Delivery {
    void* token;
    NTSTATUS status;
    ULONG frame;  // when the controller finished it
  };
  class Batch;

  SubmitResult Dispatch(PURB urb, void* token, Batch& batch);
  SubmitResult SelectConfiguration(PURB urb, Batch& batch);
  SubmitResult SelectInterface(PURB urb, Batch& batch);
  SubmitResult AbortPipe(PURB urb, void* token, Batch& batch);
  SubmitResult ResetPipe(PURB urb);
  SubmitResult ControlTransfer(PURB urb, void* token, Batch& batch);
  SubmitResult QueueBulk(PURB urb, void* token, Batch& batch);
  SubmitResult QueueIsochronous(PURB urb, void* token, Batch& batch);
  // A transfer whose IRP's cancel is requested while it is submitted: finished at once in the batch,
  // cancelled, never queued. False when no cancel is requested.
  bool CancelIfRequested(PURB urb, void* token, Batch& batch);

  Pipe* FindPipe(USBD_PIPE_HANDLE handle) const;
  void FillInterface(Interface& state, PUSBD_INTERFACE_INFORMATION info) const;
  bool BuildInterface(const UCHAR* configuration, const USBD_INTERFACE_INFORMATION& info,
                      std::unique_ptr<Interface>& built);
  void ClosePipes(Interface& state, USBD_STATUS status, NTSTATUS irpStatus, Batch& batch);
  void CloseAll(USBD_STATUS status, NTSTATUS irpStatus, Batch& batch);
  void RebuildServiceLists();
  bool DeviceControl(UCHAR requestType, UCHAR request, USHORT value, USHORT index);

  // Adds the pipe's transfers with packets in `frame` to frameTransfers_.
  void FindFrameTransfers(Pipe& pipe, ULONG frame);
  // The frame's `intervals` (micro)frames of the transfers found, handed to the device in one call.
  void ServeIsochronous(ULONG intervals);
  void FinishIsochronous(Pipe& pipe, ULONG frame);
  void ServeBulk(Pipe& pipe, Batch& batch);
  void ReleaseHeld(ULONG frame, Batch& batch);
  void DisconnectLocked(Batch& batch);
  void Deliver(Batch& batch, bool gone);

  hw::UsbFunction& device_;
  CompletionSink& sink_;
  const bool highSpeed_;

  mutable std::mutex mutex_;
  // Changed only under mutex_, at the end of RunFrame; CurrentFrame reads it without the lock.
  std::atomic<ULONG> frame_;
  bool connected_ = true;
  uint64_t nextHandle_ = 1;
  USBD_CONFIGURATION_HANDLE configurationHandle_ = nullptr;
  std::vector<UCHAR> configuration_;
  std::vector<std::unique_ptr<Interface>> interfaces_;
  std::vector<Pipe*> isochronousOut_;
  std::vector<Pipe*> isochronousIn_;
  std::vector<Pipe*> bulk_;
  std::deque<Delivery> held_;
  // RunFrame's working lists, their storage kept from frame to frame: the isochronous transfers with
  // packets in the current frame (OUT pipes first), and the frame's packets with where each result goes.
  struct FrameTransfer {
    Pipe* pipe;
    PURB urb;
    ULONG relative;  // frames since its start
  };
  struct PacketSlot {
    struct _URB_ISOCH_TRANSFER* transfer;
    ULONG index;
  };
  std::vector<FrameTransfer> frameTransfers_;
  std::vector<hw::IsochronousPacket> packets_;
  std::vector<PacketSlot> packetSlots_;
  // The frames' completions: frames run one at a time (in the bus's frame DPC), and their batch keeps its
  // storage from one to the next, so a frame allocates nothing once streaming has settled in.
  std::unique_ptr<Batch> frameBatch_;
  // Control requests left hanging by the fault, until cancelled or the device goes.
  std::vector<std::pair<void*, PURB>> hung_;
};

}  // namespace sim::usb
