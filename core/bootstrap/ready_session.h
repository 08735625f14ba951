#pragma once

#include <string>

#include "core/app_core/failures.h"
#include "core/app_core/model.h"

namespace orvanel {

// Where the accepted manifest came from.
enum class ManifestSource { remote, cached, builtIn };

// "ManifestSource.remote"
std::string toString(ManifestSource source);

// An endpoint that completed sign-in and delivered a usable snapshot.
struct ReadySession {
    ApiEndpoint endpoint;
    AuthToken token;
    ClientSnapshot snapshot;
    AttemptCodes attempts;  // failure codes of the endpoints tried before it, in order
};

// The outcome of a completed sign-in and where its manifest came from.
struct ControlPlaneSession {
    ReadySession readySession;
    ManifestSource source = ManifestSource::remote;
};

}  // namespace orvanel
