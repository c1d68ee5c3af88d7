// A toy USB client driver for the bus's tests and benchmark: a function driver above the bus's physical
// device object that makes the calls any USB audio driver makes (descriptors, configuration, alternate
// settings, class requests, the bus interface, isochronous rings resubmitted from their completion
// routines, bulk transfers), and records what comes back. It is not the product's driver.
#pragma once

#include <ntddk.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <sim/UsbBus.h>
#include <usb.h>
#include <usbbusif.h>

class ToyClient {
 public:
  struct Packet {
    ULONG frame;  // the (1 ms) frame the packet belonged to
    ULONG length;
    USBD_STATUS status;
  };
  struct Completion {
    NTSTATUS status;
    USBD_STATUS urbStatus;
    ULONG startFrame;
    ULONG busFrame;     // the bus's current frame when the completion routine ran
    bool insideSubmit;  // the routine ran before IoCallDriver returned
  };
  struct Plan {
    ULONG transfers = 8;    // in flight per pipe, one frame each
    ULONG framesAhead = 4;  // the first transfer starts this many frames after the current one
    ULONG rate = 48000;
    bool in = true;
    bool out = true;
    bool record = true;  // keep every packet and sample (a benchmark turns it off)
  };

  ToyClient();
  ~ToyClient();
  ToyClient(const ToyClient&) = delete;
  ToyClient& operator=(const ToyClient&) = delete;

  // Adds the toy's device above the bus's node and starts it. Passive level.
  void Attach(sim::usb::UsbBus& bus);
  PDEVICE_OBJECT Lower() const { return lower_; }
  std::vector<std::string> PnpLog();

  // A synchronous URB as drivers send them: pending requests are waited for at most 2.5 s of machine
  // time, then cancelled and waited for without limit (STATUS_IO_TIMEOUT). Passive level.
  NTSTATUS SubmitSync(PURB urb);
  NTSTATUS QueryBusInterface(USB_BUS_INTERFACE_USBDI_V1* out);

  // Convenience requests (passive level).
  std::vector<UCHAR> Descriptor(UCHAR type, UCHAR index, ULONG length, USHORT language, NTSTATUS* status = nullptr);
  NTSTATUS Configure();  // the first configuration, every interface at alternate setting 0
  // Answers the pipes of the selected setting.
  std::vector<USBD_PIPE_INFORMATION> SelectInterface(UCHAR number, UCHAR alternate, NTSTATUS* status = nullptr);
  NTSTATUS ClassRequest(bool get, UCHAR request, USHORT value, USHORT index, std::vector<UCHAR>& data);
  NTSTATUS SetRate(ULONG rate);
  NTSTATUS AbortPipe(USBD_PIPE_HANDLE pipe);

  // Isochronous streaming on the product's two streams (both selected at alternate setting 1 first):
  // `transfers` one-frame transfers per pipe, each resubmitted from its completion routine one ring later.
  // OUT sends a ramp (sample n of the run is (n + 1) << 8) in packets sized like the capture packets
  // received (implicit feedback), the nominal size while none has come yet.
  void StartStreaming(const Plan& plan);
  // Stops resubmitting, aborts both pipes and waits until every transfer is back. Passive level.
  void StopStreaming();
  ULONG InFlight() const { return inFlight_.load(); }

  std::vector<Packet> InPackets();
  std::vector<Completion> InCompletions();
  std::vector<int32_t> InSamples();   // interleaved, packets joined
  std::vector<int32_t> OutSamples();  // everything sent
  USBD_PIPE_INFORMATION InPipe() const { return inPipe_; }
  USBD_PIPE_INFORMATION OutPipe() const { return outPipe_; }
  bool HighSpeed() const { return highSpeed_; }

  // One isochronous IN transfer of one frame at `startFrame`, outside any ring; answers its completion.
  // Waits by stepping the manual clock up to `maxFrames` frames.
  Completion SingleInTransfer(ULONG startFrame, ULONG maxFrames = 16);

  // A bulk transfer sent asynchronously; Done() tells when it completed.
  struct Bulk;
  Bulk* StartBulk(const USBD_PIPE_INFORMATION& pipe, std::vector<UCHAR> data);
  static bool Done(const Bulk* bulk);
  static NTSTATUS Status(const Bulk* bulk);
  static std::vector<UCHAR> Data(const Bulk* bulk);

  static ToyClient* current;

 private:
  struct Transfer;
  static NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
  static NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
  static NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp);
  static NTSTATUS OnIsochronousComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
  static NTSTATUS OnBulkComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

  void Send(Transfer& transfer);
  void Prepare(Transfer& transfer);
  void Record(Transfer& transfer);

  PDRIVER_OBJECT driver_ = nullptr;
  PDEVICE_OBJECT fdo_ = nullptr;
  PDEVICE_OBJECT lower_ = nullptr;
  sim::usb::UsbBus* bus_ = nullptr;
  USBD_CONFIGURATION_HANDLE configuration_ = nullptr;
  std::vector<UCHAR> configurationDescriptor_;
  bool highSpeed_ = false;
  USB_BUS_INTERFACE_USBDI_V1 busInterface_{};
  bool haveBusInterface_ = false;

  std::mutex mutex_;
  std::vector<std::string> pnpLog_;
  Plan plan_;
  USBD_PIPE_INFORMATION inPipe_{};
  USBD_PIPE_INFORMATION outPipe_{};
  std::vector<Transfer*> transfers_;
  std::vector<Bulk*> bulks_;
  std::atomic<bool> streaming_{false};
  std::atomic<ULONG> inFlight_{0};
  KEVENT drained_{};
  std::vector<Packet> inPackets_;
  std::vector<Completion> inCompletions_;
  std::vector<int32_t> inSamples_;
  std::vector<int32_t> outSamples_;
  std::vector<ULONG> sizes_;  // capture packet sizes not yet replayed, in frames
  size_t sizesRead_ = 0;
  ULONG fraction_ = 0;
  uint32_t rampNext_ = 0;
};
