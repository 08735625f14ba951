#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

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
    // The keys visible once the state is reached.
    QStringList keys;
};

// Every fixture: the table joins the groups below, one line per group.
const std::vector<Fixture>& fixtures();
// The connect page's fixtures (connect_fixtures.cpp).
std::vector<Fixture> connectFixtures();
// The invite hub, invitation dialog, announcements and profile states (portal_fixtures.cpp).
std::vector<Fixture> portalFixtures();

std::vector<Fixture> loginFixtures();
std::vector<Fixture> shellFixtures();

// Starts the harness in the language and theme and drives it to the fixture's state; false
// when the state was not reached.
bool reachFixture(const Fixture& fixture, testing::UiHarness& ui, const QString& language,
                  const QString& theme);

}  // namespace orvanel::preview
