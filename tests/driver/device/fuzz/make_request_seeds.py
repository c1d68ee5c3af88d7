#!/usr/bin/python3
"""Writes the user-mode request fuzz target's seeds (request-seeds/): the requests the project's own clients
send the driver, as operations in the target's encoding (UserRequestFuzz.cpp, whose header lists them). Run
it from anywhere, it writes beside itself.

- sarnel-64.bin        Sarnel from a 64-bit host: discovery's set A and B requests, the rate and buffer size,
                       the notification event, both directions' buffers mapped, the event pair, start, the
                       buffer-switch loop (sample position, half done, status) while the clock runs, stop,
                       events released, buffers unmapped.
- sarnel-32.bin        the same from a 32-bit host, its records in their 32-bit form.
- wave-render.bin      the OS audio stack's client on the wave render filter: pin types, data intersection,
                       data flow, the pin created in the intersected format, run, three frames written, the
                       position, stop.
- wave-capture.bin     the same on the capture filter, frames read, a reset begun and ended.
- midi-ports.bin       set D on the control filter: port counts, the notification event, ports opened, a
                       note written and read back through the device's loopback, masks, everything closed.
- midi-filter.bin      the KS MIDI filter: a MIDI render pin run with a frame of two events, the capture pin
                       run with a frame waiting for input.
- events-and-wait.bin  the control filter's event A enabled and disabled, set B's wait completed, a device
                       request for the clock's rate.
"""
import os
import struct
import uuid

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "request-seeds")

(ITEM, CLOCK, OPEN, CLOSE, RAW, BUFFERS, EVENTS, NOTIFY, WRITE, READ, PIN, STATE, STREAM, POSITION, RESET, ENABLE,
 DISABLE, WAIT, DEVICE, FORMAT) = range(20)
# The target's set table, in its order.
A, B, C, D, PIN_SET, TOPOLOGY, GENERAL, CONNECTION, AUDIO, SYNTH, SYNTH_CLOCK, UNKNOWN = range(12)
# The target's filters.
CONTROL, RENDER, CAPTURE, MIDI = range(4)
NEW_EVENT = 0  # HandleOf's kind
RUN, STOP = 0, 1  # the state operation's states


def u32(value):
    return list(struct.pack("<I", value))


def guid(text):
    return list(uuid.UUID(text).bytes_le)


def pin(slot):
    return 4 | slot


def open_filter(target, slot=0, thirty_two_bit=False):
    return [OPEN, target, slot << 1 | int(thirty_two_bit)]


def close(handle):
    return [CLOSE, handle]


def get(handle, set_, id_, index=0, fill=()):
    return [ITEM, handle, set_, id_, 0, 0, 0, index, len(fill)] + list(fill)


def put(handle, set_, id_, value=1):
    return [ITEM, handle, set_, id_, 0x10, 0, 0, 0, 4] + u32(value)


def raw_get(handle, set_, id_, fill):
    return [RAW, handle, set_, id_, 0, 0, 0, 0, 0, len(fill)] + list(fill)


def slot_address(index):  # AddressOf's kind for slot `index`
    return index << 4


def buffers(handle, output, channels, first_slot, size_index=0):
    kinds = [slot_address(first_slot + i) for i in range(2 * channels)]
    return [BUFFERS, handle, int(output), size_index, len(kinds)] + kinds


def clock(ms):
    return [CLOCK, ms - 1]


def set_state(handle, state):
    return [STATE, handle, state, 0]


def stream(handle, write, headers, fill=()):
    """headers: (size index, extent index, used mode, address kind) per header."""
    ops = [STREAM, handle, int(write) | (len(headers) - 1) << 1]
    for header in headers:
        ops += list(header)
    return ops + [len(fill)] + list(fill)


def sarnel(thirty_two_bit):
    h = 0
    ops = open_filter(CONTROL, 0, thirty_two_bit)
    # Discovery: is the session free, what the unit is, its rate, clock and limits, its channels.
    ops += get(h, B, 1) + get(h, A, 0) + get(h, A, 1) + get(h, A, 4) + get(h, A, 14)
    for index in range(4):
        ops += get(h, A, 15, index)
    ops += put(h, B, 18, 48000) + put(h, A, 4, 48000) + get(h, A, 10) + get(h, B, 0) + get(h, B, 20)
    ops += get(h, A, 5) + get(h, B, 19)
    for index in range(2):
        ops += get(h, B, 16, index) + get(h, B, 17, index)
    ops += [NOTIFY, h, 0, NEW_EVENT]
    # createBuffers and start: 256 frames, two channels each way.
    ops += put(h, A, 5, 256) + buffers(h, False, 2, 0) + buffers(h, True, 2, 4)
    ops += [EVENTS, h, NEW_EVENT, NEW_EVENT, 0] + put(h, B, 10)
    # The buffer-switch thread: a half every 5.3 ms.
    for half in range(6):
        ops += clock(6) + get(h, B, 15) + put(h, B, 9, half % 2) + get(h, B, 12)
    # stop and disposeBuffers.
    ops += put(h, B, 11) + put(h, B, 6) + put(h, B, 7) + put(h, B, 8) + put(h, A, 8)
    return ops + close(h)


# The audio stack client's range: stereo PCM, 16 to 32 bits, 8 to 192 kHz (KSDATARANGE_AUDIO, padded to 88
# bytes).
PCM_RANGE = (u32(88) + u32(0) + u32(0) + u32(0) + guid("73647561-0000-0010-8000-00aa00389b71") +
             guid("00000001-0000-0010-8000-00aa00389b71") + guid("05589f81-c356-11ce-bf01-00aa0055595a") +
             u32(2) + u32(16) + u32(32) + u32(8000) + u32(192000) + u32(0))
