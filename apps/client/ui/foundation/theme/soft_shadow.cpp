#include "apps/client/ui/foundation/theme/soft_shadow.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace orvanel {

namespace {

// A shadow has no sharp edge: one blurred over this many units or more is painted at half
// the size and scaled up, a quarter of the painter's work for the same look.
constexpr double kHalfSizeBlur = 6;

}  // namespace

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &SoftShadow::changed, this, [this] { update(); });
}

void SoftShadow::paint(QPainter* painter) {
    const double scale = _blur >= kHalfSizeBlur ? 0.5 : 1.0;
    QImage image(std::max(1, int(std::ceil(width() * scale))), std::max(1, int(std::ceil(height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter layers(&image);
        layers.scale(scale, scale);
        layers.setRenderHint(QPainter::Antialiasing);
        layers.setPen(Qt::NoPen);
        // The item is larger than the box by `blur` on every side; rings from the outside in,
        // each a little darker, approximate a Gaussian fall-off. The offset moves the box's top
        // edge only: moved whole, its outer rings would be cut by the item's bottom edge. At
        // half size one image row covers two rows of the item, so the box gives up one more
        // row at the bottom for the last image row to hold the faintest ring alone.
        const int steps = std::max(1, static_cast<int>(std::ceil(_blur)));
        const double bottomRows = 1 / scale - 1;
        const QRectF box(_blur, _blur + _offsetY, width() - 2 * _blur,
                         height() - 2 * _blur - _offsetY - bottomRows);
        for (int i = steps; i >= 1; --i) {
            const double spread = _blur * i / steps;
            QColor layer = _color;
            layer.setAlphaF(_color.alphaF() / steps * 1.6);
            layers.setBrush(layer);
            layers.drawRoundedRect(box.adjusted(-spread, -spread, spread, spread), _radius + spread,
                                   _radius + spread);
        }
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

}  // namespace orvanel
