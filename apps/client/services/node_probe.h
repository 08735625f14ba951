#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

#include "core/app_core/model.h"

namespace orvanel {

// How long one request through a node took; nothing when the node did not answer.
using ProbeDuration = std::chrono::microseconds;

// Measures a node's latency without touching the user's connection.
class NodeProbe {
public:
    virtual ~NodeProbe() = default;
    virtual QCoro::Task<std::optional<ProbeDuration>> probe(VlessNodeLease lease) const = 0;
};

}  // namespace orvanel
