/*
 * Works out the per-user data directory from the environment, in order: the application's own
 * variable, then XDG_DATA_HOME, then HOME. It raises StateError when none of them gives a
 * location.
 */
#include "apps/client/platform/local_app_data.h"

#include <QDir>

#include "apps/client/platform/platform_errors.h"

namespace orvanel {
namespace {

[[noreturn]] void raiseUnavailable() {
    throw StateError(std::string(kLocalAppDataUnavailable));
}

}  // namespace

QString localAppDataDirectory() {
    // A variable set to the empty text is an error, not a reason to fall back to XDG.
    if (qEnvironmentVariableIsSet(kLocalAppDataVariable)) {
        const QString chosen = qEnvironmentVariable(kLocalAppDataVariable);
        if (chosen.isEmpty()) raiseUnavailable();
        return QDir::cleanPath(chosen);
    }
    // The XDG rule: a relative $XDG_DATA_HOME is invalid and is ignored.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(dataHome)) return QDir::cleanPath(dataHome);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) raiseUnavailable();
    // For HOME "/home/u/" this gives "/home/u/.local/share". cleanPath also drops a trailing
    // slash, so callers can append "/Orvanel/".
    return QDir::cleanPath(home + QStringLiteral("/.local/share"));
}

QString orvanelDataDirectory(const QString& leaf) {
    return localAppDataDirectory() + QStringLiteral("/Orvanel/") + leaf;
}

}  // namespace orvanel
