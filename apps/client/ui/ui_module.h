#pragma once

#include <QFont>
#include <QUrl>

#include "apps/client/ui/foundation/flows/ui_module_url.h"

class QQmlEngine;

namespace orvanel {

class L10n;
class Motion;
class Theme;

// Registers the C++ side of the module Orvanel.Ui (singletons Theme, Motion, L10n, the
// enumeration MessageId and the painted items) once per process, and imports the module's
// static plug-in. Call before the first engine loads a screen.
void registerUiTypes();
// Prepares an engine for the module: its import path and the types.
void prepareUiEngine(QQmlEngine& engine);
// The application font: the platform's UI font with CJK and colour emoji fallbacks.
QFont uiFont();
// The Basic style, forced: the screens style every control themselves.
void useBasicStyle();

// The engine's own singleton instances.
Theme* themeOf(QQmlEngine& engine);
Motion* motionOf(QQmlEngine& engine);
L10n* l10nOf(QQmlEngine& engine);

}  // namespace orvanel
