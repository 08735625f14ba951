#pragma once

#include <string>

#include "host/os/system_error.h"

namespace orvanel::os {

#ifndef _WIN32
// Linux keeps every machine-wide place of the Windows product under one root: the
// directory in ORVANEL_SYSTEM_ROOT when it is set (tests), else "/var/lib/orvanel-machine".
// Below it: "Registry/HKLM" (the machine hive), "Program Files", and "run" (the TUN service's
// socket directory).
std::string MachineRootDirectory();
#endif

// The program files folder. Windows: the known folder FOLDERID_ProgramFiles (never the
// environment variable, which the caller's environment could point anywhere). Linux:
// "<machine root>/Program Files".
OsStatus ProgramFilesDirectory(std::string& directory);

// Where the TUN service's pipe lives on Linux ("<machine root>/run/Orvanel"); empty on
// Windows, whose pipes have a namespace of their own.
std::string TunRunDirectory();

}  // namespace orvanel::os
