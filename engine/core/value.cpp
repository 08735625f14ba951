/*
 * Implements the codec's value type and its insertion-ordered string map. ValueMap keeps its
 * entries in a vector and searches it linearly. set keeps keys unique, while appendUnchecked lets
 * the decoder append freely and check once with hasDuplicateKeys. Map equality ignores order, and
 * value equality compares doubles by their bits.
 */
#include "engine/core/value.h"

#include <algorithm>
#include <bit>

namespace orvanel::engine {

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    _entries.reserve(entries.size());
    // Going through set means a repeated key keeps its first position with the last value:
    // {{"a",1},{"b",2},{"a",3}} gives a=3, b=2.
    for (const auto& entry : entries) set(entry.first, entry.second);
}

void ValueMap::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    _entries.emplace_back(std::move(key), std::move(value));
}

const Value* ValueMap::find(std::string_view key) const {
    for (const auto& entry : _entries) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

Value* ValueMap::find(std::string_view key) {
    // Shares the const lookup; the cast is sound because this object itself is not const.
    return const_cast<Value*>(std::as_const(*this).find(key));
}

bool ValueMap::erase(std::string_view key) {
    const auto it =
        std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.first == key; });
    if (it == _entries.end()) return false;
    _entries.erase(it);
    return true;
}

Value& ValueMap::appendUnchecked(std::string key) {
    // Does not look for an existing key; the caller must check hasDuplicateKeys before relying on
    // uniqueness.
    return _entries.emplace_back(std::move(key), Value()).second;
}

bool ValueMap::hasDuplicateKeys() const {
    const std::size_t n = _entries.size();
    // Small maps, the usual case, are cheaper to check pairwise; large ones must not be
    // quadratic, since their size comes from outside input.
    if (n <= 16) {
        // At most 16 entries means at most 120 comparisons.
        for (std::size_t i = 1; i < n; ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (_entries[i].first == _entries[j].first) return true;
            }
        }
        return false;
    }
    // The views point into _entries and stay valid because nothing changes the map during the
    // check.
    std::vector<std::string_view> keys;
    keys.reserve(n);
    for (const auto& entry : _entries) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

bool operator==(const ValueMap& a, const ValueMap& b) {
    if (a._entries.size() != b._entries.size()) return false;
    bool sameOrder = true;
    // Matching key order lets the common case compare values by position, without lookups.
    for (std::size_t i = 0; i < a._entries.size() && sameOrder; ++i) {
        sameOrder = a._entries[i].first == b._entries[i].first;
    }
    if (sameOrder) {
        for (std::size_t i = 0; i < a._entries.size(); ++i) {
            if (!(a._entries[i].second == b._entries[i].second)) return false;
        }
        return true;
    }
    // Sizes are equal and keys are unique, so finding every key of a in b proves both hold the
    // same keys.
    for (const auto& entry : a._entries) {
        const Value* other = b.find(entry.first);
        if (other == nullptr || !(entry.second == *other)) return false;
    }
    return true;
}

std::optional<bool> Value::toBool() const {
    if (const bool* b = std::get_if<bool>(&_data)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::toInteger() const {
    // An int32 widens to int64, so Value(std::int32_t(5)) also gives 5 here.
    if (const auto* i = std::get_if<std::int32_t>(&_data)) return *i;
    if (const auto* i = std::get_if<std::int64_t>(&_data)) return *i;
    return std::nullopt;
}

std::optional<double> Value::toDouble() const {
    if (const double* d = std::get_if<double>(&_data)) return *d;
    return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
    const ValueMap* m = map();
    return m == nullptr ? nullptr : m->find(key);
}

bool operator==(const Value& a, const Value& b) {
    // Equal indices guarantee that b also holds a double below, so its get_if is never null.
    if (a._data.index() != b._data.index()) return false;
    if (const double* d = std::get_if<double>(&a._data)) {
        return std::bit_cast<std::uint64_t>(*d) ==
               std::bit_cast<std::uint64_t>(*std::get_if<double>(&b._data));
    }
    return a._data == b._data;
}

const char* valueKindName(ValueKind kind) {
    switch (kind) {
        case ValueKind::null:
            return "null";
        case ValueKind::boolean:
            return "bool";
        case ValueKind::int32:
            return "int32";
        case ValueKind::int64:
            return "int64";
        case ValueKind::float64:
            return "float64";
        case ValueKind::string:
            return "string";
        case ValueKind::bytes:
            return "bytes";
        case ValueKind::list:
            return "list";
        case ValueKind::map:
            return "map";
    }
    // Reached only for a number outside the enumerators, since every named kind returns above.
    return "unknown";
}

}  // namespace orvanel::engine
