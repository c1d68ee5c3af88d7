// The constant parts of the wave filters' descriptors, by filter type.
#pragma once

#include <ntddk.h>

#include <ks.h>
#include <ksmedia.h>

#include "WaveFilterFactory.h"

namespace wavetable {

// Streaming pins: standard and looped streaming on the standard medium.
inline const KSPIN_INTERFACE kStreamingInterfaces[] = {
    {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}},
    {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_LOOPED_STREAMING, 0}}},
};
inline const KSPIN_INTERFACE kBridgeInterfaces[] = {
    {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}},
};
inline const KSPIN_MEDIUM kMediums[] = {
    {{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}},
};

// Dispatch-level processing, processing in run only; capture pins are driven by their timer and the hub,
// not by arriving frames.
constexpr ULONG kCapturePinFlags =
    KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
constexpr ULONG kRenderPinFlags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;

inline const KSALLOCATOR_FRAMING_EX kFraming = {
    1,          // CountItems
    0,          // PinFlags
    {1, 1, 0},  // OutputCompression
    0,          // PinWeight
    {{
        KSMEMORY_TYPE_KERNEL_NONPAGED,  // MemoryType
        {},                             // BusType: GUID_NULL
        0,                              // MemoryFlags
        0,                              // BusFlags
        KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER | KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY |
            KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY,  // Flags
        2,                                              // Frames
        {0},                                            // FileAlignment
        0,                                              // MemoryTypeWeight
        {0, 0xFFFFFFFF, 1},                             // PhysicalRange
        {{64, 8192, 1}, 0, 0},                          // FramingRange, in-place and not-in-place weights
    }},
};

// The bridge pin's one range: analog audio.
inline const KSDATARANGE kBridgeRange = {{
    sizeof(KSDATARANGE),          // FormatSize
    0,                            // Flags
    0,                            // SampleSize
    0,                            // Reserved
    KSDATAFORMAT_TYPE_AUDIO,      // MajorFormat
    KSDATAFORMAT_SUBTYPE_ANALOG,  // SubFormat
    KSDATAFORMAT_SPECIFIER_NONE,  // Specifier
}};
inline const PKSDATARANGE kBridgeRanges[] = {const_cast<PKSDATARANGE>(&kBridgeRange)};

// Range sets: sub-format and specifier of each item, in order.
inline const GUID* const kPcmFormats[][2] = {
    {&KSDATAFORMAT_SUBTYPE_PCM, &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
    {&KSDATAFORMAT_SUBTYPE_PCM, &KSDATAFORMAT_SPECIFIER_DSOUND},
};
inline const GUID* const kSpdifFormats[][2] = {
    {&KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL, &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
    {&KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL, &KSDATAFORMAT_SPECIFIER_DSOUND},
    {&KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO, &KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
    {&KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO, &KSDATAFORMAT_SPECIFIER_DSOUND},
};
constexpr ULONG kMinBits = 16;
constexpr ULONG kPcmMaxBits = 32;
constexpr ULONG kSpdifMaxBits = 16;

inline const GUID kCaptureCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
inline const GUID kRenderCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};

inline const KSNODE_DESCRIPTOR kCaptureNodes[] = {{nullptr, &KSNODETYPE_ADC, nullptr}};
inline const KSNODE_DESCRIPTOR kRenderNodes[] = {{nullptr, &KSNODETYPE_DAC, nullptr}};
inline const KSNODE_DESCRIPTOR kSpdifRenderNodes[] = {
    {nullptr, &KSNODETYPE_DAC, nullptr},
    {nullptr, &KSNODETYPE_SPDIF_INTERFACE, nullptr},
};

// Node pin 1 is a node's input, node pin 0 its output.
inline const KSTOPOLOGY_CONNECTION kCaptureConnections[] = {
    {KSFILTER_NODE, 1, 0, 1},  // bridge pin into the converter
    {0, 0, KSFILTER_NODE, 0},  // converter out of the streaming pin
};
inline const KSTOPOLOGY_CONNECTION kRenderConnections[] = {
    {KSFILTER_NODE, 0, 0, 1},  // streaming pin into the converter
    {0, 0, KSFILTER_NODE, 1},  // converter out of the bridge pin
};
inline const KSTOPOLOGY_CONNECTION kSpdifRenderConnections[] = {
    {KSFILTER_NODE, 0, 0, 1},  // PCM pin into the converter
    {0, 0, KSFILTER_NODE, 2},  // converter out of the bridge pin
    {KSFILTER_NODE, 1, 1, 1},  // S/PDIF pin into the S/PDIF interface
    {1, 0, KSFILTER_NODE, 2},  // S/PDIF interface out of the bridge pin
};

struct FilterLayout {
  WaveFilterType type;
  ULONG pinCount;  // streaming pins first, the bridge pin last
  bool capture;
  ULONG categoryCount;
  const GUID* categories;
  ULONG nodeCount;
  const KSNODE_DESCRIPTOR* nodes;
  ULONG connectionCount;
  const KSTOPOLOGY_CONNECTION* connections;
};

#define WAVE_LIST(array) SIZEOF_ARRAY(array), array
inline const FilterLayout kLayouts[] = {
    {WaveFilterTypeCapture, 2, true, WAVE_LIST(kCaptureCategories), WAVE_LIST(kCaptureNodes),
     WAVE_LIST(kCaptureConnections)},
    {WaveFilterTypeRender, 2, false, WAVE_LIST(kRenderCategories), WAVE_LIST(kRenderNodes),
     WAVE_LIST(kRenderConnections)},
    {WaveFilterTypeSpdifCapture, 2, true, WAVE_LIST(kCaptureCategories), WAVE_LIST(kCaptureNodes),
     WAVE_LIST(kCaptureConnections)},
    {WaveFilterTypeSpdifRender, 3, false, WAVE_LIST(kRenderCategories), WAVE_LIST(kSpdifRenderNodes),
     WAVE_LIST(kSpdifRenderConnections)},
};
#undef WAVE_LIST

// Bridge pin names before Vista: fixed, by direction.
DEFINE_GUID(kLegacyCaptureBridgeName, 0x185FEDF9L, 0x9905, 0x11D1, 0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
DEFINE_GUID(kLegacyRenderBridgeName, 0x185FEDF7L, 0x9905, 0x11D1, 0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
constexpr ULONG kVistaVersion = 0x06000000;


}  // namespace wavetable
