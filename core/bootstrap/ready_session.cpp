/*
 * Gives each manifest source a fixed printable name, which the tests compare against.
 */
#include "core/bootstrap/ready_session.h"

namespace orvanel {

std::string toString(ManifestSource source) {
    switch (source) {
        case ManifestSource::remote:
            return "ManifestSource.remote";
        case ManifestSource::cached:
            return "ManifestSource.cached";
        case ManifestSource::builtIn:
            return "ManifestSource.builtIn";
    }
    // Reached only for a value outside the three enumerators, because the switch returns for each
    // of them.
    return "ManifestSource.unknown";
}

}  // namespace orvanel
