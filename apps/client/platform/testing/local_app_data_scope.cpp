/*
 * Redirects kLocalAppDataVariable to a temporary folder for the scope's life, then restores its
 * earlier value or its absence.
 */
#include "apps/client/platform/testing/local_app_data_scope.h"

#include <stdexcept>

#include "apps/client/platform/local_app_data.h"

namespace orvanel::testing {

// qgetenv alone cannot tell unset from empty, hence _wasSet; the throw happens before the
// environment changes.
LocalAppDataScope::LocalAppDataScope()
    : _wasSet(qEnvironmentVariableIsSet(kLocalAppDataVariable)), _previous(qgetenv(kLocalAppDataVariable)) {
    if (!_dir.isValid()) throw std::runtime_error("could not create a temporary folder");
    qputenv(kLocalAppDataVariable, _dir.path().toUtf8());
}

LocalAppDataScope::~LocalAppDataScope() {
    if (_wasSet) {
        qputenv(kLocalAppDataVariable, _previous);
    } else {
        qunsetenv(kLocalAppDataVariable);
    }
}

}  // namespace orvanel::testing
