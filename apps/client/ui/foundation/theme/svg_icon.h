#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QUrl>

namespace orvanel {

// One of our own outline icons (the icon font lacks sun, moon and shield outlines), drawn
// from its SVG in a single colour.
class SvgIcon : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QUrl source MEMBER _source NOTIFY changed)
    Q_PROPERTY(QColor color MEMBER _color NOTIFY changed)

public:
    explicit SvgIcon(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QUrl _source;
    QColor _color{Qt::black};
};

}  // namespace orvanel
