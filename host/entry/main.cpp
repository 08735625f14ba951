// The process entry of Orvanel: the arguments as UTF-8, then the role they choose.
#include <string>
#include <vector>

#include "host/entry/run_role.h"

#ifdef _WIN32
#include <objbase.h>
#include <windows.h>

#include "host/core/role.h"
#include "host/os/win32/command_line.h"
#include "host/os/win32/debug_console.h"

namespace {

// The service, its installer and its uninstaller run without COM on this thread: it is
// released before they start. The other roles keep it until they end.
bool ReleasesComFirst(orvanel::host::Role::Kind kind) {
    using Kind = orvanel::host::Role::Kind;
    return kind == Kind::tunService || kind == Kind::installTunService || kind == Kind::uninstallTunService ||
           kind == Kind::invalidWatchdog;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    orvanel::os::win32::AttachOrOpenDebugConsole();
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto arguments = orvanel::os::win32::GetUtf8Arguments();
    const bool releaseFirst = ReleasesComFirst(orvanel::host::ParseRole(arguments).kind);
    if (releaseFirst && SUCCEEDED(com)) CoUninitialize();
    const int exitCode = orvanel::host::RunRole(arguments);
    if (!releaseFirst && SUCCEEDED(com)) CoUninitialize();
    return exitCode;
}

#else

#include <cstdint>
#include <cstring>

#include "engine/core/utf8_check.h"

int main(int argc, char** argv) {
    // An argument that is not UTF-8 becomes empty text, as one that is not UTF-16 does on
    // Windows: it then matches no flag.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::size_t length = std::strlen(argv[i]);
        const bool valid =
            orvanel::engine::isStrictUtf8(reinterpret_cast<const std::uint8_t*>(argv[i]), length);
        arguments.emplace_back(valid ? std::string(argv[i], length) : std::string());
    }
    return orvanel::host::RunRole(arguments);
}

#endif
