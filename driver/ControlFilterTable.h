// The control filter's descriptor as data: its property sets A, B, C and D, its event sets A, C and D, its one
// pin that can never be instantiated, and its component id. Included by ControlFilter.cpp only.
#pragma once

#include <ntddk.h>

#include <ks.h>
#include <ksmedia.h>

#include <ControlFilterRecords.h>

#include "ControlFilter.h"
#include "ControlFilterProperties.h"

namespace controlfilter {

// The minimum request of a plain item: just the KSPROPERTY header.
constexpr ULONG kProperty = sizeof(KSPROPERTY);
// The minimum request of an indexed item: large enough that RequestIndex's read of the index field
// stays inside it.
constexpr ULONG kIndexed = sizeof(IndexedPropertyRequest);
// The data minimum of every item whose data is one u32.
constexpr ULONG kU32 = sizeof(ULONG);

// Each item: id, get handler, minimum request, minimum data (the wire record's size), set handler; no value
// ranges, relations, support handler or serialised size.
#define CONTROL_PROPERTY(id, get, request, data, set) \
  DEFINE_KSPROPERTY_ITEM(id, get, request, data, set, nullptr, 0, nullptr, nullptr, 0)

// Set A, in the order of its table.
DEFINE_KSPROPERTY_TABLE(kDriverControlItems){
    // Each row's data minimum is the size of its wire record, and a null get or set handler leaves
    // that direction out for the item. AVStream compares each request and its data with these
    // minimums before it calls the handler.
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_DEVICE_INFO, DriverControl_GetDeviceInfo, kProperty, sizeof(DeviceInfoRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_VERSION, DriverControl_GetVersion, kProperty, sizeof(DriverVersionRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_STREAMING_ACTIVE, DriverControl_GetStreamingActive, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_MODEL_SETTING, nullptr, kProperty, sizeof(ModelSettingRecord), DriverControl_SetModelSetting),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_CLOCK_STATUS, DriverControl_GetClockStatus, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, DriverControl_GetSampleRate, kProperty, kU32, DriverControl_SetSampleRate),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, DriverControl_GetBufferSize, kProperty, kU32, DriverControl_SetBufferSize),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, nullptr, kProperty, sizeof(NotifyEventRecord64), DriverControl_SetNotifyEvent),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT, nullptr, kProperty, kU32, DriverControl_ReleaseNotifyEvent),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_CLIENT_FLAG, nullptr, kProperty, kU32, DriverControl_SetClientFlag),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE, DriverControl_GetClockSource, kProperty, sizeof(ClockState), DriverControl_SetClockSource),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE_ID, DriverControl_GetClockSourceId, kIndexed, sizeof(ClockSourceId), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE, DriverControl_GetSampleRateState, kProperty, sizeof(SampleRateStateRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX, DriverControl_GetSampleRateByIndex, kIndexed, sizeof(SampleRateByIndexRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_MODEL_COMMAND, nullptr, kProperty, kU32, DriverControl_SetModelCommand),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_STREAMING_UNAVAILABLE, DriverControl_GetStreamingUnavailable, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_ENGINE_FLAG, DriverControl_GetEngineFlag, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_MODEL_DATA, DriverControl_GetModelData, kProperty, MODEL_DATA_BYTES, nullptr),
};

// Set B. Buffer records are at least the 32-bit caller's 164 bytes; a 64-bit caller's are checked in the
// handler.
DEFINE_KSPROPERTY_TABLE(kAsioSessionItems){
    // UNSUPPORTED uses the same handler for get and set. CLOCK_SOURCES is the only other set B
    // item that has both directions.
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_CLOCK_SOURCES, AsioSession_GetClockSources, kProperty, sizeof(ClockSourceList), AsioSession_SetClockSources),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_RUNNING, AsioSession_GetRunning, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_UNSUPPORTED, AsioSession_Unsupported, kProperty, kU32, AsioSession_Unsupported),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, nullptr, kProperty, sizeof(BufferSetRecord32), AsioSession_MapInputBuffers),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, nullptr, kProperty, sizeof(BufferSetRecord32), AsioSession_MapOutputBuffers),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_BUFFER_EVENTS, nullptr, kProperty, sizeof(EventPairRecord64), AsioSession_SetBufferEvents),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_RELEASE_BUFFER_EVENTS, nullptr, kProperty, kU32, AsioSession_ReleaseBufferEvents),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS, nullptr, kProperty, kU32, AsioSession_UnmapInputBuffers),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_UNMAP_OUTPUT_BUFFERS, nullptr, kProperty, kU32, AsioSession_UnmapOutputBuffers),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_BUFFER_INDEX, nullptr, kProperty, kU32, AsioSession_SetBufferIndex),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_START, nullptr, kProperty, kU32, AsioSession_Start),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_STOP, nullptr, kProperty, kU32, AsioSession_Stop),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_STATUS, AsioSession_GetStatus, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_WAIT_NOTIFICATION, AsioSession_WaitNotification, kProperty, WAIT_NOTIFICATION_BYTES, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_COMPLETE_WAIT, nullptr, kProperty, kU32, AsioSession_CompleteWait),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_SAMPLE_POSITION, AsioSession_GetSamplePosition, kProperty, sizeof(SamplePositionRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO, AsioSession_GetInputChannelInfo, kIndexed, sizeof(ChannelInfoRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_OUTPUT_CHANNEL_INFO, AsioSession_GetOutputChannelInfo, kIndexed, sizeof(ChannelInfoRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_SAMPLE_RATE, nullptr, kProperty, kU32, AsioSession_SetSampleRate),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_LATENCIES, AsioSession_GetLatencies, kProperty, sizeof(LatenciesRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO, AsioSession_GetBufferSizeInfo, kProperty, sizeof(BufferSizeInfoRecord), nullptr),
};

// Set C.
DEFINE_KSPROPERTY_TABLE(kDeviceRequestItems){
    // Set C has one item with both directions. Its minimum request is the whole
    // DeviceRequestRecord, which DeviceRequest copies out of the request before anything else.
    CONTROL_PROPERTY(KSPROPERTY_DEVICEREQUEST_CONTROL, DeviceRequest_GetControl, sizeof(DeviceRequestRecord), DEVICE_REQUEST_MIN_DATA, DeviceRequest_SetControl),
};

// Set D, with READ after WRITE as its table lists them.
constexpr ULONG kMidiReadRequest = sizeof(MidiReadRequest);
// Every set D item goes to MidiPorts_Forward. The counts and masks are get-only and the commands
// are set-only. READ is the only item in any set whose minimum request goes past the KSPROPERTY
// header or the indexed request: it is the whole MidiReadRequest.
DEFINE_KSPROPERTY_TABLE(kMidiPortsItems){
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OUTPUT_PORT_COUNT, MidiPorts_Forward, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_INPUT_PORT_COUNT, MidiPorts_Forward, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_NOTIFY_EVENT, nullptr, kProperty, sizeof(NotifyEventRecord64), MidiPorts_Forward),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_RELEASE_NOTIFY_EVENT, nullptr, kProperty, kU32, MidiPorts_Forward),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, nullptr, kProperty, kU32, MidiPorts_Forward),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, nullptr, kProperty, kU32, MidiPorts_Forward),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_CLOSE_OUTPUT_PORT, nullptr, kProperty, kU32, MidiPorts_Forward),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_CLOSE_INPUT_PORT, nullptr, kProperty, kU32, MidiPorts_Forward),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_CLOSE_ALL, nullptr, kProperty, kU32, MidiPorts_Forward),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_MASK, MidiPorts_Forward, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OPEN_INPUT_MASK, MidiPorts_Forward, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_PENDING_INPUT_MASK, MidiPorts_Forward, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_WRITE, nullptr, kProperty, sizeof(MidiWriteRecord), MidiPorts_Forward),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_READ, MidiPorts_Forward, kMidiReadRequest, sizeof(MidiReadResult), nullptr),
};

