// The process entry of Orvanel: the arguments as UTF-8, then the role they choose.
#include <string>
#include <vector>

#include "host/entry/run_role.h"

#ifdef _WIN32
#include <objbase.h>
#include <windows.h>

#include "host/os/win32/command_line.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    AttachConsole(ATTACH_PARENT_PROCESS);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto arguments = orvanel::os::win32::GetUtf8Arguments();
    const int exitCode = orvanel::host::RunRole(arguments);
    if (SUCCEEDED(com)) CoUninitialize();
    return exitCode;
}

#else

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return orvanel::host::RunRole(arguments);
}

#endif
