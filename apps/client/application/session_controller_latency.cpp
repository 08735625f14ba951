// Latency tests of the nodes.
#include <algorithm>

#include "apps/client/application/session_controller.h"

namespace orvanel {
namespace {

// Caps the worker coroutines that testLatencies starts: with 10 usable nodes 4 workers run, and
// with 2 nodes only 2 are started.
constexpr std::size_t kProbesAtOnce = 4;

// Any failure of a probe counts as a probe without result.
QCoro::Task<std::optional<ProbeDuration>> probeQuietly(std::shared_ptr<ControlPlaneSessionService> service,
                                                       VlessNodeLease lease) {
    std::optional<ProbeDuration> result;
    // Every exception is caught, including one thrown while awaiting the probe, so a failed probe
    // is stored as an empty latency rather than ending the run.
    try {
        auto probing = service->probe(std::move(lease));
        auto measured = co_await std::move(probing);
        result = measured;
    } catch (...) {
        result.reset();
    }
    co_return result;
}

}  // namespace

bool SessionController::isCurrentProbe(const std::shared_ptr<const ClientSnapshot>& snapshot,
                                       std::uint64_t generation) const {
    // Snapshots are compared by pointer, so a replaced snapshot makes a probe stale even if its
    // contents are equal.
    return !_disposed && _sessionGeneration == generation && _snapshot == snapshot;
}

QCoro::Task<void> SessionController::testLatencies() {
    auto self = shared_from_this();
    const auto snapshot = _snapshot;
    const std::uint64_t generation = _sessionGeneration;
    std::vector<VlessNodeLease> nodes;
    // With no snapshot the node list stays empty and the call returns before any state changes.
    if (snapshot) nodes = snapshot->usableNodesAt(_clock());
    if (nodes.empty() || !canTestLatencies()) co_return;

    _probeSessionGeneration = generation;
    // _activeProbeRuns counts runs still in flight, single-node tests included, and is decremented
    // whatever the run's outcome.
    ++_activeProbeRuns;
    _testingLatencies = true;
    _errorCode.reset();
    // Every node is marked as probing up front, and each worker removes its node when it records
    // the result.
    for (const auto& node : nodes) _probingNodeIds.insert(node.id);
    _notify();

    // The workers share one index: each takes the next node between its waits, so nodes
    // are probed in list order and none twice.
    auto next = std::make_shared<std::size_t>(0);
    std::vector<QCoro::Task<void>> workers;
    const std::size_t count = std::min(nodes.size(), kProbesAtOnce);
    workers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        workers.push_back(_probeWorker(nodes, snapshot, generation, next));
    std::exception_ptr failure;
    // All workers are awaited even after one throws; only the first exception is kept and rethrown
    // once the shared state has been reset.
    for (auto& worker : workers) {
        try {
            co_await std::move(worker);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }

    --_activeProbeRuns;
    if (!_disposed) {
        // If the session changed, the testing flag and probing set belong to the new session and
        // are left untouched.
        if (generation == _sessionGeneration) {
            _testingLatencies = false;
            _probingNodeIds.clear();
        }
        _notify();
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> SessionController::_probeWorker(std::vector<VlessNodeLease> nodes,
                                                  std::shared_ptr<const ClientSnapshot> snapshot,
                                                  std::uint64_t generation,
                                                  std::shared_ptr<std::size_t> next) {
    auto self = shared_from_this();
    // The bounds check and the post-increment run with no await between them, so two workers never
    // take the same index.
    while (*next < nodes.size()) {
        if (!isCurrentProbe(snapshot, generation)) co_return;
        const VlessNodeLease node = nodes[(*next)++];
        auto probing = probeQuietly(_sessionService, node);
        const auto result = co_await std::move(probing);
        // A result that arrives after the session or snapshot changed is dropped and the worker
        // stops.
        if (!isCurrentProbe(snapshot, generation)) co_return;
        _latencies[node.id] = result;
        _probingNodeIds.erase(node.id);
        _notify();
    }
}

QCoro::Task<void> SessionController::testNodeLatency(std::string nodeId) {
    auto self = shared_from_this();
    // A node already being probed, by a full run or an earlier single test, is not probed again.
    if (!canTestNodeLatency() || _probingNodeIds.count(nodeId) > 0) co_return;
    const std::uint64_t generation = _sessionGeneration;
    const auto snapshot = _snapshot;
    if (!snapshot) co_return;
    // The id must name a node usable at the current clock; an unknown or expired id ends the call
    // with no effect.
    const auto usable = snapshot->usableNodesAt(_clock());
    const auto node = std::find_if(usable.begin(), usable.end(),
                                   [&](const VlessNodeLease& lease) { return lease.id == nodeId; });
    if (node == usable.end()) co_return;

    _probeSessionGeneration = generation;
    ++_activeProbeRuns;
    _probingNodeIds.insert(nodeId);
    _errorCode.reset();
    _notify();

    auto probing = probeQuietly(_sessionService, *node);
    const auto result = co_await std::move(probing);
    if (isCurrentProbe(snapshot, generation)) _latencies[nodeId] = result;
    --_activeProbeRuns;
    // The decrement above runs even after disposal, but the probing set is touched only while the
    // same session is current.
    if (!_disposed && generation == _sessionGeneration) _probingNodeIds.erase(nodeId);
    _notify();
}

}  // namespace orvanel
