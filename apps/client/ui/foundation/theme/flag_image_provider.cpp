/*
 * Draws flag images for QML image URLs. The first path part of the id is the country code, looked
 * up as an SVG resource, and the second part is a colour for the fallback globe glyph. A flag that
 * is found is stretched to the output size under a rounded clip. Otherwise the glyph is drawn
 * centred, in the given colour or in a default one.
 */
#include "apps/client/ui/foundation/theme/flag_image_provider.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace orvanel {

namespace {

constexpr qreal kCornerRadius = 4;

}  // namespace

QString flagCode(const QString& code) {
    const QString normalized = code.trimmed().toUpper();
    if (normalized.size() != 2) return {};
    // For example " de " becomes "DE", while "d1" or "DEU" give an empty string.
    for (const QChar c : normalized) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) return {};
    }
    return normalized;
}

QString flagResource(const QString& code) {
    QString normalized = flagCode(code);
    if (normalized.isEmpty()) return {};
    // "UK" is looked up under the "gb" resource.
    if (normalized == QLatin1String("UK")) normalized = QStringLiteral("GB");
    const QString path = QStringLiteral(":/Orvanel/Ui/flags/%1.svg").arg(normalized.toLower());
    // A code without a bundled flag gives an empty string, so the glyph is drawn.
    return QFile::exists(path) ? path : QString();
}

FlagImageProvider::FlagImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage FlagImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // For example "fr/ffffff" gives code "fr" and colour "ffffff"; an id without a slash gives an
    // empty colour.
    const QString code = id.section(QLatin1Char('/'), 0, 0);
    const QString colorName = id.section(QLatin1Char('/'), 1, 1);
    const QString resource = flagResource(code);
    // Flags are 4:3; the globe sits in a square of 20.
    const QSize natural = resource.isEmpty() ? QSize(20, 20) : QSize(24, 18);
    // A request with either side zero or negative falls back to the natural size: 48x36 stays as
    // it is, and 48x0 gives 24x18.
    QSize out = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : natural;
    if (out.width() <= 0) out.setWidth(natural.width() * out.height() / natural.height());
    if (out.height() <= 0) out.setHeight(natural.height() * out.width() / natural.width());
    if (size != nullptr) *size = out;

    QImage image(out, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!resource.isEmpty()) {
        // A clip path rounds the corners: the image itself has none.
        const qreal scale = out.height() / qreal(natural.height());
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), out), kCornerRadius * scale, kCornerRadius * scale);
        painter.setClipPath(clip);
        QSvgRenderer renderer(resource);
        // The SVG fills the output exactly, even when the requested size is not 4:3.
        renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
        renderer.render(&painter, QRectF(QPointF(0, 0), out));
        return image;
    }
    QFont font(QStringLiteral("Material Icons"));
    // The glyph fits the smaller side: 40x30 gives a pixel size of 30.
    font.setPixelSize(std::min(out.width(), out.height()));
    painter.setFont(font);
    // An empty or invalid colour name falls back to the default colour.
    const QColor color(QLatin1Char('#') + colorName);
    painter.setPen(color.isValid() ? color : QColor(0xFF355CC2));
    painter.drawText(QRect(QPoint(0, 0), out), Qt::AlignCenter, QStringLiteral("\ue80b"));
    return image;
}

}  // namespace orvanel
