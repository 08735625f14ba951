#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

namespace orvanel::testing {

// Finding and driving the items of a window by their keys (objectNames), as a user would:
// only visible items count, the overlay (dialogs, notices) included.
QList<QQuickItem*> visibleByKey(QQuickWindow& window, const QString& key);
// Every visible item of the window, the overlay included.
QList<QQuickItem*> visibleItems(QQuickWindow& window);
// A left click at the item's mapped centre; false when it is not visible.
bool clickItem(QQuickWindow& window, QQuickItem* item);
// Types text into the focused item, key by key; Return, Escape and the like by key.
void typeText(QQuickWindow& window, const QString& text);
void pressKey(QQuickWindow& window, Qt::Key key);
// Items that show text but not as plain text (AutoText renders markup).
QList<QQuickItem*> richTextItems(QQuickWindow& window);
// The texts a user sees cut, one line each naming the text and the fault: elided (unless
// its key starts with one of `elisionAllowed`), running out of its own box, out of the
// window sideways, or below it where nothing scrolls.
QStringList cutTexts(QQuickWindow& window, const QStringList& elisionAllowed);

}  // namespace orvanel::testing
