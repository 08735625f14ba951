#pragma once

#include <string>
#include <vector>

namespace orvanel::host {

// The user-interface process: one per user, the main window, the loop. Exit code 0 when
// the loop ended or another instance was asked to show its window; 1 when the
// single-instance lock or the main window cannot be made.
int RunUserInterface(const std::vector<std::string>& arguments);

}  // namespace orvanel::host
