#include "apps/client/ui/foundation/theme/glow_backdrop.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace orvanel {

namespace {

// The glows have no edge: painted at this fraction of the size and scaled up they look the
// same, for a sixteenth of the software painter's work.
constexpr double kGlowScale = 0.25;

}  // namespace

GlowBackdrop::GlowBackdrop(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // Inactive it draws nothing: no texture the size of the screen to fill and to blend
    // into every frame.
    setFlag(ItemHasContents, false);
}

void GlowBackdrop::setKind(const QString& kind) {
    if (kind == _kind) return;
    _kind = kind;
    update();
    emit changed();
}

void GlowBackdrop::setActive(bool active) {
    if (active == _active) return;
    _active = active;
    setFlag(ItemHasContents, active);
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
    const QSize small(std::max(1, int(std::ceil(width() * kGlowScale))),
                      std::max(1, int(std::ceil(height() * kGlowScale))));
    QImage image(small, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter glowPainter(&image);
        const double w = small.width();
        const double h = small.height();
        const double side = std::min(w, h);
        const bool login = _kind == QLatin1String("login");
        glowPainter.setPen(Qt::NoPen);
        for (const auto& glow : glows) {
            const QPointF centre((glow.x + 1) / 2 * w, (glow.y + 1) / 2 * h);
            QColor colour = QColor::fromRgba(login ? glow.login : glow.main);
            QRadialGradient gradient(centre, glow.radius * side);
            gradient.setColorAt(0, colour);
            colour.setAlpha(0);
            gradient.setColorAt(1, colour);
            glowPainter.setBrush(gradient);
            glowPainter.drawRect(QRectF(0, 0, w, h));
        }
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

}  // namespace orvanel
