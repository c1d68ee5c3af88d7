// Configuration and requests of the USB transport. The isochronous streaming is in
// UsbTransportStreaming.cpp.
#include "UsbTransport.h"

#include <string.h>

#include <usbaudio.h>
#include <usbdlib.h>
#include <usbioctl.h>

#include "MutexHold.h"
#include "PoolTags.h"
#include "QpcTime.h"
#include "UsbDescriptorWalk.h"

namespace {

// Descriptor reads: one attempt and ten retries.
constexpr ULONG kDescriptorAttempts = 11;
// The language ID sent with every string request (US English).
constexpr USHORT kEnglishLanguage = 0x0409;
// String reads: the 4-byte head to learn bLength, then bLength plus room for the NUL after the text.
constexpr ULONG kStringHeadBytes = 4;
constexpr ULONG kManufacturerExtraBytes = 2;
constexpr ULONG kProductExtraBytes = 4;
// Synchronous requests give up after 2.5 s; at high speed while streaming, a request first waits up to
// 15 ms for the next master completion.
constexpr LONGLONG kRequestTimeout = -25000000;
constexpr LONGLONG kCompletionWait = -150000;
// Interface numbers come from a one-byte descriptor field, so only 0 to 255 are scanned.
constexpr ULONG kMaxInterfaceNumber = 256;
// How many interface numbers a plan can name, taken from the size of its alternate array.
constexpr ULONG kPlanInterfaces = sizeof(AltSettingPlan::alternate);

constexpr ULONG kAudioClass = USB_DEVICE_CLASS_AUDIO;
constexpr ULONG kVendorClass = USB_DEVICE_CLASS_VENDOR_SPECIFIC;

PVOID AllocateZeroed(SIZE_T bytes, ULONG tag) {
  PVOID block = ExAllocatePoolWithTag(NonPagedPoolNx, bytes, tag);
  if (block != nullptr) memset(block, 0, bytes);
  return block;
}

PURB AllocateUrb(SIZE_T bytes) {
  // Never smaller than the URB union, so every member is reachable through PURB.
  return static_cast<PURB>(AllocateZeroed(bytes < sizeof(URB) ? sizeof(URB) : bytes, POOL_TAG_URB));
}

// A zeroed URB whose header names its size and its function; the caller fills in the request.
PURB NewUrb(SIZE_T bytes, USHORT function) {
  PURB urb = AllocateUrb(bytes);
  if (urb != nullptr) {
    // The length is truncated to USHORT, the width of the header field.
    urb->UrbHeader.Length = static_cast<USHORT>(bytes);
    urb->UrbHeader.Function = function;
  }
  return urb;
}

VOID FreeUrb(PURB urb) { ExFreePoolWithTag(urb, POOL_TAG_URB); }

}  // namespace

UsbTransport::UsbTransport(PDEVICE_OBJECT lowerDevice, PIO_REMOVE_LOCK removeLock, LONG captureDelay)
    : lowerDevice_(lowerDevice), removeLock_(removeLock), peakDelay_(captureDelay) {
  KeInitializeMutex(&mutex_, 0);
  KeInitializeEvent(&completionEvent_, NotificationEvent, FALSE);
  KeInitializeEvent(&transfersDrained_, NotificationEvent, FALSE);
  KeInitializeSpinLock(&slotLock_);
  KeInitializeSpinLock(&midiLock_);
  // Starts signalled, unlike the two events above.
  KeInitializeEvent(&midiOutDrained_, NotificationEvent, TRUE);
  history_.Reset();
  // Full-speed values stand until QueryBusInterface learns the real speed.
  SetSpeed(FALSE);
  SetSampleRate(nominalRate_);
}

UsbTransport::~UsbTransport() {
  // Unsent MIDI output goes first, then the records, in the same order Close frees them.
  DropUnsentMidiOut(FALSE);
  FreeStrings();
  FreeInterfaceRecords();
  FreeConfigurations();
  FreeStreams();
  if (deviceDescriptor_ != nullptr) ExFreePoolWithTag(deviceDescriptor_, POOL_TAG_DESCRIPTOR);
}

VOID UsbTransport::SetSpeed(BOOLEAN highSpeed) {
  highSpeed_ = highSpeed;
  // 8000 microframes per second at high speed, 1000 frames at full speed.
  intervalsPerSecond_ = highSpeed ? 8000 : 1000;
  packetCapacity_ = highSpeed ? 32 : 4;
  packetsPerFrame_ = highSpeed ? PacketSizer::kHighSpeedPacketsPerFrame : PacketSizer::kFullSpeedPacketsPerFrame;
  // The depth is the same at both speeds: four frames per buffer in AllocateBuffers.
  transferDepth_ = 4;
}

// ---------------------------------------------------------------------------------------------------------
// Open and close

