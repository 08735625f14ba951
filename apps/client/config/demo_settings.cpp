/*
 * Reads the demo's settings from the environment. The seed, key id and public key are required,
 * and any one of them empty yields nothing. The authority file is optional and read whole as text,
 * and the probe address is taken as set. current() caches the result for the process.
 */
#include "apps/client/config/demo_settings.h"

#include <QFile>
#include <QtGlobal>
#include <stdexcept>

namespace orvanel {

namespace {

// qEnvironmentVariable returns an empty string for an unset variable, so unset and empty read the
// same.
std::string variable(const char* name) {
    return qEnvironmentVariable(name).toStdString();
}

}  // namespace

std::optional<DemoSettings> DemoSettings::fromEnvironment() {
    DemoSettings settings;
    settings.seed = variable(kSeedVariable);
    settings.keyId = variable(kKeyIdVariable);
    settings.publicKey = variable(kPublicKeyVariable);
    // Returns before the authority file is touched, so an unreadable file raises only when the
    // three required values are all present.
    if (settings.seed.empty() || settings.keyId.empty() || settings.publicKey.empty()) return std::nullopt;
    const QString authorityFile = qEnvironmentVariable(kAuthorityFileVariable);
    if (!authorityFile.isEmpty()) {
        QFile file(authorityFile);
        // A named but unreadable file raises rather than falling back to no authority.
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the demo's authority file cannot be read");
        settings.authorityPem = file.readAll().toStdString();
    }
    settings.probeUrl = variable(kProbeUrlVariable);
    return settings;
}

// Read on the first call. If fromEnvironment throws, the static stays uninitialized and a later
// call reads again.
const std::optional<DemoSettings>& DemoSettings::current() {
    static const std::optional<DemoSettings> settings = fromEnvironment();
    return settings;
}

}  // namespace orvanel
