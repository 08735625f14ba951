#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "apps/client/ui/testing/ui_harness.h"
#include "core/bootstrap/signing/envelope_signer.h"
#include "tools/service_double/harness/service_double_process.h"

namespace orvanel::testing {

// An active account of the double without any invite code; the others are the double's
// active, inactive and expired accounts.
inline constexpr const char* kWithoutInviteCode = "nocode@double.test";

// The local service double with a signed manifest that lists it, and a harness wired to it:
// the real composition root signs in over HTTPS against the double. The double's update
// answer is scripted away so that no update dialog covers the screens.
class DoubleSession {
public:
    DoubleSession();

    ServiceDoubleProcess& double_() { return *_double; }
    std::string baseUrl() const { return _double->baseUrl(); }
    // Puts the manifest and the faults back as they were at the start.
    void reset(const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

    // Before the harness starts: the transport, brand and clock that reach the double.
    void prepare(UiHarness& ui) const;
    // Signs in through the login screen; true once the main screen shows.
    bool signIn(UiHarness& ui, const QString& email = "active@double.test") const;

private:
    std::unique_ptr<ServiceDoubleProcess> _double;
    ManifestSigningKey _key;
};

// The main screen item ("main"), and a page switch through it.
QQuickItem* mainScreen(UiHarness& ui);
bool selectPage(UiHarness& ui, int index);

}  // namespace orvanel::testing