NTSTATUS UsbTransport::Open(const AltSettingPlan* plan) {
  if (lowerDevice_ == nullptr) return STATUS_NO_SUCH_DEVICE;
  WriteRelease(&streamsFoundGone_, 0);
  // The speed is learned before streams are built, since RebuildStreams sizes buffers from
  // packetsPerFrame_.
  QueryBusInterface();
  // Descriptors read by an earlier open are reused; see ReadDescriptors.
  NTSTATUS status = ReadDescriptors();
  if (!NT_SUCCESS(status)) return status;
  status = SelectConfiguration();
  if (!NT_SUCCESS(status)) return status;
  ULONG inputChannels;
  ULONG outputChannels;
  // Only the status matters here; the channel totals are dropped.
  return PrepareStreams(plan, &inputChannels, &outputChannels);
}

VOID UsbTransport::QueryBusInterface() {
  // Until the bus answers (and when it never does) the device counts as full speed.
  SetSpeed(FALSE);
  // A reference held from an earlier query is given back before asking again.
  ReleaseBusInterface();
  PIRP irp = AllocateIrp();
  if (irp == nullptr) return;
  // A PnP request starts as STATUS_NOT_SUPPORTED, so a stack where no driver answers reports
  // failure.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = IRP_MN_QUERY_INTERFACE;
  next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
  next->Parameters.QueryInterface.Size = sizeof(busInterface_);
  next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
  next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&busInterface_);
  next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  // SignalCompletion stops further completion, so the IRP stays this routine's to read and free.
  IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
  if (NT_SUCCESS(IoAcquireRemoveLock(removeLock_, irp))) {
    NTSTATUS status = CallLowerDriver(irp);
    if (status == STATUS_PENDING) {
      // Waits without a limit, unlike SendInternalSync.
      KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
      status = irp->IoStatus.Status;
    }
    if (!NT_SUCCESS(status)) {
      // A failed query leaves no function pointers behind for GetCurrentFrame or
      // ReleaseBusInterface to call.
      busInterface_ = {};
    } else if (busInterface_.IsDeviceHighSpeed != nullptr) {
      SetSpeed(busInterface_.IsDeviceHighSpeed(busInterface_.BusContext) != FALSE);
    }
    IoReleaseRemoveLock(removeLock_, irp);
  }
  IoFreeIrp(irp);
}

VOID UsbTransport::ReleaseBusInterface() {
  // The bus references the interface it hands out; the reference is given back when the transport closes.
  if (busInterface_.InterfaceDereference != nullptr) busInterface_.InterfaceDereference(busInterface_.BusContext);
  busInterface_ = {};
}

VOID UsbTransport::Close() {
  // Stream records and their transfers go below: nothing may be left in flight.
  StopStreams();
  StopMidiPipes();
  // Pending MIDI output is dropped before the stream records go.
  DropUnsentMidiOut(FALSE);
  ReleaseBusInterface();
  FreeStrings();
  FreeInterfaceRecords();
  FreeConfigurations();
  FreeStreams();
  if (deviceDescriptor_ != nullptr) {
    ExFreePoolWithTag(deviceDescriptor_, POOL_TAG_DESCRIPTOR);
    deviceDescriptor_ = nullptr;
  }
  // The next Open reads every descriptor again.
  descriptorsRead_ = FALSE;
  // A SELECT_CONFIGURATION without a configuration descriptor unconfigures the device.
  if (PURB urb = NewUrb(offsetof(struct _URB_SELECT_CONFIGURATION, Interface), URB_FUNCTION_SELECT_CONFIGURATION)) {
    SubmitUrbSync(urb);
    FreeUrb(urb);
  }
  // A later ApplyAltSettingPlan then never matches a plan from before the close.
  configurationHandle_ = nullptr;
  currentPlan_ = nullptr;
}

VOID UsbTransport::FreeStrings() {
  if (manufacturer_ != nullptr) ExFreePoolWithTag(manufacturer_, POOL_TAG_DESCRIPTOR);
  if (product_ != nullptr) ExFreePoolWithTag(product_, POOL_TAG_DESCRIPTOR);
  manufacturer_ = nullptr;
  product_ = nullptr;
}

VOID UsbTransport::FreeInterfaceRecords() {
  if (interfaces_ == nullptr) return;
  for (ULONG i = 0; i < interfaceCount_; ++i) {
    if (interfaces_[i] != nullptr) ExFreePoolWithTag(interfaces_[i], POOL_TAG_INTERFACE_LIST);
  }
  ExFreePoolWithTag(interfaces_, POOL_TAG_INTERFACE_LIST);
  interfaces_ = nullptr;
  interfaceCount_ = 0;
}

VOID UsbTransport::FreeConfigurations() {
  for (ULONG i = 0; i < kMaxConfigurations; ++i) {
    if (configurations_[i] != nullptr) ExFreePoolWithTag(configurations_[i], POOL_TAG_DESCRIPTOR);
    configurations_[i] = nullptr;
    configurationLengths_[i] = 0;
  }
  // Index 0 with a null entry gives CurrentConfiguration an empty walk.
  currentConfiguration_ = 0;
}

