#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_core/json.h"

namespace orvanel::json_members {

// Readers for the members of an outside JSON object. An absent member and a null count
// as "not given"; a member of the wrong type throws std::invalid_argument naming it (the
// callers turn that into their own IntegrityFailure).

const Json* given(const Json& object, const char* name);
std::int64_t integerOr(const Json& object, const char* name, std::int64_t fallback);
std::string textOr(const Json& object, const char* name, std::string fallback);
const Json& requiredText(const Json& object, const char* name);
[[noreturn]] void wrongType(const char* name);

}  // namespace orvanel::json_members
