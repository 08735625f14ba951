#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace orvanel {

// The power button's disc: a circle filled with `fillColor`, the connected gradient laid
// over it at `gradientOpacity` (0xFF284AA7 top left to 0xFF355CC2 bottom right), and a
// border. A painted item because a QML gradient cannot run diagonally.
class PowerDisc : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor MEMBER _fillColor NOTIFY changed)
    Q_PROPERTY(double gradientOpacity MEMBER _gradientOpacity NOTIFY changed)
    Q_PROPERTY(QColor borderColor MEMBER _borderColor NOTIFY changed)
    Q_PROPERTY(double borderWidth MEMBER _borderWidth NOTIFY changed)

public:
    explicit PowerDisc(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QColor _fillColor{Qt::white};
    double _gradientOpacity = 0;
    QColor _borderColor{Qt::transparent};
    double _borderWidth = 0;
};

}  // namespace orvanel
