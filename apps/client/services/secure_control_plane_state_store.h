#pragma once

#include "apps/client/platform/public_state_storage.h"
#include "core/bootstrap/control_plane_state_store.h"

namespace orvanel {

// Keeps the control-plane state as UTF-8 JSON in the public state. A stored state that
// cannot be read deletes itself, so the next start does not meet it again.
class SecureControlPlaneStateStore final : public ControlPlaneStateStore {
public:
    static constexpr char kKey[] = "control-plane.state.v1";

    explicit SecureControlPlaneStateStore(WindowsPublicStateStorage storage);

    // Nothing when nothing is stored or the stored text is malformed or fails a check;
    // file errors pass to the caller.
    QCoro::Task<std::optional<ControlPlaneState>> load() override;
    QCoro::Task<void> save(ControlPlaneState state) override;

private:
    WindowsPublicStateStorage _storage;
};

}  // namespace orvanel
