// Whether the streams the plan selected can run a configuration, at which of its rates, and when they
// cannot, why: one sentence for the user that says what the device offers and what the driver needed
// ("its output endpoint is serviced every 4 microframes; the driver needs a packet every microframe").
//
// Passive level, under the engine mutex: the transport's streams are rebuilt only there. No allocation; the
// descriptors are read through the transport's bounded walk.
#pragma once

#include <winnt.h>

#include "AltSettingPlan.h"
#include "AudioConfiguration.h"

class UsbTransport;

// Room for a refusal, its NUL included.
constexpr ULONG kStreamRefusalChars = 224;

// The bytes of the largest packet a device clock of `clock` Hz sends or asks for: a (micro)frame's whole
// frames and one more, of `frameBytes` each. The one more is the frame 44.1 and 88.2 kHz add now and then,
// and the frame an asynchronous endpoint at 48 or 96 kHz adds while the device's clock runs fast: the
// class's one frame above the nominal packet, which covers any clock less than a frame a (micro)frame
// fast (48 kHz at high speed: up to 16 %; 44.1 kHz: up to 8 %).
ULONG LargestPacketBytes(ULONG clock, ULONG intervalsPerSecond, ULONG frameBytes);

// Bit i set: every audio stream of the current settings has room for the largest packet of rates[i] (at
// the device's clock as measured at it, when the transport measured a faster one).
ULONG RatesCarried(const UsbTransport& transport, const ULONG* rates, ULONG count);

// Whether the current settings, whose audio streams sum to the given channels, run `configuration` at one
// of its rates at least (and at `rate` too, when it is not 0). *carried gets RatesCarried of its rates.
// FALSE with the reason in `reason` otherwise; where several things block, the one no other alternate
// setting of the device would mend is named first.
BOOLEAN StreamsRunConfiguration(const UsbTransport& transport, const AltSettingPlan& plan, ULONG inputChannels,
                                ULONG outputChannels, const AudioConfiguration& configuration, ULONG rate,
                                ULONG* carried, WCHAR (&reason)[kStreamRefusalChars]);
