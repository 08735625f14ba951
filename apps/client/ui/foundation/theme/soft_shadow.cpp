#include "apps/client/ui/foundation/theme/soft_shadow.h"

#include <QPainter>
#include <cmath>

namespace orvanel {

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &SoftShadow::changed, this, [this] { update(); });
}

void SoftShadow::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // The item is larger than the box by `blur` on every side; rings from the outside in,
    // each a little darker, approximate a Gaussian fall-off. The offset moves the box's top
    // edge only: moved whole, its outer rings would be cut by the item's bottom edge.
    const int steps = std::max(1, static_cast<int>(std::ceil(_blur)));
    const QRectF box(_blur, _blur + _offsetY, width() - 2 * _blur, height() - 2 * _blur - _offsetY);
    for (int i = steps; i >= 1; --i) {
        const double spread = _blur * i / steps;
        QColor layer = _color;
        layer.setAlphaF(_color.alphaF() / steps * 1.6);
        painter->setBrush(layer);
        painter->drawRoundedRect(box.adjusted(-spread, -spread, spread, spread), _radius + spread,
                                 _radius + spread);
    }
}

}  // namespace orvanel
