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

constexpr ULONG kProperty = sizeof(KSPROPERTY);
constexpr ULONG kIndexed = sizeof(IndexedPropertyRequest);
constexpr ULONG kU32 = sizeof(ULONG);

// Each item: id, get handler, minimum request, minimum data (the wire record's size), set handler; no value
// ranges, relations, support handler or serialised size.
#define CONTROL_PROPERTY(id, get, request, data, set) \
  DEFINE_KSPROPERTY_ITEM(id, get, request, data, set, nullptr, 0, nullptr, nullptr, 0)

// Set A, in the order of its table.
DEFINE_KSPROPERTY_TABLE(kDriverControlItems){
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_DEVICE_INFO, CtlA_GetDeviceInfo, kProperty, sizeof(DeviceInfoRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_VERSION, CtlA_GetVersion, kProperty, sizeof(DriverVersionRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_STREAMING_ACTIVE, CtlA_GetStreamingActive, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_MODEL_SETTING, nullptr, kProperty, sizeof(ModelSettingRecord), CtlA_SetModelSetting),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_CLOCK_STATUS, CtlA_GetClockStatus, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE, CtlA_GetSampleRate, kProperty, kU32, CtlA_SetSampleRate),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_BUFFER_SIZE, CtlA_GetBufferSize, kProperty, kU32, CtlA_SetBufferSize),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_NOTIFY_EVENT, nullptr, kProperty, sizeof(NotifyEventRecord64), CtlA_SetNotifyEvent),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_RELEASE_NOTIFY_EVENT, nullptr, kProperty, kU32, CtlA_ReleaseNotifyEvent),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_CLIENT_FLAG, nullptr, kProperty, kU32, CtlA_SetClientFlag),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE, CtlA_GetClockSource, kProperty, sizeof(ClockState), CtlA_SetClockSource),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_CLOCK_SOURCE_ID, CtlA_GetClockSourceId, kIndexed, sizeof(ClockSourceId), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_STATE, CtlA_GetSampleRateState, kProperty, sizeof(SampleRateStateRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_SAMPLE_RATE_BY_INDEX, CtlA_GetSampleRateByIndex, kIndexed, sizeof(SampleRateByIndexRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_MODEL_COMMAND, nullptr, kProperty, kU32, CtlA_SetModelCommand),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_STREAMING_UNAVAILABLE, CtlA_GetStreamingUnavailable, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_ENGINE_FLAG, CtlA_GetEngineFlag, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_DRIVERCONTROL_MODEL_DATA, CtlA_GetModelData, kProperty, MODEL_DATA_BYTES, nullptr),
};

// Set B. Buffer records are at least the 32-bit caller's 164 bytes; a 64-bit caller's are checked in the
// handler.
DEFINE_KSPROPERTY_TABLE(kAsioSessionItems){
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_CLOCK_SOURCES, CtlB_GetClockSources, kProperty, sizeof(ClockSourceList), CtlB_SetClockSources),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_RUNNING, CtlB_GetRunning, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_UNSUPPORTED, CtlB_Unsupported, kProperty, kU32, CtlB_Unsupported),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_MAP_INPUT_BUFFERS, nullptr, kProperty, sizeof(BufferSetRecord32), CtlB_MapInputBuffers),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_MAP_OUTPUT_BUFFERS, nullptr, kProperty, sizeof(BufferSetRecord32), CtlB_MapOutputBuffers),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_BUFFER_EVENTS, nullptr, kProperty, sizeof(EventPairRecord64), CtlB_SetBufferEvents),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_RELEASE_BUFFER_EVENTS, nullptr, kProperty, kU32, CtlB_ReleaseBufferEvents),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_UNMAP_INPUT_BUFFERS, nullptr, kProperty, kU32, CtlB_UnmapInputBuffers),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_UNMAP_OUTPUT_BUFFERS, nullptr, kProperty, kU32, CtlB_UnmapOutputBuffers),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_BUFFER_INDEX, nullptr, kProperty, kU32, CtlB_SetBufferIndex),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_START, nullptr, kProperty, kU32, CtlB_Start),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_STOP, nullptr, kProperty, kU32, CtlB_Stop),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_STATUS, CtlB_GetStatus, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_WAIT_NOTIFICATION, CtlB_WaitNotification, kProperty, WAIT_NOTIFICATION_BYTES, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_COMPLETE_WAIT, nullptr, kProperty, kU32, CtlB_CompleteWait),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_SAMPLE_POSITION, CtlB_GetSamplePosition, kProperty, sizeof(SamplePositionRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_INPUT_CHANNEL_INFO, CtlB_GetInputChannelInfo, kIndexed, sizeof(ChannelInfoRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_OUTPUT_CHANNEL_INFO, CtlB_GetOutputChannelInfo, kIndexed, sizeof(ChannelInfoRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_SAMPLE_RATE, nullptr, kProperty, kU32, CtlB_SetSampleRate),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_LATENCIES, CtlB_GetLatencies, kProperty, sizeof(LatenciesRecord), nullptr),
    CONTROL_PROPERTY(KSPROPERTY_ASIOSESSION_BUFFER_SIZE_INFO, CtlB_GetBufferSizeInfo, kProperty, sizeof(BufferSizeInfoRecord), nullptr),
};

