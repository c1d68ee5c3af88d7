// The driver's pool tags, written as they appear in memory (the first character is the lowest byte).
// All of the driver's pool is non-paged.
#pragma once

#include <winnt.h>

constexpr ULONG MakePoolTag(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<BYTE>(text[0])) | static_cast<ULONG>(static_cast<BYTE>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<BYTE>(text[2])) << 16 | static_cast<ULONG>(static_cast<BYTE>(text[3])) << 24;
}

constexpr ULONG POOL_TAG_OBJECT = MakePoolTag("PcNw");              // driver objects, stream hub clients
constexpr ULONG POOL_TAG_ENGINE_WORK = MakePoolTag("Queu");         // USB engine work items
constexpr ULONG POOL_TAG_TIMER_WORK = MakePoolTag("PTwk");          // periodic-timer work records
constexpr ULONG POOL_TAG_REGISTRY_STRING = MakePoolTag("Unic");     // registry string buffers
constexpr ULONG POOL_TAG_DESCRIPTOR = MakePoolTag("MUSB");          // USB descriptor buffers
constexpr ULONG POOL_TAG_PIPE = MakePoolTag("Pipe");                // stream records
constexpr ULONG POOL_TAG_INTERFACE_LIST = MakePoolTag("Info");      // interface lists
constexpr ULONG POOL_TAG_DATA = MakePoolTag("Data");                // data buffers
constexpr ULONG POOL_TAG_TRANSFER = MakePoolTag("TrOb");            // transfer objects
constexpr ULONG POOL_TAG_URB = MakePoolTag("Urb ");                 // URBs
constexpr ULONG POOL_TAG_SAMPLE_PLANE = MakePoolTag("XiMw");        // sample-ring planes
constexpr ULONG POOL_TAG_WAVE_FILTER = MakePoolTag("AFCx");         // wave filter descriptor blocks
constexpr ULONG POOL_TAG_MIDI_FILTER = MakePoolTag("MFCx");         // MIDI filter descriptor blocks
constexpr ULONG POOL_TAG_PIN_FORMAT = MakePoolTag("WFEX");          // pin format copies
constexpr ULONG POOL_TAG_MIDI_DRAIN = MakePoolTag("MiCq");          // MIDI drain work items
constexpr ULONG POOL_TAG_LONG_MESSAGE = MakePoolTag("BxSw");        // long-message blocks
constexpr ULONG POOL_TAG_ENDPOINT_QUEUE = MakePoolTag("AdPw");      // endpoint port queues

// Tags of the implementer's choice: the device's own work records and registry buffers, and its remove lock.
constexpr ULONG POOL_TAG_DEVICE_WORK = MakePoolTag("DvWk");
constexpr ULONG POOL_TAG_REMOVE_LOCK = MakePoolTag("DvRl");
