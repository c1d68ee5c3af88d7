/*
 * Builds the KS MIDI filter descriptors of a device and publishes them. There are three
 * descriptors (input-only, output-only and two-way), built from shared pin, node and connection
 * tables. Their synthesizer nodes answer the synthesizer properties with one channel group and the
 * current time. Filter create and close pass the filter, together with the device's MIDI filter
 * list and lock, to OpenFilterContext and CloseFilterContext; that list is the one the capture
 * pin's drain work item walks. MidiFilterFactory::Create picks the descriptor for a kind, checks
 * the port index against the hub's configuration and publishes a factory named after that port.
 */
#include "MidiFilter.h"

#include <string.h>

#include <new>

#include <dmusicks.h>
#include <dmusprop.h>
#include <ksmedia.h>

#include "ComponentId.h"
#include "DeviceContext.h"
#include "FilterFactoryRegistration.h"
#include "MidiCapturePin.h"
#include "MidiConfiguration.h"
#include "MidiHub.h"
#include "MidiRenderPin.h"
#include "PoolTags.h"
#include "QpcTime.h"

namespace {

// The MIDI factories' group.
// {3E85B0C5-7A21-4D6F-B590-2C4F8E1D6A37}
DEFINE_GUID(kMidiFactoryGroup, 0x3E85B0C5L, 0x7A21, 0x4D6F, 0xB5, 0x90, 0x2C, 0x4F, 0x8E, 0x1D, 0x6A, 0x37);
// Pin names for MIDI render, DirectMusic render and capture, passed to StreamingPin below.
DEFINE_GUID(kMidiRenderName, 0x185FEDF8L, 0x9905, 0x11D1, 0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
DEFINE_GUID(kDirectMusicRenderName, 0xA4DF0EB5L, 0xBAC9, 0x11D2, 0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1);
DEFINE_GUID(kCaptureName, 0xB2EC0A7DL, 0xBAC9, 0x11D2, 0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1);
// What the synthesizer caps call the output and the input side of a port.
DEFINE_GUID(kSynthOut, 0xD3F0CE1CL, 0xFFFC, 0x11D1, 0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1);
DEFINE_GUID(kSynthIn, 0xD3F0CE1DL, 0xFFFC, 0x11D1, 0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1);

constexpr LONGLONG kLatency = 40000;  // 4 ms, 100 ns units

// Every property handler refuses with STATUS_INVALID_PARAMETER_1 when the filter is missing or has
// no context.
bool HasFilterContext(PIRP irp) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  return filter != nullptr && filter->Context != nullptr;
}

// ---- synthesizer properties ----

// The input-side node: node 1 of a two-way filter, node 0 of an input-only one.
bool IsInputNode(PIRP irp, ULONG node) {
  // Following the connection tables: in the two-way filter node 0 feeds render and node 1 feeds
  // capture; in the output-only filter node 0 is output; in the input-only filter node 0 is input.
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  return node != 0 || filter->Descriptor == MidiFilterDescriptor(MidiFilterInput);
}

NTSTATUS SynthGetCaps(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_PARAMETER_1;
  const ULONG node = reinterpret_cast<PKSP_NODE>(request)->NodeId;
  SYNTHCAPS caps;
  // Zeroing first supplies the Description terminator, because the loop below stops before copying
  // the closing 0.
  memset(&caps, 0, sizeof(caps));
  const bool input = IsInputNode(irp, node);
  caps.Guid = input ? kSynthIn : kSynthOut;
  const char16_t* description = input ? u"MIDI In " : u"MIDI Out ";
  for (ULONG i = 0; description[i] != 0; ++i) caps.Description[i] = description[i];
  caps.Flags = SYNTH_PC_EXTERNAL;
  caps.MemorySize = 0;
  caps.MaxChannelGroups = 1;
  caps.MaxVoices = 0xFFFFFFFF;
  caps.MaxAudioChannels = 0xFFFFFFFF;
  caps.EffectFlags = 0;
  memcpy(data, &caps, sizeof(caps));
  irp->IoStatus.Information = sizeof(caps);
  return STATUS_SUCCESS;
}

NTSTATUS SynthPortParameters(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_PARAMETER_1;
  SYNTH_PORTPARAMS params;
  memcpy(&params, reinterpret_cast<const UCHAR*>(request) + sizeof(KSP_NODE), sizeof(params));
  // Every requested parameter except channel groups is dropped from ValidParams before the answer
  // is written back.
  if ((params.ValidParams & ~SYNTH_PORTPARAMS_CHANNELGROUPS) != 0) params.ValidParams &= SYNTH_PORTPARAMS_CHANNELGROUPS;
  NTSTATUS status = STATUS_SUCCESS;
  // A request for anything other than one group is answered with ChannelGroups 1 and
  // STATUS_NOT_ALL_ASSIGNED; for example, asking for 4 returns 1 with that status, and the
  // parameters are still written.
  if ((params.ValidParams & SYNTH_PORTPARAMS_CHANNELGROUPS) != 0 && params.ChannelGroups != 1) {
    status = STATUS_NOT_ALL_ASSIGNED;
  }
  params.ChannelGroups = 1;
  memcpy(data, &params, sizeof(params));
  irp->IoStatus.Information = sizeof(params);
  return status;
}

// Registered as both getter and setter in the table; either way it writes 1 into the data buffer,
// so a set never changes the count.
NTSTATUS SynthChannelGroups(PIRP irp, PKSIDENTIFIER, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_PARAMETER_1;
  const ULONG groups = 1;
  memcpy(data, &groups, sizeof(groups));
  irp->IoStatus.Information = sizeof(groups);
  return STATUS_SUCCESS;
}

// The current time plus kLatency; a master clock read gives the current time without the offset.
NTSTATUS SynthLatencyClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_PARAMETER_1;
  const LONGLONG time = static_cast<LONGLONG>(QpcNow100ns()) + kLatency;
  memcpy(data, &time, sizeof(time));
  irp->IoStatus.Information = sizeof(time);
  return STATUS_SUCCESS;
}

