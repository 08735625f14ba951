#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/os/registry.h"
#include "host/os/service_manager.h"
#include "host/os/tun_pipe.h"
#include "host/tun/tun_request_handler.h"
#include "host/tun/tun_service.h"

namespace orvanel::tun {

inline constexpr char kOrvanelMachineKey[] = "Software\\Orvanel";
inline constexpr char kAllowedTunSidValue[] = "AllowedTunSid";

// The one user the service serves: "AllowedTunSid" of the machine key, a REG_SZ read into 512
// bytes. A missing key or value, another type, a text that does not fit (255 characters and
// the terminator), or one without its terminator, all read as unset: empty text.
std::string ReadAllowedTunSid(os::Registry& machine);

// What the service runs with.
struct TunServiceSetup {
    std::shared_ptr<TunServicePlatform> platform;
    TunRuntimePins pins;
    TunServiceTimings timings;
    std::function<std::string()> allowedSid;
    std::string runDirectory;  // Linux: where the pipe's socket lives
    PipeClientImages images;
};

// The service's body once the manager runs it: registers the control handler (STOP and
// SHUTDOWN set the stop event and report stop pending), makes the pipe and reports running,
// serves one request at a time until the stop event is set or the pipe fails, then stops the
// core and reports stopped. Without an allowed user, or when the pipe cannot be made (its
// name taken), it reports stopped at once.
void TunServiceMain(const TunServiceSetup& setup);

// The service role of the executable: 0 when the dispatcher ran, 1 when it failed (the
// process was not started by the service manager).
int RunTunServiceDispatcher(const TunServiceSetup& setup);

// The product's setup: the real system, the pins compiled in, "AllowedTunSid" of the machine
// hive read anew whenever it is needed.
TunServiceSetup SystemTunServiceSetup();

// The executable's service role over the real system: its exit code.
int RunTunServiceRole();

}  // namespace orvanel::tun
