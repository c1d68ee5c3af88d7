// What the product's installer leaves on a machine for ASIO hosts: the device library and Sarnel copied to
// their Windows paths, the driver key naming the library's folder and file, and Sarnel registered as an
// ASIO driver (its class under the ASIO key, its module under the class).
#pragma once

#include <string>

namespace asiohost {

// The name the installer registers the driver under, which hosts list.
inline constexpr char16_t kDriverName[] = u"Vorlane ASIO";
inline constexpr char16_t kSoftwareFolder[] = u"C:\\Program Files\\Ostrand\\Audio";
inline constexpr char16_t kSarnelPath[] = u"C:\\Program Files\\Ostrand\\ASIO\\Sarnel.dll";

// Installs the built modules (host files) on the machine. False with the reason when a file cannot be
// copied or a registry value written.
bool InstallProduct(const std::string& sarnelFile, const std::string& halvernFile, std::string* error);

}  // namespace asiohost
