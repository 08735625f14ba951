/*
 * Implements GatedProbe and FakeLauncher by passing their shared state to free coroutines, which
 * log the call, wait at a gate, then answer from the state's sets and flags. Gates are made lazily
 * per node id, so opening a node before its probe starts lets that probe pass straight through.
 */
#include "apps/client/services/testing/gated_probe.h"

#include <algorithm>
#include <stdexcept>

namespace orvanel::fakes {
namespace {

QCoro::Task<std::optional<ProbeDuration>> probeAt(std::shared_ptr<GatedProbe::State> state,
                                                  std::shared_ptr<testing::Gate> gate, std::string nodeId) {
    state->order.push_back(nodeId);
    // inFlight rises before the await and falls after it, so mostInFlight is the peak number of
    // probes held at once.
    state->mostInFlight = std::max(state->mostInFlight, ++state->inFlight);
    auto passing = gate->pass();
    co_await std::move(passing);
    --state->inFlight;
    // failing is checked before silent, so an id in both throws.
    if (state->failing.count(nodeId) > 0) throw std::runtime_error("probe failed");
    if (state->silent.count(nodeId) > 0) co_return std::nullopt;
    co_return std::optional<ProbeDuration>(state->duration);
}

QCoro::Task<bool> launchAt(std::shared_ptr<FakeLauncher::State> state, std::string uri) {
    state->launched.push_back(uri);
    if (state->gate) {
        auto passing = state->gate->pass();
        co_await std::move(passing);
    }
    co_return !state->refuse;
}

}  // namespace

std::shared_ptr<testing::Gate> GatedProbe::gateOf(const std::string& nodeId) const {
    auto& gate = _state->gates[nodeId];
    if (!gate) gate = std::make_shared<testing::Gate>();
    return gate;
}

QCoro::Task<std::optional<ProbeDuration>> GatedProbe::probe(VlessNodeLease lease) const {
    return probeAt(_state, gateOf(lease.id), lease.id);
}

std::vector<std::string> GatedProbe::waiting() const {
    std::vector<std::string> ids;
    for (const auto& id : _state->order)
        if (!gateOf(id)->isOpen()) ids.push_back(id);
    return ids;
}

std::function<QCoro::Task<bool>(std::string)> FakeLauncher::function() const {
    return [state = state](std::string uri) { return launchAt(state, std::move(uri)); };
}

}  // namespace orvanel::fakes
