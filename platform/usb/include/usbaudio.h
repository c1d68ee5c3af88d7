// Class-specific descriptors and requests of USB Audio Class 1.0 and 2.0 and of USB MIDI 1.0, laid out as
// they travel on the wire. Variable-length descriptors declare their fixed part and one array element.
#pragma once

#include <usbspec.h>

#define USB_AUDIO_CS_UNDEFINED 0x20
#define USB_AUDIO_CS_DEVICE 0x21
#define USB_AUDIO_CS_CONFIGURATION 0x22
#define USB_AUDIO_CS_STRING 0x23
#define USB_AUDIO_CS_INTERFACE 0x24
#define USB_AUDIO_CS_ENDPOINT 0x25

// Interface subclasses of the audio class.
#define USB_AUDIO_SUBCLASS_AUDIOCONTROL 0x01
#define USB_AUDIO_SUBCLASS_AUDIOSTREAMING 0x02
#define USB_AUDIO_SUBCLASS_MIDISTREAMING 0x03

// Interface protocols: 0 for Audio Class 1.0, 0x20 for 2.0 (also the function protocol of the association).
#define USB_AUDIO_PROTOCOL_UAC1 0x00
#define USB_AUDIO_PROTOCOL_UAC2 0x20

// Audio-control descriptor subtypes (2.0; 1 to 3 and 6 are the same in 1.0).
#define UAC_AC_HEADER 0x01
#define UAC_AC_INPUT_TERMINAL 0x02
#define UAC_AC_OUTPUT_TERMINAL 0x03
#define UAC_AC_MIXER_UNIT 0x04
#define UAC_AC_SELECTOR_UNIT 0x05
#define UAC_AC_FEATURE_UNIT 0x06
#define UAC2_AC_EFFECT_UNIT 0x07
#define UAC2_AC_PROCESSING_UNIT 0x08
#define UAC2_AC_EXTENSION_UNIT 0x09
#define UAC2_AC_CLOCK_SOURCE 0x0A
#define UAC2_AC_CLOCK_SELECTOR 0x0B
#define UAC2_AC_CLOCK_MULTIPLIER 0x0C
#define UAC2_AC_SAMPLE_RATE_CONVERTER 0x0D

// Audio-streaming descriptor subtypes.
#define UAC_AS_GENERAL 0x01
#define UAC_AS_FORMAT_TYPE 0x02
#define UAC_EP_GENERAL 0x01

#define UAC_FORMAT_TYPE_I 0x01
#define UAC_FORMAT_TYPE_II 0x02
#define UAC_FORMAT_TYPE_III 0x03
#define UAC2_FORMAT_TYPE_IV 0x04
#define UAC2_FORMAT_PCM 0x00000001u
#define UAC1_FORMAT_TAG_PCM 0x0001

// Terminal types.
#define UAC_TERMINAL_USB_STREAMING 0x0101
#define UAC_TERMINAL_MICROPHONE 0x0201
#define UAC_TERMINAL_SPEAKER 0x0301
#define UAC_TERMINAL_HEADPHONES 0x0302
#define UAC_TERMINAL_LINE_CONNECTOR 0x0603

// Audio Class 2.0 requests (bRequest) and control selectors (high byte of wValue).
#define UAC2_REQUEST_CUR 0x01
#define UAC2_REQUEST_RANGE 0x02
#define UAC2_REQUEST_MEM 0x03
#define UAC2_CS_SAM_FREQ_CONTROL 0x01
#define UAC2_CS_CLOCK_VALID_CONTROL 0x02
#define UAC2_CX_CLOCK_SELECTOR_CONTROL 0x01

// Clock source bmAttributes (bits 1..0) and control bit pairs (01 read-only, 11 host-programmable).
#define UAC2_CLOCK_EXTERNAL 0x00
#define UAC2_CLOCK_INTERNAL_FIXED 0x01
#define UAC2_CLOCK_INTERNAL_VARIABLE 0x02
#define UAC2_CLOCK_INTERNAL_PROGRAMMABLE 0x03
#define UAC2_CLOCK_SYNCED_TO_SOF 0x04
#define UAC2_CONTROL_READ_ONLY 0x1
#define UAC2_CONTROL_PROGRAMMABLE 0x3

// USB MIDI 1.0 descriptor subtypes and jack types.
#define USBMIDI_MS_HEADER 0x01
#define USBMIDI_MIDI_IN_JACK 0x02
#define USBMIDI_MIDI_OUT_JACK 0x03
#define USBMIDI_MS_GENERAL 0x01
#define USBMIDI_JACK_EMBEDDED 0x01
#define USBMIDI_JACK_EXTERNAL 0x02

