#include "apps/client/ui/foundation/theme/glow_backdrop.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>

namespace orvanel {

GlowBackdrop::GlowBackdrop(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void GlowBackdrop::setKind(const QString& kind) {
    if (kind == _kind) return;
    _kind = kind;
    update();
    emit changed();
}

void GlowBackdrop::setActive(bool active) {
    if (active == _active) return;
    _active = active;
    update();
    emit changed();
}

void GlowBackdrop::paint(QPainter* painter) {
    if (!_active) return;
    struct Glow {
        double x, y, radius;
        QRgb login, main;
    };
    static constexpr Glow glows[] = {{-0.95, -0.68, 0.94, 0xFF263760, 0xFF202B46},
                                     {-0.38, 1.08, 0.75, 0xFF244849, 0xFF1D3537},
                                     {1.0, 0.8, 0.79, 0xFF41295A, 0xFF31243F}};
    const double w = width();
    const double h = height();
    const double side = std::min(w, h);
    const bool login = _kind == QLatin1String("login");
    painter->setPen(Qt::NoPen);
    for (const auto& glow : glows) {
        const QPointF centre((glow.x + 1) / 2 * w, (glow.y + 1) / 2 * h);
        const double radius = glow.radius * side;
        QColor colour = QColor::fromRgba(login ? glow.login : glow.main);
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, colour);
        colour.setAlpha(0);
        gradient.setColorAt(1, colour);
        painter->setBrush(gradient);
        painter->drawRect(QRectF(0, 0, w, h));
    }
}

}  // namespace orvanel
