#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace orvanel {

// A soft shadow under a rounded box: layered translucent outlines that fade out over
// `blur` units, its top edge `offsetY` lower. Placed behind the box it shades, larger by
// `blur` on every side; it fades to nothing at every edge of the item.
class SoftShadow : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color MEMBER _color NOTIFY changed)
    Q_PROPERTY(double radius MEMBER _radius NOTIFY changed)
    Q_PROPERTY(double blur MEMBER _blur NOTIFY changed)
    Q_PROPERTY(double offsetY MEMBER _offsetY NOTIFY changed)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QColor _color{0, 0, 0, 20};
    double _radius = 12;
    double _blur = 12;
    double _offsetY = 3;
};

}  // namespace orvanel
