#include "host/entry/run_role.h"

#include "host/core/host_system.h"
#include "host/core/proxy_watchdog.h"
#include "host/core/role.h"
#include "host/entry/ui_role.h"

namespace orvanel::host {

int RunRole(const std::vector<std::string>& arguments) {
    const Role role = ParseRole(arguments);
    switch (role.kind) {
        case Role::Kind::proxyWatchdog: {
            SystemHost system;
            return RunProxyWatchdog(role.watchedProcessId, system, HostTimings{}, os::WaitForProcessExit);
        }
        case Role::Kind::userInterface:
#ifdef _WIN32
            return 1;
#else
            return RunUserInterface(arguments);
#endif
        case Role::Kind::invalidWatchdog:
        case Role::Kind::tunService:
        case Role::Kind::installTunService:
        case Role::Kind::uninstallTunService:
            return 1;
    }
    return 1;
}

}  // namespace orvanel::host
