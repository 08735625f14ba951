#pragma once

#include <string>

namespace orvanel::testing {

// How many running processes execute the file at `executable` (compared by canonical
// path): a test's check that no stand-in core was left behind.
int runningProcessesOf(const std::string& executable);

}  // namespace orvanel::testing