NTSTATUS SynthGetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_PARAMETER_1;
  const LONGLONG time = static_cast<LONGLONG>(QpcNow100ns());
  memcpy(data, &time, sizeof(time));
  irp->IoStatus.Information = sizeof(time);
  return STATUS_SUCCESS;
}

// A set of the master clock is accepted and ignored.
NTSTATUS SynthSetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID) {
  return HasFilterContext(irp) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER_1;
}

DEFINE_KSPROPERTY_TABLE(kSynthItems){
    // Every item takes a KSP_NODE request; port parameters also need a SYNTH_PORTPARAMS directly
    // after it, which SynthPortParameters reads at that offset.
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_CAPS, SynthGetCaps, sizeof(KSP_NODE), sizeof(SYNTHCAPS), nullptr, nullptr, 0,
                           nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_PORTPARAMETERS, SynthPortParameters, sizeof(KSP_NODE) + sizeof(SYNTH_PORTPARAMS),
                           sizeof(SYNTH_PORTPARAMS), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_CHANNELGROUPS, SynthChannelGroups, sizeof(KSP_NODE), sizeof(ULONG),
                           SynthChannelGroups, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_LATENCYCLOCK, SynthLatencyClock, sizeof(KSP_NODE), sizeof(LONGLONG), nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(kSynthSets){DEFINE_KSPROPERTY_SET(&KSPROPSETID_Synth, SIZEOF_ARRAY(kSynthItems), kSynthItems, 0, nullptr)};
DEFINE_KSAUTOMATION_TABLE(kSynthAutomation){DEFINE_KSAUTOMATION_PROPERTIES(kSynthSets), DEFINE_KSAUTOMATION_METHODS_NULL,
                                            DEFINE_KSAUTOMATION_EVENTS_NULL};

DEFINE_KSPROPERTY_TABLE(kClockItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_SYNTH_MASTERCLOCK, SynthGetMasterClock, sizeof(KSP_NODE), sizeof(LONGLONG),
                           SynthSetMasterClock, nullptr, 0, nullptr, nullptr, 0),
};
DEFINE_KSPROPERTY_SET_TABLE(kClockSets){DEFINE_KSPROPERTY_SET(&KSPROPSETID_SynthClock, SIZEOF_ARRAY(kClockItems), kClockItems, 0, nullptr)};
// The master clock lives on the filter's automation, while the synthesizer set lives on each node.
DEFINE_KSAUTOMATION_TABLE(kFilterAutomation){DEFINE_KSAUTOMATION_PROPERTIES(kClockSets), DEFINE_KSAUTOMATION_METHODS_NULL,
                                             DEFINE_KSAUTOMATION_EVENTS_NULL};

