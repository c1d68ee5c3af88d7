// Descriptor dumps from files, so any real device's descriptors can be presented to the driver.
//
// A file is read as text when every byte is printable ASCII or white space (a binary descriptor always
// holds control bytes: its type is below 0x20), else as raw bytes. Text is the hex form that USB tools
// print (xxd and xxd -p, hexdump -C, C arrays, lsusb's lines, protocol analysers' dumps). Per line:
// - a prefix up to a ':' is a label ("Data (HexDump) :", "** UNRECOGNIZED:") or, when it is one hex
//   number, an offset ("00000010:"); a ':' after hex bytes belongs to an ASCII column and is not a label;
// - a leading hex number of at least 4 digits followed by shorter byte tokens is an offset without ':'
//   (hexdump -C, analysers); once a file shows offsets, each must equal the bytes read before it (from 0), and
//   hexdump's '*' repeats the line above up to the next offset;
// - then hex byte tokens separated by spaces or commas, each optionally prefixed "0x", written in byte order
//   ("0902" is 09 02), after an array's opening '{' where there is one (alone or after its declaration's
//   '='); a '|', a comment ("//", "/*", "#") or a '}' ends the line's bytes;
// - an ASCII column after the bytes is told apart by where it stands, never by what its characters look
//   like (they are the bytes themselves, '{' and hex digits included): tools start it at the same column on
//   every line, so the leftmost place where any line shows it for certain (text that cannot be bytes after a
//   gap of two or more blanks, or hexdump's '|') is where it starts on all of them. In a dump that shows
//   none, a gap two blanks wider than those between a line's bytes starts it (tools pad short lines to the
//   full width).
// Anything else (a number that is not a whole byte, text straight after bytes, a wrong offset, bytes running
// into the ASCII column, hex after a gap only one blank wider than the others, where a gap in the bytes and
// the start of the column look alike) refuses the whole file with its line number: a dump is read whole or
// not at all, never on a guess.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hw {

class DescriptorFile {
 public:
  // False, with a reason in `error`, when the file cannot be read, holds no bytes or holds text it cannot
  // read (the reason names the line).
  static bool Load(const std::string& path, std::vector<uint8_t>& bytes, std::string* error = nullptr);
  // False, with `bytes` empty and the reason in `error` ("line N: ..."), when the text holds no hex bytes
  // or a line it cannot read.
  static bool ParseHex(std::string_view text, std::vector<uint8_t>& bytes, std::string* error = nullptr);
};

}  // namespace hw