VOID UsbTransport::FreeStreams() {
  for (ULONG i = 0; i < kMaxStreams; ++i) {
    if (streams_[i] != nullptr) {
      // Destroy leaves the transfers alone, so they are freed first.
      FreeTransfers(streams_[i]);
      UsbStream::Destroy(streams_[i]);
    }
    streams_[i] = nullptr;
  }
  streamCount_ = 0;
  master_ = nullptr;
}

UsbDescriptorWalk UsbTransport::CurrentConfiguration() const {
  // Before any read, the entry is null with length 0, so this walk's Configuration() is null.
  return UsbDescriptorWalk(configurations_[currentConfiguration_], configurationLengths_[currentConfiguration_]);
}

// ---------------------------------------------------------------------------------------------------------
// Descriptors

NTSTATUS UsbTransport::ReadDescriptors() {
  // After a success, later calls do nothing. After a failure, the next call retries and keeps the
  // descriptor and strings already read.
  if (descriptorsRead_) return STATUS_SUCCESS;
  if (deviceDescriptor_ == nullptr) {
    PVOID device;
    NTSTATUS status = GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, sizeof(USB_DEVICE_DESCRIPTOR), &device);
    if (!NT_SUCCESS(status)) return status;
    deviceDescriptor_ = static_cast<PUSB_DEVICE_DESCRIPTOR>(device);
  }
  // Each string is read once. A string that cannot be read comes back as an empty placeholder; it
  // is null only when pool runs out.
  if (manufacturer_ == nullptr) manufacturer_ = ReadString(deviceDescriptor_->iManufacturer, kManufacturerExtraBytes);
  if (product_ == nullptr) product_ = ReadString(deviceDescriptor_->iProduct, kProductExtraBytes);
  NTSTATUS status = ReadConfigurations();
  descriptorsRead_ = NT_SUCCESS(status);
  return status;
}

NTSTATUS UsbTransport::ReadConfigurations() {
  // Configurations from an earlier read are dropped and the cut record cleared, so a cut reported
  // later belongs to this read.
  FreeConfigurations();
  cutConfigurationSent_ = 0;
  cutConfigurationDeclared_ = 0;
  // The store keeps four configurations; a device that declares more has the rest ignored.
  ULONG count = deviceDescriptor_->bNumConfigurations;
  // A device that declares no configurations is refused outright.
  if (count == 0) return STATUS_DEVICE_DATA_ERROR;
  if (count > kMaxConfigurations) count = kMaxConfigurations;
  NTSTATUS status = STATUS_SUCCESS;
  for (ULONG index = 0; index < count; ++index) {
    PVOID header;
    // The first read asks for only the 9-byte header, to learn wTotalLength.
    status = GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, static_cast<UCHAR>(index), 0,
                           sizeof(USB_CONFIGURATION_DESCRIPTOR), &header);
    if (!NT_SUCCESS(status)) return status;
    const ULONG total = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(header)->wTotalLength;
    ExFreePoolWithTag(header, POOL_TAG_DESCRIPTOR);
    // A total below the header size cannot even hold the header.
    if (total < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return STATUS_DEVICE_DATA_ERROR;
    PVOID configuration;
    ULONG sent = 0;
    status =
        GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, static_cast<UCHAR>(index), 0, total, &configuration, &sent);
    if (!NT_SUCCESS(status)) {
      // A short answer is remembered for ConfigurationCut. When no attempt succeeded, sent keeps
      // GetDescriptor's preset equal to total, so no cut is recorded.
      if (status == STATUS_DEVICE_DATA_ERROR && sent < total) {
        cutConfigurationSent_ = sent;
        cutConfigurationDeclared_ = total;
      }
      return status;
    }
    // Every later walk trusts the chain of descriptors up to wTotalLength, so a configuration whose
    // second read disagrees with the first, or whose chain is damaged, is refused here.
    if (!UsbDescriptorWalk(configuration, total).IsWellFormed()) {
      ExFreePoolWithTag(configuration, POOL_TAG_DESCRIPTOR);
      return STATUS_DEVICE_DATA_ERROR;
    }
    configurations_[index] = static_cast<PUCHAR>(configuration);
    configurationLengths_[index] = total;
    // The last configuration read becomes current: with bNumConfigurations 2, index 1 is used.
    currentConfiguration_ = index;
  }
  return status;
}

PUCHAR UsbTransport::ReadString(UCHAR index, ULONG extraBytes) {
  PVOID text = nullptr;
  // Index 0 means the device names no string.
  if (index != 0) {
    PVOID head;
    if (NT_SUCCESS(GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, kEnglishLanguage, kStringHeadBytes, &head))) {
      // bLength is one byte, so the second read asks for at most 255 plus extraBytes.
      const ULONG length = static_cast<PUSB_COMMON_DESCRIPTOR>(head)->bLength;
      ExFreePoolWithTag(head, POOL_TAG_DESCRIPTOR);
      // The buffer is zeroed, so the text is followed by a NUL whatever the device returns.
      if (!NT_SUCCESS(GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, kEnglishLanguage, length + extraBytes,
                                    &text))) {
        text = nullptr;
      }
    }
  }
  // Four zeroed bytes: an empty header and one NUL character, so the string accessors still return
  // empty text.
  if (text == nullptr) text = AllocateZeroed(kStringHeadBytes, POOL_TAG_DESCRIPTOR);
  return static_cast<PUCHAR>(text);
}