// ---- filter dispatch ----

NTSTATUS MidiFilterCreate(PKSFILTER filter, PIRP) {
  // Without a device context, create refuses the filter and close skips the list.
  DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(filter));
  if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  return OpenFilterContext(filter, &device->midiFilters, &device->midiFilterLock);
}

NTSTATUS MidiFilterClose(PKSFILTER filter, PIRP) {
  if (DeviceContext* device = DeviceContext::FromDevice(KsGetDevice(filter))) {
    CloseFilterContext(filter, &device->midiFilters, &device->midiFilterLock);
  }
  return STATUS_SUCCESS;
}

const KSFILTER_DISPATCH kFilterDispatch = {MidiFilterCreate, MidiFilterClose, nullptr, nullptr};

// ---- pins ----

const KSPIN_INTERFACE kInterface = {KSINTERFACESETID_Standard, 0, 0};
const KSPIN_MEDIUM kMedium = {KSMEDIUMSETID_Standard, 0, 0};

// Music major format with no specifier; the caller supplies the size and subformat.
KSDATARANGE Range(ULONG size, const GUID& subFormat) {
  KSDATARANGE range = {};
  range.FormatSize = size;
  range.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
  range.SubFormat = subFormat;
  range.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
  return range;
}
const KSDATARANGE_MUSIC kMidiRange = {Range(sizeof(KSDATARANGE_MUSIC), KSDATAFORMAT_SUBTYPE_MIDI),
                                      KSMUSIC_TECHNOLOGY_PORT, 0, 0, 0xFFFF};
const KSDATARANGE_MUSIC kDirectMusicRange = {Range(sizeof(KSDATARANGE_MUSIC), KSDATAFORMAT_SUBTYPE_DIRECTMUSIC),
                                             KSMUSIC_TECHNOLOGY_PORT, 0, 0, 0xFFFF};
const KSDATARANGE kBusRange = Range(sizeof(KSDATARANGE), KSDATAFORMAT_SUBTYPE_MIDI_BUS);

const PKSDATARANGE kMidiRanges[] = {const_cast<PKSDATARANGE>(&kMidiRange.DataRange)};
const PKSDATARANGE kDirectMusicRanges[] = {const_cast<PKSDATARANGE>(&kDirectMusicRange.DataRange)};
// The capture pin accepts either format while each render pin accepts one; MidiCapturePin fills
// frames according to the format chosen.
const PKSDATARANGE kCaptureRanges[] = {const_cast<PKSDATARANGE>(&kMidiRange.DataRange),
                                       const_cast<PKSDATARANGE>(&kDirectMusicRange.DataRange)};
const PKSDATARANGE kBusRanges[] = {const_cast<PKSDATARANGE>(&kBusRange)};

// A single framing item in nonpaged kernel memory with one fixed frame size: render pins ask for 2
// frames of 8192 bytes, capture for 0 frames of 4096.
constexpr KSALLOCATOR_FRAMING_EX Framing(ULONG frames, ULONG bytes) {
  KSALLOCATOR_FRAMING_EX framing = {};
  framing.CountItems = 1;
  framing.OutputCompression = {1, 1, 0};
  KS_FRAMING_ITEM& item = framing.FramingItem[0];
  item.MemoryType = KSMEMORY_TYPE_KERNEL_NONPAGED;
  item.Flags = 0x80000003;
  item.Frames = frames;
  item.PhysicalRange = {0, 0xFFFFFFFF, 1};
  item.FramingRange = {{bytes, bytes, 1}, 0, 0};
  return framing;
}
const KSALLOCATOR_FRAMING_EX kRenderFraming = Framing(2, 8192);
const KSALLOCATOR_FRAMING_EX kCaptureFraming = Framing(0, 4096);

// Processing happens only in RUN and may run at DISPATCH_LEVEL; at that level
// MidiCapturePin::Process hands drains to a work item.
constexpr ULONG kStreamingFlags = KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING;

