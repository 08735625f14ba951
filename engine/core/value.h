#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvanel::engine {

class Value;

// A byte array travels as its own kind, never as a list of integers.
using Bytes = std::vector<std::uint8_t>;
using ValueList = std::vector<Value>;

// A map with string keys that keeps insertion order (the receiver may search a map's
// encoded form, and the senders fix their key order). Keys are unique.
class ValueMap {
public:
    using Entry = std::pair<std::string, Value>;
    using const_iterator = std::vector<Entry>::const_iterator;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key in place; otherwise appends.
    void set(std::string key, Value value);
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const;
    bool erase(std::string_view key);

    std::size_t size() const;
    bool empty() const;
    const_iterator begin() const;
    const_iterator end() const;
    void reserve(std::size_t n);

    // The decoder checks uniqueness once for the whole map instead of per key, and reads each
    // value in place.
    Value& appendUnchecked(std::string key);
    bool hasDuplicateKeys() const;

    // Equal when both hold the same keys with equal values, in any order.
    friend bool operator==(const ValueMap& a, const ValueMap& b);

private:
    std::vector<Entry> _entries;
};

enum class ValueKind { null, boolean, int32, int64, float64, string, bytes, list, map };

// One value of the channel codec. Equality is structural; doubles compare by their bit
// pattern (NaN equals the same NaN, 0.0 differs from -0.0), so that "equal" means "encodes
// to the same content".
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    template <class T>
    requires std::same_as<T, bool> Value(T b) : _data(b) {}
    Value(std::int32_t i) : _data(i) {}
    Value(std::int64_t i) : _data(i) {}
    Value(double d) : _data(d) {}
    Value(std::string s) : _data(std::move(s)) {}
    Value(std::string_view s) : _data(std::string(s)) {}
    Value(const char* s) : _data(std::string(s)) {}
    Value(Bytes b) : _data(std::move(b)) {}
    Value(ValueList l) : _data(std::move(l)) {}
    Value(ValueMap m) : _data(std::move(m)) {}

    ValueKind kind() const { return static_cast<ValueKind>(_data.index()); }
    bool isNull() const { return kind() == ValueKind::null; }

    std::optional<bool> toBool() const;
    // Either integer kind.
    std::optional<std::int64_t> toInteger() const;
    std::optional<double> toDouble() const;

    // nullptr when the value is of another kind.
    const std::string* string() const { return std::get_if<std::string>(&_data); }
    std::string* string() { return std::get_if<std::string>(&_data); }
    const Bytes* bytes() const { return std::get_if<Bytes>(&_data); }
    Bytes* bytes() { return std::get_if<Bytes>(&_data); }
    const ValueList* list() const { return std::get_if<ValueList>(&_data); }
    ValueList* list() { return std::get_if<ValueList>(&_data); }
    const ValueMap* map() const { return std::get_if<ValueMap>(&_data); }
    ValueMap* map() { return std::get_if<ValueMap>(&_data); }

    // The value stored under key when this is a map, else nullptr.
    const Value* find(std::string_view key) const;

    // Calls f with the stored alternative: std::monostate for null, then bool, std::int32_t,
    // std::int64_t, double, std::string, Bytes, ValueList, ValueMap.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return std::visit(std::forward<F>(f), _data);
    }

    friend bool operator==(const Value& a, const Value& b);

private:
    // The alternatives follow ValueKind's order.
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, Bytes, ValueList,
                 ValueMap>
        _data;
};

const char* valueKindName(ValueKind kind);

// Defined here, where Value is complete.
inline bool ValueMap::contains(std::string_view key) const {
    return find(key) != nullptr;
}
inline std::size_t ValueMap::size() const {
    return _entries.size();
}
inline bool ValueMap::empty() const {
    return _entries.empty();
}
inline ValueMap::const_iterator ValueMap::begin() const {
    return _entries.begin();
}
inline ValueMap::const_iterator ValueMap::end() const {
    return _entries.end();
}
inline void ValueMap::reserve(std::size_t n) {
    _entries.reserve(n);
}

}  // namespace orvanel::engine
