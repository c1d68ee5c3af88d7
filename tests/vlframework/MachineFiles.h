// Files of the machine made and read on the host side, so a fixture does not lean on the calls under test.
#pragma once

#include <string>
#include <string_view>

namespace vltest {

// Writes a file at a Windows path, making its folders.
void MakeFile(std::u16string_view windowsPath, std::string_view content);
void MakeFolder(std::u16string_view windowsPath);
// Removes a file; nothing when there is none.
void RemoveFile(std::u16string_view windowsPath);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(std::u16string_view windowsPath);
bool IsFile(std::u16string_view windowsPath);
bool IsFolder(std::u16string_view windowsPath);

}  // namespace vltest