KSPIN_DESCRIPTOR_EX StreamingPin(const KSPIN_DISPATCH* dispatch, ULONG rangeCount, const PKSDATARANGE* ranges,
                                 KSPIN_DATAFLOW flow, const GUID* name, const KSALLOCATOR_FRAMING_EX* framing) {
  // At most 4 instances of each streaming pin are possible and none is required; MidiPinIntersect
  // handles format intersection.
  return {dispatch,
          nullptr,
          {1, &kInterface, 1, &kMedium, rangeCount, ranges, flow, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, name, {0}},
          kStreamingFlags,
          4,
          0,
          framing,
          MidiPinIntersect};
}

KSPIN_DESCRIPTOR_EX BridgePin(KSPIN_DATAFLOW flow) {
  // Bridge pins have no dispatch, no instances and no communication; they only carry the MIDI bus
  // range as ends of the topology.
  return {nullptr, nullptr,
          {1, &kInterface, 1, &kMedium, 1, kBusRanges, flow, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr, {0}},
          0, 0, 0, nullptr, nullptr};
}

const KSPIN_DESCRIPTOR_EX kMidiRenderPin =
    StreamingPin(&MidiRenderDispatch, 1, kMidiRanges, KSPIN_DATAFLOW_IN, &kMidiRenderName, &kRenderFraming);
const KSPIN_DESCRIPTOR_EX kDirectMusicRenderPin =
    StreamingPin(&MidiRenderDispatch, 1, kDirectMusicRanges, KSPIN_DATAFLOW_IN, &kDirectMusicRenderName, &kRenderFraming);
const KSPIN_DESCRIPTOR_EX kCapturePin =
    StreamingPin(&MidiCaptureDispatch, 2, kCaptureRanges, KSPIN_DATAFLOW_OUT, &kCaptureName, &kCaptureFraming);

// The pin indices are the ones the connection tables use: input-only has bridge in 0 and capture
// 1; output-only has MIDI render 0, DirectMusic render 1 and bridge out 2; two-way keeps those
// three at 0 to 2 and adds bridge in 3 and capture 4.
const KSPIN_DESCRIPTOR_EX kInputPins[] = {BridgePin(KSPIN_DATAFLOW_IN), kCapturePin};
const KSPIN_DESCRIPTOR_EX kOutputPins[] = {kMidiRenderPin, kDirectMusicRenderPin, BridgePin(KSPIN_DATAFLOW_OUT)};
const KSPIN_DESCRIPTOR_EX kBothPins[] = {kMidiRenderPin, kDirectMusicRenderPin, BridgePin(KSPIN_DATAFLOW_OUT),
                                         BridgePin(KSPIN_DATAFLOW_IN), kCapturePin};

const GUID kInputCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID kOutputCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
const GUID kBothCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE, KSCATEGORY_RENDER};

// A filter takes the first node, or both, according to its node count.
const KSNODE_DESCRIPTOR kSynthNodes[] = {{&kSynthAutomation, &KSNODETYPE_SYNTHESIZER, nullptr},
                                         {&kSynthAutomation, &KSNODETYPE_SYNTHESIZER, nullptr}};

// Each entry is from node, from pin, to node, to pin: bridge in (filter pin 0) enters node 0 at
// pin 1, and node 0 pin 0 leads to capture (filter pin 1).
const KSTOPOLOGY_CONNECTION kInputConnections[] = {{KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 1}};
// MIDI render (pin 0) goes straight to bridge out (pin 2), while DirectMusic render (pin 1) passes
// through node 0.
const KSTOPOLOGY_CONNECTION kOutputConnections[] = {
    {KSFILTER_NODE, 0, KSFILTER_NODE, 2}, {KSFILTER_NODE, 1, 0, 1}, {0, 0, KSFILTER_NODE, 2}};
// The output paths above, plus bridge in (pin 3) through node 1 to capture (pin 4).
const KSTOPOLOGY_CONNECTION kBothConnections[] = {{KSFILTER_NODE, 0, KSFILTER_NODE, 2}, {KSFILTER_NODE, 1, 0, 1},
                                                  {0, 0, KSFILTER_NODE, 2},            {KSFILTER_NODE, 3, 1, 1},
                                                  {1, 0, KSFILTER_NODE, 4}};

