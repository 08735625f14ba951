/*
 * Checks a key against the application's key rule: the first character is tested alone, then every
 * remaining character against a wider set.
 */
#include "apps/client/platform/storage_keys.h"

namespace orvanel {
namespace {

bool isLowerOrDigit(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool isValidStorageKey(std::string_view key) noexcept {
    if (key.empty() || key.size() > 128 || !isLowerOrDigit(key.front())) return false;
    for (char c : key.substr(1)) {
        if (!isLowerOrDigit(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

}  // namespace orvanel
