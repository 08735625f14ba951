#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "apps/client/ui/testing/ui_harness.h"

namespace orvanel::preview {

// One screen state reached through public operations, host scripts and keys only.
struct Fixture {
    QString name;
    QSize size{800, 600};
    // Before start: options (transport, ...).
    std::function<void(testing::UiHarness&)> prepare;
    // After start and the language and theme: drive the screen; true when the state is shown.
    std::function<bool(testing::UiHarness&)> reach;
};

const std::vector<Fixture>& fixtures();
// The connect page's fixtures (connect_fixtures.cpp).
std::vector<Fixture> connectFixtures();
// The invite hub, invitation dialog, announcements and profile states (portal_fixtures.cpp).
std::vector<Fixture> portalFixtures();

}  // namespace orvanel::preview
