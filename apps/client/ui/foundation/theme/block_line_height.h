#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTextDocument>

namespace orvanel {

// Gives every paragraph of a text edit's document a proportional line height. A plain-text
// TextEdit has no line height of its own, and setting its text replaces the document's
// blocks, so the height is applied again after every change of the contents.
class BlockLineHeight : public QObject {
    Q_OBJECT
    // The TextEdit whose document is formatted.
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY changed)
    // Percent of the font's line height (155 = 1.55 lines).
    Q_PROPERTY(qreal percent READ percent WRITE setPercent NOTIFY changed)

public:
    using QObject::QObject;

    QQuickItem* target() const { return _target; }
    void setTarget(QQuickItem* target);
    qreal percent() const { return _percent; }
    void setPercent(qreal percent);

signals:
    void changed();

private:
    void _apply();

    QPointer<QQuickItem> _target;
    QPointer<QTextDocument> _document;
    QMetaObject::Connection _watch;
    qreal _percent = 100;
    bool _applying = false;
};

}  // namespace orvanel