// Set C.
DEFINE_KSPROPERTY_TABLE(kDeviceRequestItems){
    CONTROL_PROPERTY(KSPROPERTY_DEVICEREQUEST_CONTROL, CtlC_GetControl, sizeof(DeviceRequestRecord), DEVICE_REQUEST_MIN_DATA, CtlC_SetControl),
};

// Set D, with READ after WRITE as its table lists them.
constexpr ULONG kMidiReadRequest = sizeof(MidiReadRequest);
DEFINE_KSPROPERTY_TABLE(kMidiPortsItems){
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OUTPUT_PORT_COUNT, CtlD_MidiPorts, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_INPUT_PORT_COUNT, CtlD_MidiPorts, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_NOTIFY_EVENT, nullptr, kProperty, sizeof(NotifyEventRecord64), CtlD_MidiPorts),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_RELEASE_NOTIFY_EVENT, nullptr, kProperty, kU32, CtlD_MidiPorts),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_PORT, nullptr, kProperty, kU32, CtlD_MidiPorts),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OPEN_INPUT_PORT, nullptr, kProperty, kU32, CtlD_MidiPorts),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_CLOSE_OUTPUT_PORT, nullptr, kProperty, kU32, CtlD_MidiPorts),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_CLOSE_INPUT_PORT, nullptr, kProperty, kU32, CtlD_MidiPorts),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_CLOSE_ALL, nullptr, kProperty, kU32, CtlD_MidiPorts),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OPEN_OUTPUT_MASK, CtlD_MidiPorts, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_OPEN_INPUT_MASK, CtlD_MidiPorts, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_PENDING_INPUT_MASK, CtlD_MidiPorts, kProperty, kU32, nullptr),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_WRITE, nullptr, kProperty, sizeof(MidiWriteRecord), CtlD_MidiPorts),
    CONTROL_PROPERTY(KSPROPERTY_MIDIPORTS_READ, CtlD_MidiPorts, kMidiReadRequest, sizeof(MidiReadResult), nullptr),
};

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

DEFINE_KSEVENT_SET_TABLE(kEventSets){
    DEFINE_KSEVENT_SET(&KSPROPSETID_DriverControl, SIZEOF_ARRAY(kChangedEvent), kChangedEvent),
    DEFINE_KSEVENT_SET(&KSPROPSETID_DeviceRequest, SIZEOF_ARRAY(kChangedEvent), kChangedEvent),
    DEFINE_KSEVENT_SET(&KSPROPSETID_MidiPorts, SIZEOF_ARRAY(kChangedEvent), kChangedEvent),
};

DEFINE_KSAUTOMATION_TABLE(kAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS(kEventSets),
};

const KSPIN_INTERFACE kInterfaces[] = {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}};
const KSPIN_MEDIUM kMediums[] = {{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}};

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

const GUID kCategories[] = {KSCATEGORY_TOPOLOGY};

#undef CONTROL_PROPERTY

}  // namespace controlfilter
