/*
 * Helpers that let UI tests walk a window's visible items and act or report on them as a user
 * would. visibleItems is the shared base: a depth-first walk from the content item that skips an
 * invisible item together with its whole subtree. The finders filter that list, the input helpers
 * send synthetic mouse and key events to the window itself, and cutTexts measures each shown text
 * against its own box, its nearest clipping ancestor and the window.
 */
#include "apps/client/ui/testing/item_probe.h"

#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <algorithm>

namespace orvanel::testing {

namespace {

// Pre-order: a parent is listed before its children, and the children of an invisible item are
// never visited.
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
        // Only the item's own opacity is checked here, so a fully transparent item that is still
        // visible is left out.
        if (item->objectName() == key && item->opacity() > 0) found << item;
    }
    return found;
}

bool clickItem(QQuickWindow& window, QQuickItem* item) {
    if (item == nullptr || !item->isVisible()) return false;
    // Example: a 100x40 button is pressed at local (50, 20), mapped to scene coordinates and then
    // to screen coordinates for the event's global position.
    const QPointF local(item->width() / 2, item->height() / 2);
    const QPointF scene = item->mapToScene(local);
    const QPointF global = window.mapToGlobal(scene.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, scene, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Sent synchronously to the window, which dispatches it to the item under the point; true
    // means the events were sent, not that this item handled them.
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
        // Key code 0 with the character as the event text, one press and release pair per QChar.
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
        // Items without a textFormat property, or with empty text, are skipped.
        if (!format.isValid() || item->property("text").toString().isEmpty()) continue;
        // Text.PlainText and TextEdit.PlainText are both 0.
        if (format.toInt() != 0) found << item;
    }
    return found;
}

namespace {

// True only when the item and every ancestor have positive opacity; one transparent ancestor hides
// the whole branch.
bool seen(const QQuickItem* item) {
    for (; item != nullptr; item = item->parentItem()) {
        if (item->opacity() <= 0) return false;
    }
    return true;
}

// Starts at the parent, so the text item's own clip is ignored; returns the nearest clipping
// ancestor or null.
const QQuickItem* clipOf(const QQuickItem* item) {
    for (item = item->parentItem(); item != nullptr; item = item->parentItem()) {
        if (item->clip()) return item;
    }
    return nullptr;
}

}  // namespace

QStringList cutTexts(QQuickWindow& window, const QStringList& elisionAllowed) {
    // Pixel tolerance for rounding between content and box sizes: content 101.2 wide in a 100-wide
    // box passes, 101.6 fails.
    constexpr double kSlack = 1.5;
    QStringList faults;
    for (QQuickItem* item : visibleItems(window)) {
        if (!item->inherits("QQuickText") || !seen(item)) continue;
        // An icon glyph's box carries the font's bearings; the glyph itself sits inside.
        if (item->property("font").value<QFont>().family() == QLatin1String("Material Icons")) continue;
        const QString text = item->property("text").toString();
        if (text.trimmed().isEmpty()) continue;
        const QString name = QStringLiteral("\"%1\" (%2)").arg(text.left(40), item->objectName());
        const auto allowed = [&] {
            return std::any_of(elisionAllowed.begin(), elisionAllowed.end(), [&](const QString& key) {
                // An item with no objectName is never exempt, even though every string starts with
                // an empty key.
                return !item->objectName().isEmpty() && item->objectName().startsWith(key);
            });
        };
        if (item->property("truncated").toBool() && !allowed()) faults << name + " is elided";
        const double contentWidth = item->property("contentWidth").toDouble();
        const double contentHeight = item->property("contentHeight").toDouble();
        if (contentWidth > item->width() + kSlack || contentHeight > item->height() + kSlack) {
            faults << name +
                          QStringLiteral(" runs out of its %1x%2 box").arg(item->width()).arg(item->height());
        }
        // Where the glyphs are: the box narrowed to the content by the alignment.
        const int alignment = item->property("effectiveHorizontalAlignment").toInt();
        // Example: a right-aligned Text 200 wide with 120 of content gives width 120 and left 80,
        // so only the glyph span 80..200 is checked, not the empty 0..80.
        const double width = std::min(contentWidth, item->width());
        const double left = alignment == Qt::AlignRight     ? item->width() - width
                            : alignment == Qt::AlignHCenter ? (item->width() - width) / 2
                                                            : 0;
        const QRectF glyphs = item->mapRectToScene(QRectF(left, 0, width, item->height()));
        // A clipping ancestor narrows the area only horizontally; vertical overflow is judged
        // against the window, and only when nothing clips.
        QRectF area(0, 0, window.width(), window.height());
        const QQuickItem* clip = clipOf(item);
        if (clip != nullptr) {
            const QRectF clipped = clip->mapRectToScene(clip->boundingRect());
            area.setLeft(std::max(area.left(), clipped.left()));
            area.setRight(std::min(area.right(), clipped.right()));
        }
        if (glyphs.left() < area.left() - kSlack || glyphs.right() > area.right() + kSlack) {
            faults << name + QStringLiteral(" runs out sideways: %1..%2 outside %3..%4")
                                 .arg(glyphs.left())
                                 .arg(glyphs.right())
                                 .arg(area.left())
                                 .arg(area.right());
        }
        // Text under any clipping ancestor is never checked against the window's top and bottom.
        if (clip == nullptr && (glyphs.top() < -kSlack || glyphs.bottom() > window.height() + kSlack)) {
            faults << name + " runs out of the window";
        }
    }
    return faults;
}

}  // namespace orvanel::testing