NTSTATUS UsbTransport::GetDescriptor(UCHAR type, UCHAR index, USHORT languageId, ULONG length, PVOID* descriptor,
                                     ULONG* answered) {
  *descriptor = nullptr;
  // Until a submission succeeds, the answered length reads as the full length asked for.
  if (answered != nullptr) *answered = length;
  auto* buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, length, POOL_TAG_DESCRIPTOR));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PURB urb = AllocateUrb(sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
  if (urb == nullptr) {
    ExFreePoolWithTag(buffer, POOL_TAG_DESCRIPTOR);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  NTSTATUS status = STATUS_DEVICE_DATA_ERROR;
  // Each attempt starts from a cleared buffer and URB, so nothing from a failed attempt leaks into
  // the next.
  for (ULONG attempt = 0; attempt < kDescriptorAttempts; ++attempt) {
    memset(buffer, 0, length);
    memset(urb, 0, sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST));
    auto& request = urb->UrbControlDescriptorRequest;
    request.Hdr.Length = sizeof(struct _URB_CONTROL_DESCRIPTOR_REQUEST);
    request.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    request.TransferBuffer = buffer;
    request.TransferBufferLength = length;
    request.Index = index;
    request.DescriptorType = type;
    request.LanguageId = languageId;
    status = SubmitUrbSync(urb);
    // A failed submission moves on to the next attempt; after the eleventh, its status is
    // returned.
    if (!NT_SUCCESS(status)) continue;
    if (answered != nullptr) *answered = request.TransferBufferLength;
    // Strings come in any length; every other descriptor must be whole and of the type asked for.
    if (type == USB_STRING_DESCRIPTOR_TYPE ||
        (request.TransferBufferLength == length && length >= sizeof(USB_COMMON_DESCRIPTOR) && buffer[1] == type)) {
      break;
    }
    // A short or mistyped answer counts as a device data error and is tried again.
    status = STATUS_DEVICE_DATA_ERROR;
  }
  FreeUrb(urb);
  // On failure the caller gets null and nothing to free. On success the caller owns the buffer and
  // frees it with POOL_TAG_DESCRIPTOR.
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(buffer, POOL_TAG_DESCRIPTOR);
    return status;
  }
  *descriptor = buffer;
  return status;
}

BOOLEAN UsbTransport::ConfigurationCut(ULONG* sent, ULONG* declared) const {
  *sent = cutConfigurationSent_;
  *declared = cutConfigurationDeclared_;
  return cutConfigurationDeclared_ != 0;
}

const USB_DEVICE_DESCRIPTOR* UsbTransport::DeviceDescriptor() {
  // Reads on demand when no open has done so; the answer is still null if that read fails.
  if (deviceDescriptor_ == nullptr) ReadDescriptors();
  return deviceDescriptor_;
}

PCWSTR UsbTransport::ManufacturerString() const {
  // The UTF-16 text starts after the 2-byte header. With no string read, the empty literal is
  // returned.
  return manufacturer_ == nullptr ? u"" : reinterpret_cast<PCWSTR>(manufacturer_ + sizeof(USB_COMMON_DESCRIPTOR));
}

PCWSTR UsbTransport::ProductString() const {
  return product_ == nullptr ? u"" : reinterpret_cast<PCWSTR>(product_ + sizeof(USB_COMMON_DESCRIPTOR));
}

// ---------------------------------------------------------------------------------------------------------
// Configuration and alternate settings

