#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStyleHints>
#include <QtGlobal>
#include <cstdio>

#include "apps/client/ui/testing/qml_warnings.h"
#include "apps/client/ui/ui_module.h"

// Screen tests: offscreen, the Basic style, hover effects on (offscreen turns them off) and
// every QML warning a failure of the test that caused it.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    orvanel::useBasicStyle();
    QGuiApplication app(argc, argv);
    QGuiApplication::styleHints()->setUseHoverEffects(true);
    QGuiApplication::setFont(orvanel::uiFont());
    orvanel::registerUiTypes();
    orvanel::testing::failOnQmlWarnings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
