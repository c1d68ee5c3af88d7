// The per-user runtime folder through which the processes of one machine meet: named objects and
// top-level windows. Internal to platform_win32.
#pragma once

#include <string>

namespace sim {

// "$XDG_RUNTIME_DIR" (else "/tmp/vl-runtime-<uid>") + "/vl-<machine>", where <machine> stands for the
// machine's root folder, so processes of one machine meet and other machines' processes do not. Made
// when missing, private to the user (0700); a folder that another user owns or others may write is refused
// (empty answer).
const std::string& RuntimeFolder();

// A file name made of any text: its UTF-8 bytes in hexadecimal (long texts end in a hash of the whole), so no
// name can reach outside the folder.
std::string RuntimeFileName(const char* prefix, const std::u16string& text);

}  // namespace sim
