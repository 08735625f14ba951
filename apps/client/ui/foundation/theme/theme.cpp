/*
 * Builds the two brand palettes and implements the theme toggle. Each palette is a function-local
 * static that is built once on its first call and returned by reference, so `BrandColors::of` and
 * every Theme getter read the same two objects. Flipping `dark` is the only state change, and its
 * single notification refreshes every colour property.
 */
#include "apps/client/ui/foundation/theme/theme.h"

namespace orvanel {

const BrandColors& BrandColors::light() {
    // The values follow the struct's field order: the dark flag, then primary, accent, secondary,
    // background, surface, text, mutedText, outline, surfaceHigh, primaryContainer, success,
    // warning and error.
    static const BrandColors palette{false,
                                     QColor(0xFF355CC2),
                                     QColor(0xFF5C93FF),
                                     QColor(0xFF3157AA),
                                     QColor(0xFFF5F5F7),
                                     QColor(Qt::white),
                                     QColor(0xFF1F2937),
                                     QColor(0xFF596273),
                                     QColor(0xFFDDE2EC),
                                     QColor(0xFFF0F4FC),
                                     QColor(0xFFE7EEFC),
                                     QColor(0xFF087A53),
                                     QColor(0xFF8D4D12),
                                     QColor(0xFFB42318)};
    return palette;
}

const BrandColors& BrandColors::darkPalette() {
    // Same field order as the light palette, with the dark flag set.
    static const BrandColors palette{true,
                                     QColor(0xFFA4B7FF),
                                     QColor(0xFF8EACFC),
                                     QColor(0xFFB7C6FF),
                                     QColor(0xFF191B1F),
                                     QColor(0xFF222326),
                                     QColor(0xFFF4F5F7),
                                     QColor(0xFFB7BBC5),
                                     QColor(0xFF41434D),
                                     QColor(0xFF2D2E33),
                                     QColor(0xFF2C3756),
                                     QColor(0xFF78DDB0),
                                     QColor(0xFFF6C87F),
                                     QColor(0xFFFFB1A9)};
    return palette;
}

void Theme::setDark(bool dark) {
    // Setting the current value again emits nothing, so bindings re-evaluate only on a real
    // toggle. Every colour property shares this one signal.
    if (dark == _dark) return;
    _dark = dark;
    emit darkChanged();
}

}  // namespace orvanel