NTSTATUS UsbTransport::SelectConfiguration() {
  const UsbDescriptorWalk walk = CurrentConfiguration();
  const USB_CONFIGURATION_DESCRIPTOR* header = walk.Configuration();
  // A configuration with no interfaces, or none read yet, cannot be selected.
  if (header == nullptr || header->bNumInterfaces == 0) return STATUS_INSUFFICIENT_RESOURCES;
  const ULONG wanted = header->bNumInterfaces;
  auto* list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(
      AllocateZeroed((wanted + 1) * sizeof(USBD_INTERFACE_LIST_ENTRY), POOL_TAG_INTERFACE_LIST));
  if (list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // Interface numbers need not be dense: scan them until every declared interface has been found.
  ULONG found = 0;
  // Example: with interfaces 0, 1 and 3 declared, numbers 0 to 3 are scanned, and the loop stops
  // once found reaches 3.
  for (ULONG number = 0; found < wanted && number < kMaxInterfaceNumber; ++number) {
    const USB_INTERFACE_DESCRIPTOR* setting = walk.FindSetting(number, 0, -1);
    if (setting != nullptr) list[found++].InterfaceDescriptor = const_cast<PUSB_INTERFACE_DESCRIPTOR>(setting);
  }
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  // If any declared interface has no alternate-0 setting among numbers 0 to 255, nothing is
  // selected.
  if (found == wanted) {
    // The builder fills in each list entry's Interface pointer, which KeepInterfaceRecords then
    // copies.
    PURB urb = USBD_CreateConfigurationRequestEx(const_cast<PUSB_CONFIGURATION_DESCRIPTOR>(header), list);
    if (urb != nullptr) {
      status = SubmitUrbSync(urb);
      if (NT_SUCCESS(status)) {
        configurationHandle_ = urb->UrbSelectConfiguration.ConfigurationHandle;
        status = KeepInterfaceRecords(list, found);
      }
      // The URB comes from the USBD library's allocation, not the driver's tagged pool.
      ExFreePool(urb);
    }
  }
  ExFreePoolWithTag(list, POOL_TAG_INTERFACE_LIST);
  return status;
}

NTSTATUS UsbTransport::KeepInterfaceRecords(PUSBD_INTERFACE_LIST_ENTRY list, ULONG count) {
  // Records and streams of an earlier selection go first.
  FreeInterfaceRecords();
  FreeStreams();
  interfaces_ = static_cast<PUSBD_INTERFACE_INFORMATION*>(
      AllocateZeroed(count * sizeof(PUSBD_INTERFACE_INFORMATION), POOL_TAG_INTERFACE_LIST));
  if (interfaces_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  interfaceCount_ = count;
  for (ULONG i = 0; i < count; ++i) {
    const USBD_INTERFACE_INFORMATION* info = list[i].Interface;
    interfaces_[i] = static_cast<PUSBD_INTERFACE_INFORMATION>(
        ExAllocatePoolWithTag(NonPagedPoolNx, info->Length, POOL_TAG_INTERFACE_LIST));
    if (interfaces_[i] == nullptr) {
      FreeInterfaceRecords();
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The record is copied because SelectConfiguration frees the URB that info points into.
    memcpy(interfaces_[i], info, info->Length);
    // At most kMaxStreams streams are built; pipes beyond that get none.
    for (ULONG pipe = 0; pipe < info->NumberOfPipes && streamCount_ < kMaxStreams; ++pipe) {
      // These streams keep a zeroed format, so none counts as audio until RebuildStreams parses
      // the descriptors.
      UsbStream* stream = UsbStream::Create(info->Pipes[pipe], info->InterfaceNumber, 0);
      if (stream == nullptr) {
        FreeStreams();
        FreeInterfaceRecords();
        return STATUS_INSUFFICIENT_RESOURCES;
      }
      streams_[streamCount_++] = stream;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS UsbTransport::PrepareStreams(const AltSettingPlan* plan, ULONG* inputChannels, ULONG* outputChannels) {
  *inputChannels = 0;
  *outputChannels = 0;
  // Alternate settings stay as they are while streaming runs.
  if (IsStreaming()) return STATUS_UNSUCCESSFUL;
  const NTSTATUS status = ApplyAltSettingPlan(plan);
  for (ULONG i = streamCount_; i-- > 0;) {
    const UsbStream* stream = streams_[i];
    if (!stream->IsAudio()) continue;
    if (stream->format.isInput) {
      *inputChannels += stream->format.channels;
    } else {
      *outputChannels += stream->format.channels;
    }
  }
  return status;
}

NTSTATUS UsbTransport::ApplyAltSettingPlan(const AltSettingPlan* plan) {
  // A kernel mutex may be re-acquired by the thread that owns it, so the nested
  // SelectAlternateSetting calls that take it again do not block.
  MutexHold hold(&mutex_);
  // A plan equal in content to the current one changes nothing.
  if (currentPlan_ != nullptr && memcmp(currentPlan_, plan, sizeof *plan) == 0) return STATUS_SUCCESS;
  MidiPipesPause pause(this);
  // Every streaming interface goes to alternate 0 first, so interfaces the plan leaves at 0 stay
  // idle.
  SelectAllInterfaces(TRUE);
  for (ULONG number = 0; number < kPlanInterfaces; ++number) {
    // The plan is indexed by interface number. A failed selection here is not reported in the
    // returned status.
    if (plan->alternate[number] != 0) SelectAlternateSetting(number, plan->alternate[number]);
  }
  // The pointer is kept, not a copy, so the comparison above reads the caller's plan object.
  currentPlan_ = plan;
  return STATUS_SUCCESS;
}

VOID UsbTransport::SelectAllInterfaces(BOOLEAN idle) {
  const UsbDescriptorWalk walk = CurrentConfiguration();
  const ULONG streamingAlternate = idle ? 0 : 1;
  for (ULONG i = 0; i < interfaceCount_; ++i) {
    const ULONG number = interfaces_[i]->InterfaceNumber;
    // An audio-streaming interface with a setting at the chosen alternate is selected there.
    // Otherwise a MIDI-streaming interface goes to alternate 0, and any other interface is left
    // alone.
    if (walk.FindSetting(number, streamingAlternate, USB_AUDIO_SUBCLASS_AUDIOSTREAMING) != nullptr) {
      SelectAlternateSetting(number, streamingAlternate);
    } else if (walk.FindSetting(number, 0, USB_AUDIO_SUBCLASS_MIDISTREAMING) != nullptr) {
      SelectAlternateSetting(number, 0);
    }
  }
}

LONG UsbTransport::FindInterfaceRecord(ULONG interfaceNumber) const {
  for (ULONG i = 0; i < interfaceCount_; ++i) {
    if (interfaces_[i]->InterfaceNumber == interfaceNumber) return static_cast<LONG>(i);
  }
  return -1;
}

NTSTATUS UsbTransport::SelectAlternateSetting(ULONG interfaceNumber, ULONG alternate) {
  MutexHold hold(&mutex_);
  MidiPipesPause pause(this);
  const UsbDescriptorWalk walk = CurrentConfiguration();
  const USB_INTERFACE_DESCRIPTOR* setting = walk.FindSetting(interfaceNumber, alternate, -1);
  const LONG record = FindInterfaceRecord(interfaceNumber);
  // Both the descriptor and an interface record are needed; an unknown number or alternate changes
  // nothing.
  if (setting == nullptr || record < 0) return STATUS_INVALID_PARAMETER;

  const ULONG endpoints = setting->bNumEndpoints;
  // The URB holds one pipe entry per endpoint of the setting.
  const SIZE_T urbBytes = GET_SELECT_INTERFACE_REQUEST_SIZE(endpoints);
  PURB urb = NewUrb(urbBytes, URB_FUNCTION_SELECT_INTERFACE);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  urb->UrbSelectInterface.ConfigurationHandle = configurationHandle_;
  PUSBD_INTERFACE_INFORMATION info = &urb->UrbSelectInterface.Interface;
  info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(endpoints));
  info->InterfaceNumber = static_cast<UCHAR>(interfaceNumber);
  info->AlternateSetting = static_cast<UCHAR>(alternate);
  info->NumberOfPipes = endpoints;
  for (ULONG pipe = 0; pipe < endpoints; ++pipe) info->Pipes[pipe].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;

  const NTSTATUS status = SubmitUrbSync(urb);
  // A refused selection leaves the interface recorded at that setting without pipes, so the other
  // interfaces' streams are still rebuilt.
  const SIZE_T recordBytes = NT_SUCCESS(status) ? info->Length : GET_USBD_INTERFACE_SIZE(0);
  // On success the record is the bus's answer, pipe handles included; otherwise it is a bare
  // header.
  auto* replacement = static_cast<PUSBD_INTERFACE_INFORMATION>(AllocateZeroed(recordBytes, POOL_TAG_INTERFACE_LIST));
  if (replacement == nullptr) {
    FreeUrb(urb);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (NT_SUCCESS(status)) {
    memcpy(replacement, info, recordBytes);
  } else {
    replacement->Length = static_cast<USHORT>(recordBytes);
    replacement->InterfaceNumber = static_cast<UCHAR>(interfaceNumber);
    replacement->AlternateSetting = static_cast<UCHAR>(alternate);
  }
  FreeUrb(urb);
  // The old record is freed only once its replacement exists, so a failed allocation leaves the
  // record as it was.
  ExFreePoolWithTag(interfaces_[record], POOL_TAG_INTERFACE_LIST);
  interfaces_[record] = replacement;

  // Every selection rebuilds all streams, since channel bases depend on every interface.
  const NTSTATUS rebuilt = RebuildStreams();
  // A failed selection's status wins over the rebuild's.
  return NT_SUCCESS(status) ? rebuilt : status;
}

NTSTATUS UsbTransport::RebuildStreams() {
  FreeStreams();
  inputAudioStreams_ = 0;
  outputAudioStreams_ = 0;
  const UsbDescriptorWalk walk = CurrentConfiguration();
  // Running channel and MIDI endpoint counts per direction (index 1 for input).
  ULONG channels[2] = {0, 0};
  ULONG midiEndpoints[2] = {0, 0};

  for (ULONG i = 0; i < interfaceCount_; ++i) {
    const USBD_INTERFACE_INFORMATION* record = interfaces_[i];
    // Only audio-class and vendor-specific interfaces can carry streams.
    if (record->Class != kAudioClass && record->Class != kVendorClass) continue;
    // An idle interface still tells its format, from its first streaming setting.
    const ULONG formatAlternate = record->AlternateSetting == 0 ? 1 : record->AlternateSetting;
    const USB_INTERFACE_DESCRIPTOR* setting =
        walk.FindSetting(record->InterfaceNumber, formatAlternate, USB_AUDIO_SUBCLASS_AUDIOSTREAMING);
    // An interface with no audio-streaming setting is looked up as MIDI streaming at alternate 0.
    if (setting == nullptr) setting = walk.FindSetting(record->InterfaceNumber, 0, USB_AUDIO_SUBCLASS_MIDISTREAMING);
    if (setting == nullptr) continue;

    ULONG channelBase = 0;
    UsbStreamFormat format;
    // Endpoint 0's format gives the interface's direction and kind. The status is ignored, and
    // whatever was read is still used.
    walk.ParseStreamFormat(setting, 0, &format);
    const ULONG direction = format.isInput ? 1 : 0;
    if (format.isMidiStreaming) {
      // MIDI endpoints are numbered per direction: the second MIDI input interface gets base 1.
      channelBase = midiEndpoints[direction]++;
    } else if (format.IsAudio() && record->AlternateSetting != 0) {
      channelBase = channels[direction];
      channels[direction] += format.channels;
      ++(format.isInput ? inputAudioStreams_ : outputAudioStreams_);
    }

    // Each pipe's format is parsed from its own endpoint index in the same setting.
    for (ULONG pipe = 0; pipe < record->NumberOfPipes && streamCount_ < kMaxStreams; ++pipe) {
      UsbStream* stream = UsbStream::Create(record->Pipes[pipe], record->InterfaceNumber, channelBase);
      // On failure the streams built so far stay, and the next FreeStreams takes them.
      if (stream == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
      streams_[streamCount_++] = stream;
      walk.ParseStreamFormat(setting, pipe, &stream->format);
      // Only audio streams get buffers, sized by the current speed's packets per frame.
      if (stream->IsAudio() && !NT_SUCCESS(stream->AllocateBuffers(packetsPerFrame_, transferDepth_))) {
        return STATUS_INSUFFICIENT_RESOURCES;
      }
    }
  }
  return STATUS_SUCCESS;
}

UsbStream* UsbTransport::FindInputStream() const {
  // The search runs from the last stream, so the last audio input stream found is returned.
  for (ULONG i = streamCount_; i-- > 0;) {
    if (streams_[i]->IsAudio() && streams_[i]->format.isInput) return streams_[i];
  }
  return nullptr;
}

UsbStream* UsbTransport::FindOutputStream() const {
  for (ULONG i = streamCount_; i-- > 0;) {
    if (streams_[i]->IsAudio() && streams_[i]->format.isOutput) return streams_[i];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Requests

NTSTATUS UsbTransport::UsbClassRequest(ULONG transferFlags, const ClassRequest* request, PVOID buffer) {
  if (request == nullptr || buffer == nullptr) return STATUS_INVALID_PARAMETER;
  return SendClassInterfaceRequest(transferFlags, request->bRequest, request->wValue, request->wIndex, buffer,
                                   request->length);
}

NTSTATUS UsbTransport::InterfaceCurRequest(USHORT wValue, USHORT wIndex, PVOID buffer, ULONG length, BOOLEAN isSet) {
  // A get may return fewer bytes than it asked for.
  const ULONG flags = isSet ? USBD_TRANSFER_DIRECTION_OUT : USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
  return SendClassInterfaceRequest(flags, UAC2_REQUEST_CUR, wValue, wIndex, buffer, length);
}

NTSTATUS UsbTransport::SendClassInterfaceRequest(ULONG transferFlags, UCHAR request, USHORT wValue, USHORT wIndex,
                                                 PVOID buffer, ULONG length) {
  // The mutex orders class requests with alternate-setting changes.
  MutexHold hold(&mutex_);
  PURB urb = NewUrb(sizeof(struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST), URB_FUNCTION_CLASS_INTERFACE);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto& control = urb->UrbControlVendorClassRequest;
  control.TransferFlags = transferFlags;
  control.TransferBufferLength = length;
  control.TransferBuffer = buffer;
  control.RequestTypeReservedBits = 0;
  control.Request = request;
  control.Value = wValue;
  control.Index = wIndex;
  const NTSTATUS status = SubmitUrbSync(urb);
  FreeUrb(urb);
  return status;
}

NTSTATUS UsbTransport::PipeRequest(USBD_PIPE_HANDLE pipeHandle, BOOLEAN reset) {
  PURB urb = NewUrb(sizeof(struct _URB_PIPE_REQUEST),
                    reset ? URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL : URB_FUNCTION_ABORT_PIPE);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  urb->UrbPipeRequest.PipeHandle = pipeHandle;
  const NTSTATUS status = SubmitUrbSync(urb);
  FreeUrb(urb);
  return status;
}

NTSTATUS UsbTransport::GetCurrentFrame(PULONG frame) {
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    // Completion routines read the frame straight from the bus; no URB above passive level.
    if (busInterface_.QueryBusTime == nullptr) return STATUS_UNSUCCESSFUL;
    return busInterface_.QueryBusTime(busInterface_.BusContext, frame);
  }
  // Preset to all ones; the bus writes the real frame on success.
  PURB urb = NewUrb(sizeof(struct _URB_GET_CURRENT_FRAME_NUMBER), URB_FUNCTION_GET_CURRENT_FRAME_NUMBER);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  urb->UrbGetCurrentFrameNumber.FrameNumber = 0xFFFFFFFF;
  const NTSTATUS status = SubmitUrbSync(urb);
  if (NT_SUCCESS(status)) *frame = urb->UrbGetCurrentFrameNumber.FrameNumber;
  FreeUrb(urb);
  return status;
}

// A transport made without a device below it (its device never joined a stack) sends nothing.
PIRP UsbTransport::AllocateIrp() const {
  // One stack location more than the lower device needs.
  return lowerDevice_ != nullptr ? IoAllocateIrp(static_cast<CCHAR>(lowerDevice_->StackSize + 1), FALSE) : nullptr;
}

NTSTATUS UsbTransport::SignalCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  // The I/O manager stops completing the IRP here, so its sender can read the status and free it.
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS UsbTransport::SubmitUrbSync(PURB urb) { return SendInternalSync(IOCTL_INTERNAL_USB_SUBMIT_URB, urb); }

NTSTATUS UsbTransport::QueryFrameTime(ULONG frame, ULONGLONG* time100ns) {
  USB_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC_INFORMATION info = {};
  info.InputFrameNumber = frame;
  const NTSTATUS status = SendInternalSync(IOCTL_INTERNAL_USB_GET_FRAME_NUMBER_AND_QPC_FOR_TIME_SYNC, &info);
  // A frequency that is not positive cannot convert counts to time, so the query fails instead.
  if (!NT_SUCCESS(status) || info.QueryPerformanceCounterFrequency.QuadPart <= 0) return STATUS_UNSUCCESSFUL;
  *time100ns = QpcTo100ns(static_cast<ULONGLONG>(info.QueryPerformanceCounterFrequency.QuadPart),
                          static_cast<ULONGLONG>(info.QueryPerformanceCounterAtInputFrameOrMicroFrame.QuadPart));
  return STATUS_SUCCESS;
}

BOOLEAN UsbTransport::FrameTime(ULONG frame, ULONGLONG* time100ns) const {
  // Example: with base frame 0xFFFFFFFE and frame 1, the unsigned difference 3 stays 3 as a LONG
  // across the wrap. A frame before the base gives a negative offset.
  const ULONGLONG base = __atomic_load_n(&frameTimeBase_, __ATOMIC_ACQUIRE);
  // kNoTime means no base has been placed for this run.
  if (base == kNoTime) return FALSE;
  // Frames are 1 ms apart on the bus's clock: one frame's start places all others of the run.
  const LONG offset = static_cast<LONG>(frame - frameTimeBaseFrame_);
  *time100ns = base + static_cast<ULONGLONG>(static_cast<LONGLONG>(offset) * kHundredNsPerFrame);
  return TRUE;
}

NTSTATUS UsbTransport::SendInternalSync(ULONG code, PVOID argument) {
  PIRP irp = AllocateIrp();
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.Others.Argument1 = argument;
  KEVENT done;
  // A synchronization event, reset by the wait that consumes it.
  KeInitializeEvent(&done, SynchronizationEvent, FALSE);
  IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
  // The remove lock is held for as long as the request is with the lower device.
  if (!NT_SUCCESS(IoAcquireRemoveLock(removeLock_, irp))) {
    IoFreeIrp(irp);
    return STATUS_UNSUCCESSFUL;
  }
  NTSTATUS status = CallLowerDriver(irp);
  if (status == STATUS_PENDING) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = kRequestTimeout;
    if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
      // The IRP and the URB belong to this call: they may go only once the bus has let go of them.
      IoCancelIrp(irp);
      // Waits without a limit after the cancel, because the completion routine must run before the
      // IRP is freed.
      KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
      status = STATUS_IO_TIMEOUT;
    } else {
      status = irp->IoStatus.Status;
    }
  }
  IoReleaseRemoveLock(removeLock_, irp);
  IoFreeIrp(irp);
  return status;
}

NTSTATUS UsbTransport::CallLowerDriver(PIRP irp) {
  // The mutex stays held across the wait, so requests go down one at a time.
  MutexHold hold(&mutex_);
  // A wait with a timeout is possible only at passive level; at raised IRQL the request goes down
  // at once. Clearing the event first means only a completion after this point ends the wait.
  if (highSpeed_ && IsStreaming() && KeGetCurrentIrql() == PASSIVE_LEVEL) {
    KeClearEvent(&completionEvent_);
    LARGE_INTEGER timeout;
    timeout.QuadPart = kCompletionWait;
    KeWaitForSingleObject(&completionEvent_, Executive, KernelMode, FALSE, &timeout);
  }
  return IoCallDriver(lowerDevice_, irp);
}
