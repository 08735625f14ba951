#pragma once

#include <QString>
#include <QStringList>

namespace orvanel::testing {

// Installs a message handler under which a QML warning fails the running test.
void failOnQmlWarnings();
// The QML warnings seen so far (tests that expect none may also check this).
QStringList qmlWarnings();

}  // namespace orvanel::testing
