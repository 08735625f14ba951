#pragma once

#include <QColor>
#include <QQuickImageProvider>
#include <QString>

namespace orvanel {

// The code a flag is drawn for: trimmed and upper-cased; empty unless it is exactly two
// letters A to Z. "UK" is drawn with the flag of "GB".
QString flagCode(const QString& code);
// The resource of the flag of a two-letter code, empty when there is none.
QString flagResource(const QString& code);

// "image://flag/<code>/<rrggbb>": the country's flag with corners rounded 4 (at the requested
// size), or the globe glyph in the colour given after the code when there is no flag.
class FlagImageProvider final : public QQuickImageProvider {
public:
    FlagImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace orvanel
