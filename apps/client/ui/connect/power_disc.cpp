/*
 * Paints the power button's disc in up to three layers on every repaint: the fill colour, then the
 * diagonal gradient at `gradientOpacity`, then a border drawn inside the item's bounds. Each
 * property change emits `changed`, which the constructor turns into a repaint.
 */
#include "apps/client/ui/connect/power_disc.h"

#include <QLinearGradient>
#include <QPainter>

namespace orvanel {

PowerDisc::PowerDisc(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Without this connection the MEMBER properties would store new values while the disc kept its
    // old pixels.
    connect(this, &PowerDisc::changed, this, [this] { update(); });
}

void PowerDisc::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box = boundingRect();
    painter->setPen(Qt::NoPen);
    painter->setBrush(_fillColor);
    painter->drawEllipse(box);
    if (_gradientOpacity > 0) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, QColor(0xFF284AA7));
        gradient.setColorAt(1, QColor(0xFF355CC2));
        // Opacity above 1 is clamped, and it is set back to 1 afterwards so the border is not
        // faded with the gradient.
        painter->setOpacity(std::min(1.0, _gradientOpacity));
        painter->setBrush(gradient);
        painter->drawEllipse(box);
        painter->setOpacity(1);
    }
    if (_borderWidth > 0 && _borderColor.alpha() > 0) {
        // A pen is centred on its path, so the ellipse shrinks by half the width on each side:
        // width 4 in a 100-wide box strokes a 96-wide ellipse whose outer edge meets the box.
        const double half = _borderWidth / 2;
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(_borderColor, _borderWidth));
        painter->drawEllipse(box.adjusted(half, half, -half, -half));
    }
}

}  // namespace orvanel
