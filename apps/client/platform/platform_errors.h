#pragma once

#include <stdexcept>
#include <string>

namespace orvanel {

// An argument that an operation refuses, with the argument's name ("key", "value").
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(std::string name, const std::string& message)
        : std::invalid_argument(message), _name(std::move(name)) {}
    const std::string& name() const noexcept { return _name; }

private:
    std::string _name;
};

// The environment does not allow the operation (a missing data directory).
class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stored or received bytes that are not in the expected format (malformed UTF-8, JSON).
class FormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A file operation of a local store failed; the text names the operation, never a value.
class StorageIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace orvanel
