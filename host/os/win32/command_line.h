#pragma once

#include <string>
#include <vector>

namespace orvanel::os::win32 {

// One UTF-16 command-line argument as UTF-8: counted up to at most 32,767 units and
// converted strictly, so an unpaired surrogate gives empty text, as do an absent argument and
// an empty one.
std::string ArgumentToUtf8(const wchar_t* argument);

// The process's arguments after the program name, split by the system's command-line
// splitter, each through ArgumentToUtf8; empty when splitting fails.
std::vector<std::string> GetUtf8Arguments();

}  // namespace orvanel::os::win32
