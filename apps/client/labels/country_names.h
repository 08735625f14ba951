#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "apps/client/l10n/language.h"

namespace orvanel {

// The name of a country or region for its upper-case two-letter code, from the fixed
// tables of 28 codes ("UK" and "GB" both name the United Kingdom); nothing for another
// code. The code is matched exactly.
std::optional<QString> countryName(Language language, QStringView code);

}  // namespace orvanel