assert len(PCM_RANGE) == 88
# FormatBytes: 48 kHz (rate 1), 32-bit (bits 2), stereo, extensible PCM.
WAVE_48K_32 = 1 | 2 << 3


def wave(target, write):
    h = 0
    ops = open_filter(target, 0)
    ops += get(h, PIN_SET, 1)
    # Data intersection: KSP_PIN's pin and reserved words, then the ranges as a KSMULTIPLE_ITEM.
    ops += raw_get(h, PIN_SET, 4, u32(0) + u32(0) + u32(8 + 88) + u32(1) + PCM_RANGE)
    ops += get(h, PIN_SET, 2, 0)
    ops += [PIN, h, 0, WAVE_48K_32, 0, 0, 0]
    p = pin(0)
    ops += set_state(p, RUN)
    # 10 ms frames of 48 kHz stereo 32-bit samples (extent 3840), each in a slot of its own.
    for frame in range(3):
        ops += stream(p, write, [(0, 1, 0, slot_address(8 + frame))], fill=u32(0x00123400 + frame))
        ops += clock(10)
    ops += [POSITION, p, 0, 0, 0, 0]
    if not write:
        ops += [RESET, p, 0, 0, 0] + [RESET, p, 1, 0, 0]
        ops += stream(p, write, [(0, 1, 0, slot_address(12))]) + clock(10)
    ops += set_state(p, STOP) + close(p)
    return ops + close(h)


def midi_ports():
    h = 0
    ops = open_filter(CONTROL, 0)
    ops += get(h, D, 0) + get(h, D, 1) + [NOTIFY, h, 2, NEW_EVENT]
    # Opening an input port starts the device's MIDI side, whose input settles for 10 ms.
    ops += put(h, D, 4, 0) + put(h, D, 5, 0) + clock(12) + get(h, D, 9) + get(h, D, 10)
    # A note-on written on output port 0 from slot 0; the device sends it back on input port 0.
    ops += [WRITE, h, 0, slot_address(0), 0, 0x90, 0x3C, 0x40, 0]
    ops += clock(2) + get(h, D, 11)
    ops += [READ, h, 0, slot_address(1), 0] + clock(2)
    ops += [WRITE, h, 0, slot_address(2), 0, 0x80, 0x3C, 0x00, 0] + clock(2)
    ops += [READ, h, 0, slot_address(3), 0]
    ops += put(h, D, 6, 0) + put(h, D, 7, 0) + put(h, D, 8) + put(h, D, 3)
    return ops + close(h)


# KSMUSICFORMAT events: {delta 0: note on} and {delta 5 ms: note off}, each padded to 4 bytes.
MIDI_EVENTS = u32(0) + u32(3) + [0x90, 0x3C, 0x40, 0] + u32(5) + u32(3) + [0x80, 0x3C, 0x00, 0]
# FormatBytes: the MIDI flavour (3), and with the mutation's bit 7 DirectMusic (4).
MIDI_FORMAT = 3 << 6


def midi_filter():
    h = 0
    ops = open_filter(MIDI, 0)
    ops += get(h, PIN_SET, 1) + get(h, PIN_SET, 2, 0) + get(h, PIN_SET, 2, 4)
    ops += [PIN, h, 0, MIDI_FORMAT, 0, 0, 0] + set_state(pin(0), RUN)
    # Extent 24: the two events.
    ops += stream(pin(0), True, [(0, 7, 0, slot_address(0))], fill=MIDI_EVENTS) + clock(8)
    ops += [PIN, h, 4, MIDI_FORMAT, 0, 0, 1 << 2] + set_state(pin(1), RUN)
    # A capture frame of 64 bytes waits for what comes back.
    ops += stream(pin(1), False, [(0, 6, 2, slot_address(1))]) + clock(4)
    ops += set_state(pin(0), STOP) + set_state(pin(1), STOP) + close(pin(0)) + close(pin(1))
    return ops + close(h)


def events_and_wait():
    h = 0
    ops = open_filter(CONTROL, 0)
    # Event A (set 0, id 0, enabled, event handle, a new event), a rate change that raises it, its disable.
    ops += [ENABLE, h, 0, 0, 0, 0, NEW_EVENT, 0] + put(h, A, 4, 44100) + [DISABLE, h, 1]
    ops += [WAIT, h] + put(h, B, 14) + [WAIT, h] + clock(1)
    # The clock source's sampling frequency (CUR of control 1 on entity 0x29) and its range (RANGE, 2).
    ops += [DEVICE, h, 1, 1] + [0x00, 0x01] + [0x00, 0x29] + [4, 0] + [0]
    ops += [DEVICE, h, 1, 2] + [0x00, 0x01] + [0x00, 0x29] + [0x40, 0] + [0]
    ops += put(h, A, 4, 48000)
    return ops + close(h)


os.makedirs(HERE, exist_ok=True)
for name, ops in [("sarnel-64", sarnel(False)), ("sarnel-32", sarnel(True)), ("wave-render", wave(RENDER, True)),
                  ("wave-capture", wave(CAPTURE, False)), ("midi-ports", midi_ports()),
                  ("midi-filter", midi_filter()), ("events-and-wait", events_and_wait())]:
    with open(os.path.join(HERE, name + ".bin"), "wb") as out:
        out.write(bytes(ops))
