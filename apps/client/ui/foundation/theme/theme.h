#pragma once

#include <QColor>
#include <QObject>

namespace orvanel {

// The 14 colours of one brand palette; exactly two exist.
struct BrandColors {
    bool dark = false;
    QColor primary, accent, secondary, background, surface, text, mutedText, outline, surfaceHigh,
        primaryContainer, success, warning, error;

    static const BrandColors& light();
    static const BrandColors& darkPalette();
    static const BrandColors& of(bool dark) { return dark ? darkPalette() : light(); }
};

// The QML singleton `Theme`: which palette is in effect and the colour-scheme slots the
// screens read. Every colour property notifies with `dark`, so a toggle repaints every
// binding in the same frame.
class Theme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(bool isDarkTheme READ dark NOTIFY darkChanged)
#define ORVANEL_THEME_COLOR(name) Q_PROPERTY(QColor name READ name NOTIFY darkChanged)
    ORVANEL_THEME_COLOR(primary)
    ORVANEL_THEME_COLOR(accent)
    ORVANEL_THEME_COLOR(secondary)
    ORVANEL_THEME_COLOR(background)
    ORVANEL_THEME_COLOR(surface)
    ORVANEL_THEME_COLOR(text)
    ORVANEL_THEME_COLOR(mutedText)
    ORVANEL_THEME_COLOR(outline)
    ORVANEL_THEME_COLOR(surfaceHigh)
    ORVANEL_THEME_COLOR(primaryContainer)
    ORVANEL_THEME_COLOR(success)
    ORVANEL_THEME_COLOR(warning)
    ORVANEL_THEME_COLOR(error)
    // Scheme slots beyond the palette.
    ORVANEL_THEME_COLOR(onPrimary)
    ORVANEL_THEME_COLOR(inverseSurface)
    ORVANEL_THEME_COLOR(onInverseSurface)
    ORVANEL_THEME_COLOR(inversePrimary)
    // Component styles.
    ORVANEL_THEME_COLOR(filledButton)
    ORVANEL_THEME_COLOR(fieldFill)
    // Low traffic, a near expiry, a suggested renewal.
    ORVANEL_THEME_COLOR(warningColor)
    // An icon of a disabled control: dimmer than mutedText, still 3:1 on surface and
    // surfaceHigh so that it stays legible.
    ORVANEL_THEME_COLOR(disabledContent)
#undef ORVANEL_THEME_COLOR

public:
    explicit Theme(QObject* parent = nullptr) : QObject(parent) {}

    bool dark() const {
        return _dark;
    }
    void setDark(bool dark);
    const BrandColors& palette() const {
        return BrandColors::of(_dark);
    }

    QColor primary() const {
        return palette().primary;
    }
    QColor accent() const {
        return palette().accent;
    }
    QColor secondary() const {
        return palette().secondary;
    }
    QColor background() const {
        return palette().background;
    }
    QColor surface() const {
        return palette().surface;
    }
    QColor text() const {
        return palette().text;
    }
    QColor mutedText() const {
        return palette().mutedText;
    }
    QColor outline() const {
        return palette().outline;
    }
    QColor surfaceHigh() const {
        return palette().surfaceHigh;
    }
    QColor primaryContainer() const {
        return palette().primaryContainer;
    }
    QColor success() const {
        return palette().success;
    }
    QColor warning() const {
        return palette().warning;
    }
    QColor error() const {
        return palette().error;
    }
    QColor onPrimary() const {
        return _dark ? palette().background : QColor(Qt::white);
    }
    QColor inverseSurface() const {
        return _dark ? QColor(Qt::white) : QColor(0xFF222326);
    }
    QColor onInverseSurface() const {
        return _dark ? QColor(0xFF1F2937) : QColor(0xFFF4F5F7);
    }
    QColor inversePrimary() const {
        return _dark ? QColor(0xFF355CC2) : QColor(0xFFA4B7FF);
    }
    // Filled buttons keep the light primary in both themes.
    QColor filledButton() const {
        return QColor(0xFF355CC2);
    }
    QColor fieldFill() const {
        return _dark ? palette().surfaceHigh : palette().surface;
    }
    QColor warningColor() const {
        return _dark ? palette().error : QColor(0xFFC45B5B);
    }
    QColor disabledContent() const {
        return _dark ? QColor(0xFF7A7E88) : QColor(0xFF7D838F);
    }

signals:
    void darkChanged();

private:
    bool _dark = false;
};

}  // namespace orvanel
