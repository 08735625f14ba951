#pragma once

#include <span>
#include <string_view>

#include "apps/client/l10n/message_id.h"

namespace orvanel {

// One message in the three languages, UTF-8. A message with arguments holds its fixed
// pieces with kArgumentSlot where each argument goes, in order; AppLocalizations fills
// them by concatenation, so the spacing around a value is exactly what the text says.
struct MessageTexts {
    MessageId id;
    std::string_view english;
    std::string_view chinese;
    std::string_view spanish;
};

inline constexpr std::string_view kArgumentSlot = "{}";

// Every message, in the order of MessageId.
std::span<const MessageTexts> messageCatalogue() noexcept;
const MessageTexts& messageTexts(MessageId id) noexcept;

}  // namespace orvanel
