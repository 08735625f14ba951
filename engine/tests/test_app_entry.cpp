// A stand-in for the application library: its entry puts one QML item in the window and
// leaves what it received on the window, for the tests to read.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include "engine/qt/app_entry.h"

extern "C" __attribute__((visibility("default"))) void orvanel_app_main(
    orvanel::engine::AppEntryContext* context) {
    QQuickWindow& window = context->window;
    QStringList arguments;
    for (const auto& argument : context->arguments) arguments << QString::fromStdString(argument);
    window.setProperty("entryArguments", arguments);
    window.setProperty("entryPluginPath", QString::fromStdString(context->pluginPath));

    QQmlComponent component(&context->qmlEngine);
    component.setData(
        "import QtQuick\nRectangle { objectName: \"testRoot\"; color: \"#2060a0\"; width: 800; height: 600 }",
        QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (root == nullptr) return;
    root->setParentItem(window.contentItem());
    root->setParent(window.contentItem());

    QQuickWindow* target = &window;
    context->runAfterNextFrame(
        [target] { target->setProperty("framesSeen", target->property("framesSeen").toInt() + 1); });
}
