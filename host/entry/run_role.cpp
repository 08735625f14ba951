/*
 * Parses the role from the arguments once and hands control to the code for that role, returning
 * its exit code as the process's own. The proxy watchdog is the only role built here from parts: a
 * fresh SystemHost, default timings and the OS wait for the watched process.
 */
#include "host/entry/run_role.h"

#include "host/core/host_system.h"
#include "host/core/proxy_watchdog.h"
#include "host/core/role.h"
#include "host/entry/ui_role.h"
#include "host/tun/tun_install.h"
#include "host/tun/tun_service_main.h"

namespace orvanel::host {

int RunRole(const std::vector<std::string>& arguments) {
    const Role role = ParseRole(arguments);
    switch (role.kind) {
        case Role::Kind::proxyWatchdog: {
            SystemHost system;
            return RunProxyWatchdog(role.watchedProcessId, system, HostTimings{}, os::WaitForProcessExit);
        }
        case Role::Kind::tunService:
            return tun::RunTunServiceRole();
        case Role::Kind::installTunService:
            return tun::InstallTunService(arguments);
        case Role::Kind::uninstallTunService:
            return tun::UninstallTunService();
        case Role::Kind::userInterface:
            return RunUserInterface(arguments);
        case Role::Kind::invalidWatchdog:
            return 1;
    }
    // Reached only for a kind outside the listed cases, which exits with failure as an invalid
    // watchdog request does.
    return 1;
}

}  // namespace orvanel::host
