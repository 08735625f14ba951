#pragma once

#include <QCoro/QCoroTask>
#include <optional>

#include "core/bootstrap/control_plane_state.h"

namespace orvanel {

// Where the control-plane state is kept between runs. The coordinator runs every load and
// save of one store one at a time.
class ControlPlaneStateStore {
public:
    virtual ~ControlPlaneStateStore() = default;
    // The stored state, or nothing. A stored state that does not parse is deleted and
    // reported as nothing.
    virtual QCoro::Task<std::optional<ControlPlaneState>> load() = 0;
    virtual QCoro::Task<void> save(ControlPlaneState state) = 0;
};

}  // namespace orvanel