constexpr KSFILTER_DESCRIPTOR Descriptor(ULONG pinCount, const KSPIN_DESCRIPTOR_EX* pins, ULONG categoryCount,
                                         const GUID* categories, ULONG nodeCount, ULONG connectionCount,
                                         const KSTOPOLOGY_CONNECTION* connections) {
  // All kinds share the dispatch, clock automation, factory group, node table and component id;
  // they differ only in pins, categories, node count and connections.
  return {&kFilterDispatch, &kFilterAutomation, KSFILTER_DESCRIPTOR_VERSION, 0, &kMidiFactoryGroup, pinCount,
          sizeof(KSPIN_DESCRIPTOR_EX), pins, categoryCount, categories, nodeCount, sizeof(KSNODE_DESCRIPTOR),
          kSynthNodes, connectionCount, connections, &DriverComponentId};
}

// A kind is an index into this array, in the order input-only, output-only, two-way.
const KSFILTER_DESCRIPTOR kDescriptors[] = {
    Descriptor(SIZEOF_ARRAY(kInputPins), kInputPins, SIZEOF_ARRAY(kInputCategories), kInputCategories, 1,
               SIZEOF_ARRAY(kInputConnections), kInputConnections),
    Descriptor(SIZEOF_ARRAY(kOutputPins), kOutputPins, SIZEOF_ARRAY(kOutputCategories), kOutputCategories, 1,
               SIZEOF_ARRAY(kOutputConnections), kOutputConnections),
    Descriptor(SIZEOF_ARRAY(kBothPins), kBothPins, SIZEOF_ARRAY(kBothCategories), kBothCategories, 2,
               SIZEOF_ARRAY(kBothConnections), kBothConnections),
};

}  // namespace

const KSFILTER_DESCRIPTOR* MidiFilterDescriptor(ULONG kind) {
  // Kinds past the end of the table answer null.
  return kind < SIZEOF_ARRAY(kDescriptors) ? &kDescriptors[kind] : nullptr;
}

VOID MidiFilterFactory::Free(PVOID object) {
  auto* factory = static_cast<MidiFilterFactory*>(object);
  // Destroys the object in place and frees it with the tag Create used; Create passes this as the
  // published factory's free callback.
  factory->~MidiFilterFactory();
  ExFreePoolWithTag(factory, POOL_TAG_OBJECT);
}

MidiFilterFactory* MidiFilterFactory::Create(DeviceContext* context, ULONG kind, LONG inputIndex, LONG outputIndex) {
  const KSFILTER_DESCRIPTOR* descriptor = MidiFilterDescriptor(kind);
  // Refused when the kind is unknown, both indices are negative, or the device has no hub.
  if (descriptor == nullptr || (inputIndex < 0 && outputIndex < 0) || context->midiHub == nullptr) return nullptr;
  MidiConfiguration configuration;
  context->midiHub->GetConfiguration(&configuration);
  // An input-only filter is named after its input port, and the other kinds after their output
  // port: a two-way kind with outputIndex -1 is refused even when inputIndex is 0.
  const bool byInput = kind == MidiFilterInput;
  const LONG index = byInput ? inputIndex : outputIndex;
  const ULONG count = byInput ? configuration.inputCount : configuration.outputCount;
  const WCHAR* const* names = byInput ? configuration.inputNames : configuration.outputNames;
  if (index < 0 || static_cast<ULONG>(index) >= count || names == nullptr || names[index] == nullptr) return nullptr;

  void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiFilterFactory), POOL_TAG_OBJECT);
  if (memory == nullptr) return nullptr;
  auto* factory = new (memory) MidiFilterFactory(inputIndex, outputIndex);
  PKSFILTERFACTORY ksFactory = nullptr;
  const NTSTATUS status = PublishFilterFactory(context, descriptor, names[index], TRUE, factory, Free, &ksFactory);
  // The factory object is the KS factory's from here on (or freed with it).
  if (ksFactory == nullptr || ksFactory->Context != factory) return nullptr;
  // factory_ is set whenever the KS factory holds this object, but null is still answered unless
  // the status succeeded.
  factory->factory_ = ksFactory;
  return NT_SUCCESS(status) ? factory : nullptr;
}
