#pragma once

#include <string>

namespace orvanel::tools {

// The folder under a local application data folder that holds the host's stand-in of the
// current user's registry hive.
inline constexpr char kCurrentUserHive[] = "Orvanel/Registry/HKCU";

// Every key under `hiveDirectory`, depth first in name order, with its values, as text:
//
//   HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings
//       ProxyEnable    REG_DWORD    0x1 (1)
//       ProxyServer    REG_SZ    127.0.0.1:10809
//
// Strings are decoded from UTF-16 (a multi-string's parts joined by "\0"), numbers given in
// hex and decimal, anything else as hex bytes. Control characters appear escaped, so that
// one value is one line. Empty when the directory does not exist.
std::string ListRegistryHive(const std::string& hiveDirectory, const std::string& hiveName);

}  // namespace orvanel::tools
