#include "apps/client/ui/testing/item_probe.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>

namespace orvanel::testing {

namespace {

void collect(QQuickItem* item, QList<QQuickItem*>& out) {
    if (item == nullptr || !item->isVisible()) return;
    out << item;
    for (QQuickItem* child : item->childItems()) collect(child, out);
}

}  // namespace

QList<QQuickItem*> visibleItems(QQuickWindow& window) {
    QList<QQuickItem*> items;
    // The overlay is a child item of the content item's parent (the root item).
    collect(window.contentItem(), items);
    return items;
}

QList<QQuickItem*> visibleByKey(QQuickWindow& window, const QString& key) {
    QList<QQuickItem*> found;
    for (QQuickItem* item : visibleItems(window)) {
        if (item->objectName() == key && item->opacity() > 0) found << item;
    }
    return found;
}

bool clickItem(QQuickWindow& window, QQuickItem* item) {
    if (item == nullptr || !item->isVisible()) return false;
    const QPointF local(item->width() / 2, item->height() / 2);
    const QPointF scene = item->mapToScene(local);
    const QPointF global = window.mapToGlobal(scene.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, scene, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, scene, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
    return true;
}

void pressKey(QQuickWindow& window, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

void typeText(QQuickWindow& window, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &release);
    }
}

QList<QQuickItem*> richTextItems(QQuickWindow& window) {
    QList<QQuickItem*> found;
    for (QQuickItem* item : visibleItems(window)) {
        const QVariant format = item->property("textFormat");
        if (!format.isValid() || item->property("text").toString().isEmpty()) continue;
        // Text.PlainText and TextEdit.PlainText are both 0.
        if (format.toInt() != 0) found << item;
    }
    return found;
}

}  // namespace orvanel::testing
