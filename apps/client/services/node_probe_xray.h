#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "apps/client/services/contained_process_worker.h"
#include "apps/client/services/node_probe.h"
#include "core/app_core/async/clock.h"
#include "core/config_generator/xray_config_generator.h"

namespace orvanel {

// Every duration of the probe; tests scale them down.
struct NodeProbeTimings {
    std::chrono::milliseconds requestTimeout{6000};    // each of: sending, the response head, the body
    std::chrono::milliseconds readinessTimeout{3000};  // for the core to accept connections
    std::chrono::milliseconds connectAttempt{100};     // one connection attempt to the core's port
    std::chrono::milliseconds retryPause{50};          // between two attempts
    std::chrono::milliseconds exitWait{2000};          // for the killed core to end
};

// Measures one request through one node with a short-lived Xray core of its own: the core
// runs the probe document (a local HTTP proxy on a free loopback port that forwards through
// the node), one GET of the connectivity-check address goes through it, and the core is
// killed afterwards. Holds no state of a probe: probes may run side by side, each with its
// own port, core and client. The cores are started, killed and reaped on one worker thread
// of the probe object, so that the event loop never waits for them; the object must outlive
// its probes.
//
// While it runs, the core is an unauthenticated proxy on loopback that any local program
// could use; it lives a few seconds at most. The free port is released before the core
// binds it, so another program may take it first: the core then ends, and the probe gives
// nothing, since the port counts, and the time too, only while the probe's own core runs.
class WindowsXrayNodeProbe final : public NodeProbe {
public:
    // An outside service that answers 204 on this path.
    static constexpr const char* kDefaultProbeUrl = "https://www.gstatic.com/generate_204";

    // `enginePath` absent: runtime/xray (runtime\xray.exe on Windows) beside the executable.
    explicit WindowsXrayNodeProbe(XrayConfigGenerator generator, std::string probeUrl = kDefaultProbeUrl,
                                  std::optional<std::string> enginePath = std::nullopt,
                                  NodeProbeTimings timings = {}, Clock clock = systemClock());

#ifdef ORVANEL_TEST_TRUST
    // Test and demo builds only: the check address's certificate may also come from these
    // authorities (PEM text, one or more certificates), on top of the system's. Throws
    // std::invalid_argument when the text holds no certificate. The product build has no
    // way to add an authority.
    WindowsXrayNodeProbe(XrayConfigGenerator generator, std::string probeUrl,
                         std::optional<std::string> enginePath, NodeProbeTimings timings,
                         const std::string& extraAuthoritiesPem, Clock clock = systemClock());
#endif

    // The time from sending the request to the end of the response body when the status is
    // 204 or 200; nothing when the node is unusable, the core cannot start or does not
    // listen in time, any step fails or runs out of time, or the status is another one
    // (redirects are not followed). Other errors pass to the caller. The core is killed and
    // reaped on every path.
    QCoro::Task<std::optional<ProbeDuration>> probe(VlessNodeLease lease) const override;

private:
    static int _freePort();
    QCoro::Task<bool> _waitForPort(int port, ContainedProcessWorker::ProcessId core) const;
    QCoro::Task<std::optional<ProbeDuration>> _measure(int port) const;
    std::string _enginePath() const;

    XrayConfigGenerator _generator;
    std::string _probeUrl;
    std::optional<std::string> _engine;
    NodeProbeTimings _timings;
    Clock _clock;
    // Empty: the system's authorities alone, loaded by the TLS backend as it needs them.
    QList<QSslCertificate> _extraAuthorities;
    // Those and the system's, once the first probe has asked for them.
    mutable std::shared_future<QList<QSslCertificate>> _authorities;
    std::shared_ptr<ContainedProcessWorker> _cores;
};

}  // namespace orvanel