#pragma pack(push, 1)

// Header of every class-specific descriptor.
typedef struct _UAC_CS_DESCRIPTOR_HEADER {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
} UAC_CS_DESCRIPTOR_HEADER, *PUAC_CS_DESCRIPTOR_HEADER;

// Audio endpoint of Audio Class 1.0 and USB MIDI 1.0: the standard endpoint plus two fields.
typedef struct _USB_AUDIO_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
  UCHAR bRefresh;
  UCHAR bSynchAddress;
} USB_AUDIO_ENDPOINT_DESCRIPTOR, *PUSB_AUDIO_ENDPOINT_DESCRIPTOR;

// ---- Audio Class 1.0 ----

typedef struct _UAC1_AC_HEADER_DESCRIPTOR {
  UCHAR bLength;  // 8 + bInCollection
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  USHORT bcdADC;
  USHORT wTotalLength;
  UCHAR bInCollection;
  UCHAR baInterfaceNr[1];
} UAC1_AC_HEADER_DESCRIPTOR, *PUAC1_AC_HEADER_DESCRIPTOR;

typedef struct _UAC1_AS_GENERAL_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bTerminalLink;
  UCHAR bDelay;
  USHORT wFormatTag;
} UAC1_AS_GENERAL_DESCRIPTOR, *PUAC1_AS_GENERAL_DESCRIPTOR;

typedef struct _UAC1_FORMAT_TYPE_I_DESCRIPTOR {
  UCHAR bLength;  // 8 + 3 x rates (or 14 for a continuous range)
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bFormatType;
  UCHAR bNrChannels;
  UCHAR bSubframeSize;
  UCHAR bBitResolution;
  UCHAR bSamFreqType;
  UCHAR tSamFreq[1][3];
} UAC1_FORMAT_TYPE_I_DESCRIPTOR, *PUAC1_FORMAT_TYPE_I_DESCRIPTOR;

typedef struct _UAC1_ISO_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bmAttributes;
  UCHAR bLockDelayUnits;
  USHORT wLockDelay;
} UAC1_ISO_ENDPOINT_DESCRIPTOR, *PUAC1_ISO_ENDPOINT_DESCRIPTOR;

// ---- Audio Class 2.0 ----

typedef struct _UAC2_AC_HEADER_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  USHORT bcdADC;
  UCHAR bCategory;
  USHORT wTotalLength;
  UCHAR bmControls;
} UAC2_AC_HEADER_DESCRIPTOR, *PUAC2_AC_HEADER_DESCRIPTOR;

typedef struct _UAC2_CLOCK_SOURCE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bClockID;
  UCHAR bmAttributes;
  UCHAR bmControls;  // bits 1..0 sampling frequency, bits 3..2 clock validity
  UCHAR bAssocTerminal;
  UCHAR iClockSource;
} UAC2_CLOCK_SOURCE_DESCRIPTOR, *PUAC2_CLOCK_SOURCE_DESCRIPTOR;

// Followed by bNrInPins source ids, then bmControls and iClockSelector.
typedef struct _UAC2_CLOCK_SELECTOR_DESCRIPTOR {
  UCHAR bLength;  // 7 + bNrInPins
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bClockID;
  UCHAR bNrInPins;
  UCHAR baCSourceID[1];
} UAC2_CLOCK_SELECTOR_DESCRIPTOR, *PUAC2_CLOCK_SELECTOR_DESCRIPTOR;

typedef struct _UAC2_INPUT_TERMINAL_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bTerminalID;
  USHORT wTerminalType;
  UCHAR bAssocTerminal;
  UCHAR bCSourceID;
  UCHAR bNrChannels;
  ULONG bmChannelConfig;
  UCHAR iChannelNames;
  USHORT bmControls;
  UCHAR iTerminal;
} UAC2_INPUT_TERMINAL_DESCRIPTOR, *PUAC2_INPUT_TERMINAL_DESCRIPTOR;

typedef struct _UAC2_OUTPUT_TERMINAL_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bTerminalID;
  USHORT wTerminalType;
  UCHAR bAssocTerminal;
  UCHAR bSourceID;
  UCHAR bCSourceID;
  USHORT bmControls;
  UCHAR iTerminal;
} UAC2_OUTPUT_TERMINAL_DESCRIPTOR, *PUAC2_OUTPUT_TERMINAL_DESCRIPTOR;