// Four property sets, none with fast I/O items. The set GUIDs are those of ControlFilterRecords.h.
DEFINE_KSPROPERTY_SET_TABLE(kPropertySets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_DriverControl, SIZEOF_ARRAY(kDriverControlItems), kDriverControlItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_AsioSession, SIZEOF_ARRAY(kAsioSessionItems), kAsioSessionItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_DeviceRequest, SIZEOF_ARRAY(kDeviceRequestItems), kDeviceRequestItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_MidiPorts, SIZEOF_ARRAY(kMidiPortsItems), kMidiPortsItems, 0, nullptr),
};

// One event per set, with AVStream's own add and remove handling.
DEFINE_KSEVENT_TABLE(kChangedEvent){
    // id, data input, extra entry data, add, remove, support
    DEFINE_KSEVENT_ITEM(0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr),
};

// Sets A, C and D have an event each; set B has none. Each reuses the GUID of its property set.
DEFINE_KSEVENT_SET_TABLE(kEventSets){
    DEFINE_KSEVENT_SET(&KSPROPSETID_DriverControl, SIZEOF_ARRAY(kChangedEvent), kChangedEvent),
    DEFINE_KSEVENT_SET(&KSPROPSETID_DeviceRequest, SIZEOF_ARRAY(kChangedEvent), kChangedEvent),
    DEFINE_KSEVENT_SET(&KSPROPSETID_MidiPorts, SIZEOF_ARRAY(kChangedEvent), kChangedEvent),
};

// Properties and events only; the filter has no methods.
DEFINE_KSAUTOMATION_TABLE(kAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS(kEventSets),
};

// One standard streaming interface and one any-instance medium: the least a pin descriptor needs.
const KSPIN_INTERFACE kInterfaces[] = {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}};
const KSPIN_MEDIUM kMediums[] = {{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}};

// Not const: kDataRanges below holds non-const PKSDATARANGE pointers, so it must be able to point
// at this object.
KSDATARANGE kAnalogRange = {{
    sizeof(KSDATARANGE),  // FormatSize
    0,                    // Flags
    0,                    // SampleSize
    0,                    // Reserved
    KSDATAFORMAT_TYPE_AUDIO,
    KSDATAFORMAT_SUBTYPE_ANALOG,
    KSDATAFORMAT_SPECIFIER_NONE,
}};
const PKSDATARANGE kDataRanges[] = {&kAnalogRange};

// One output pin with InstancesPossible 0, so no pin instance can ever be created. It has no
// dispatch, no automation table and no intersect handler.
const KSPIN_DESCRIPTOR_EX kPins[] = {{
    nullptr,  // Dispatch
    nullptr,  // AutomationTable
    {
        SIZEOF_ARRAY(kInterfaces), kInterfaces,
        SIZEOF_ARRAY(kMediums), kMediums,
        SIZEOF_ARRAY(kDataRanges), kDataRanges,
        KSPIN_DATAFLOW_OUT,
        KSPIN_COMMUNICATION_NONE,
        &KSCATEGORY_AUDIO,
        nullptr,  // Name
        {0},      // Reserved
    },
    0,        // Flags
    0,        // InstancesPossible
    0,        // InstancesNecessary
    nullptr,  // AllocatorFraming
    nullptr,  // IntersectHandler
}};

// The filter's only category is topology.
const GUID kCategories[] = {KSCATEGORY_TOPOLOGY};

#undef CONTROL_PROPERTY

}  // namespace controlfilter
