#pragma once

#include <QString>
#include <cstdint>

#include "apps/client/l10n/app_localizations.h"
#include "core/app_core/model.h"

namespace orvanel {

// An amount of traffic: whole megabytes below 1 GiB, else gigabytes with one decimal, halves
// rounded up. Integer arithmetic only, so quotas up to the int64 limit stay exact; "." in
// every language.
QString formatTraffic(std::int64_t bytes);

// The account's expiry as its UTC date "yyyy-MM-dd", "No expiry" without one, "Expired" from
// the instant on.
QString formatExpiry(const AppLocalizations& texts, const UserAccount& account, Instant now);

}  // namespace orvanel
