#pragma once

namespace orvanel::os::win32 {

// A process started under a debugger from no console (a GUI program) has nowhere to print:
// this gives it a console of its own and points the C runtime's standard output and error
// at it. Does nothing when no console can be allocated.
void OpenDebugConsole();

// The start of the process: the parent's console when there is one; otherwise, under a
// debugger, a console of its own.
void AttachOrOpenDebugConsole();

}  // namespace orvanel::os::win32
