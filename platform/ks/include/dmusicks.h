// The DirectMusic stream format of MIDI pins: each event is a DMUS_EVENTHEADER followed by its bytes, the
// whole padded to a multiple of 8 bytes.
#pragma once

#include <dmusprop.h>
#include <ksmedia.h>

DEFINE_GUID(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, 0x1A82F8BCL, 0x3F8B, 0x11D2, 0xB7, 0x74, 0x00, 0x60, 0x08, 0x33, 0x16,
            0xC1);

// 100 ns units.
typedef LONGLONG REFERENCE_TIME;

#pragma pack(push, 4)
typedef struct _DMUS_EVENTHEADER {
  DWORD cbEvent;
  DWORD dwChannelGroup;
  REFERENCE_TIME rtDelta;
  DWORD dwFlags;
} DMUS_EVENTHEADER, *PDMUS_EVENTHEADER;
#pragma pack(pop)
static_assert(sizeof(DMUS_EVENTHEADER) == 20);

// The event is part of a long (system-exclusive) message rather than one short message.
#define DMUS_EVENT_STRUCTURED 0x00000001
