#pragma once

#include <string>

namespace orvanel::os {

// The full path of the running executable, UTF-8; empty when the system cannot tell.
// Windows: GetModuleFileName into a buffer of 260 units, doubled while the result fills it.
// Linux: /proc/self/exe.
std::string GetExecutablePath();

// The path without its last component and the separators before it; empty on failure.
std::string GetExecutableDirectory();

}  // namespace orvanel::os
