/*
 * Draws an SVG icon in a single colour. Each paint loads the file, renders it into a transparent
 * image at the window's device pixel ratio, replaces every covered pixel's colour with `color`
 * while keeping its coverage, and draws the result over the item. Any change to `source` or
 * `color` schedules a repaint.
 */
#include "apps/client/ui/foundation/theme/svg_icon.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace orvanel {

SvgIcon::SvgIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &SvgIcon::changed, this, [this] { update(); });
}

void SvgIcon::paint(QPainter* painter) {
    if (_source.isEmpty()) return;
    QString path = _source.toString();
    // "qrc:/icons/x.svg" becomes ":/icons/x.svg", the resource-path form that QSvgRenderer can
    // open by file name.
    if (path.startsWith(QLatin1String("qrc:"))) path = path.mid(3);
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return;
    const qreal ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    // The image is sized in device pixels, so a 24×24 item at ratio 2 gets a 48×48 image. Setting
    // the ratio on it below makes it cover the item's 24×24 logical area again.
    QImage image((QSizeF(width(), height()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter shape(&image);
        shape.setRenderHint(QPainter::Antialiasing);
        renderer.render(&shape);
        // Keep the outline's coverage, take the colour.
        shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
        shape.fillRect(image.rect(), _color);
    }
    image.setDevicePixelRatio(ratio);
    painter->drawImage(QPointF(0, 0), image);
}

}  // namespace orvanel
