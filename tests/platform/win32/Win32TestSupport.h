// Small helpers of the user-mode tests. Files are made and read on the host side, so a fixture does not
// lean on the calls under test.
#pragma once

#include <string>
#include <string_view>

namespace win32test {

std::u16string Widen(std::string_view utf8);
std::string Narrow(std::u16string_view utf16);

// Writes a file at a Windows path, making its folders.
void MakeFile(std::u16string_view windowsPath, std::string_view content);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(std::u16string_view windowsPath);

}  // namespace win32test
