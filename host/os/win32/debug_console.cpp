#include "host/os/win32/debug_console.h"

#include <windows.h>
// After windows.h.
#include <io.h>

#include <cstdio>
#include <iostream>

namespace orvanel::os::win32 {

void OpenDebugConsole() {
    if (!::AllocConsole()) return;
    if (std::freopen("CONOUT$", "w", stdout) == nullptr) ::_dup2(::_fileno(stdout), 1);
    // Standard error falls back to standard output's descriptor: that one is open by now.
    if (std::freopen("CONOUT$", "w", stderr) == nullptr) ::_dup2(::_fileno(stdout), 2);
    // The C++ streams follow the reopened C streams again; writes that failed while there
    // was no console left them failed.
    std::ios::sync_with_stdio();
    std::cout.clear();
    std::cerr.clear();
}

void AttachOrOpenDebugConsole() {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) OpenDebugConsole();
}

}  // namespace orvanel::os::win32
