// The control-plane state is read back from a file that anything may have damaged. The
// reader may only ever raise IntegrityFailure (the store deletes such a state), and a
// state it accepts must survive being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/app_core/failures.h"
#include "core/bootstrap/control_plane_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto state = orvanel::ControlPlaneState::fromJson(text);
        if (orvanel::ControlPlaneState::fromJson(state.toJson()) != state) std::abort();
    } catch (const orvanel::IntegrityFailure&) {
    }
    return 0;
}
