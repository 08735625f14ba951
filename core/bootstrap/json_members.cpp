/*
 * Reads optional members of a parsed JSON object, treating absent and null alike, and throws
 * std::invalid_argument naming any member of the wrong type.
 */
#include "core/bootstrap/json_members.h"

#include <stdexcept>

namespace orvanel::json_members {

const Json* given(const Json& object, const char* name) {
    const auto found = object.find(name);
    // A null member counts as absent, so callers cannot tell it apart from a missing one.
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

void wrongType(const char* name) {
    throw std::invalid_argument(std::string("member has the wrong type: ") + name);
}

std::int64_t integerOr(const Json& object, const char* name, std::int64_t fallback) {
    const Json* value = given(object, name);
    if (value == nullptr) return fallback;
    // A present value that jsonInt64 cannot read as an integer is a type error, not a reason to
    // use the fallback.
    const auto integer = jsonInt64(*value);
    if (!integer) wrongType(name);
    return *integer;
}

std::string textOr(const Json& object, const char* name, std::string fallback) {
    const Json* value = given(object, name);
    if (value == nullptr) return fallback;
    if (!value->is_string()) wrongType(name);
    return value->get<std::string>();
}

const Json& requiredText(const Json& object, const char* name) {
    const Json* value = given(object, name);
    // Absent, null and non-string members all give the same wrong-type error.
    if (value == nullptr || !value->is_string()) wrongType(name);
    return *value;
}

}  // namespace orvanel::json_members
