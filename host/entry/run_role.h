#pragma once

#include <string>
#include <vector>

namespace orvanel::host {

// Chooses the role of the executable from its arguments (UTF-8, without the program name)
// and runs it; the result is the process exit code.
int RunRole(const std::vector<std::string>& arguments);

}  // namespace orvanel::host
