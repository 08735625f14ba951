// The floor of the start-up benchmark: a bare Qt Quick window, in a program that links
// nothing else, started and measured as the client is. Prints its phase marks, the
// resident memory at the first frame, and quits.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>

#include "bench/startup/startup_marks.h"

int main(int argc, char** argv) {
    using namespace orvanel::bench;
    const long long atMain = monotonicNs();
    QGuiApplication application(argc, argv);
    const long long atApplication = monotonicNs();
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(800, 600);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { color: \"#2060a0\"; width: 800; height: 600 }", QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (root == nullptr) return 1;
    root->setParentItem(window.contentItem());
    const long long atContent = monotonicNs();
    onFirstFrame(window, [&](long long swapped) {
        printMark("main", atMain);
        printMark("application", atApplication);
        printMark("content", atContent);
        printMark("frame", swapped);
        std::printf("rss %ld\n", vmRssKib());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    window.show();
    return application.exec();
}