typedef struct _UAC2_AS_GENERAL_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bTerminalLink;
  UCHAR bmControls;
  UCHAR bFormatType;
  ULONG bmFormats;
  UCHAR bNrChannels;
  ULONG bmChannelConfig;
  UCHAR iChannelNames;
} UAC2_AS_GENERAL_DESCRIPTOR, *PUAC2_AS_GENERAL_DESCRIPTOR;

typedef struct _UAC2_FORMAT_TYPE_I_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bFormatType;
  UCHAR bSubslotSize;
  UCHAR bBitResolution;
} UAC2_FORMAT_TYPE_I_DESCRIPTOR, *PUAC2_FORMAT_TYPE_I_DESCRIPTOR;

typedef struct _UAC2_ISO_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bmAttributes;
  UCHAR bmControls;
  UCHAR bLockDelayUnits;
  USHORT wLockDelay;
} UAC2_ISO_ENDPOINT_DESCRIPTOR, *PUAC2_ISO_ENDPOINT_DESCRIPTOR;

// Parameter block of a RANGE request on a 4-byte control: the count, then that many triples.
typedef struct _UAC2_RANGE_LAYOUT3_SUBRANGE {
  ULONG dMIN;
  ULONG dMAX;
  ULONG dRES;
} UAC2_RANGE_LAYOUT3_SUBRANGE, *PUAC2_RANGE_LAYOUT3_SUBRANGE;

// ---- USB MIDI 1.0 ----

typedef struct _USBMIDI_MS_HEADER_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  USHORT bcdMSC;
  USHORT wTotalLength;
} USBMIDI_MS_HEADER_DESCRIPTOR, *PUSBMIDI_MS_HEADER_DESCRIPTOR;

typedef struct _USBMIDI_IN_JACK_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bJackType;
  UCHAR bJackID;
  UCHAR iJack;
} USBMIDI_IN_JACK_DESCRIPTOR, *PUSBMIDI_IN_JACK_DESCRIPTOR;

// Followed by bNrInputPins (source id, source pin) pairs, then iJack.
typedef struct _USBMIDI_OUT_JACK_DESCRIPTOR {
  UCHAR bLength;  // 7 + 2 x bNrInputPins
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bJackType;
  UCHAR bJackID;
  UCHAR bNrInputPins;
} USBMIDI_OUT_JACK_DESCRIPTOR, *PUSBMIDI_OUT_JACK_DESCRIPTOR;

typedef struct _USBMIDI_MS_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;  // 4 + bNumEmbMIDIJack
  UCHAR bDescriptorType;
  UCHAR bDescriptorSubtype;
  UCHAR bNumEmbMIDIJack;
  UCHAR baAssocJackID[1];
} USBMIDI_MS_ENDPOINT_DESCRIPTOR, *PUSBMIDI_MS_ENDPOINT_DESCRIPTOR;

#pragma pack(pop)

static_assert(sizeof(USB_AUDIO_ENDPOINT_DESCRIPTOR) == 9);
static_assert(sizeof(UAC1_AS_GENERAL_DESCRIPTOR) == 7);
static_assert(sizeof(UAC1_FORMAT_TYPE_I_DESCRIPTOR) == 11);
static_assert(sizeof(UAC1_ISO_ENDPOINT_DESCRIPTOR) == 7);
static_assert(sizeof(UAC2_AC_HEADER_DESCRIPTOR) == 9);
static_assert(sizeof(UAC2_CLOCK_SOURCE_DESCRIPTOR) == 8);
static_assert(sizeof(UAC2_INPUT_TERMINAL_DESCRIPTOR) == 17);
static_assert(sizeof(UAC2_OUTPUT_TERMINAL_DESCRIPTOR) == 12);
static_assert(sizeof(UAC2_AS_GENERAL_DESCRIPTOR) == 16);
static_assert(sizeof(UAC2_FORMAT_TYPE_I_DESCRIPTOR) == 6);
static_assert(sizeof(UAC2_ISO_ENDPOINT_DESCRIPTOR) == 8);
static_assert(sizeof(UAC2_RANGE_LAYOUT3_SUBRANGE) == 12);
static_assert(sizeof(USBMIDI_MS_HEADER_DESCRIPTOR) == 7);
static_assert(sizeof(USBMIDI_IN_JACK_DESCRIPTOR) == 6);
