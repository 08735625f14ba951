#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/client/services/node_probe.h"
#include "core/app_core/testing/gate.h"

namespace orvanel::fakes {

// A node probe whose probes wait until the test opens them, one gate per node id. It
// records the order of the probes and the most probes in flight at once.
class GatedProbe final : public NodeProbe {
public:
    struct State {
        std::vector<std::string> order;
        int inFlight = 0;
        int mostInFlight = 0;
        std::map<std::string, std::shared_ptr<testing::Gate>> gates;
        std::set<std::string> failing;  // these probes raise once open
        std::set<std::string> silent;   // these give no duration
        ProbeDuration duration = ProbeDuration(25'000);
    };

    QCoro::Task<std::optional<ProbeDuration>> probe(VlessNodeLease lease) const override;

    // Lets the probe of the node finish (now, or as soon as it starts).
    void open(const std::string& nodeId) const { gateOf(nodeId)->open(); }
    // The probes started and not yet let through.
    std::vector<std::string> waiting() const;

    State& state() const { return *_state; }

private:
    std::shared_ptr<testing::Gate> gateOf(const std::string& nodeId) const;

    std::shared_ptr<State> _state = std::make_shared<State>();
};

// A browser launcher whose calls wait at a gate while one is set and which can refuse;
// it records every address it was given.
struct FakeLauncher {
    struct State {
        std::vector<std::string> launched;
        std::shared_ptr<testing::Gate> gate;
        bool refuse = false;
    };

    // The function the registration service takes.
    std::function<QCoro::Task<bool>(std::string)> function() const;

    std::shared_ptr<State> state = std::make_shared<State>();
};

}  // namespace orvanel::fakes
