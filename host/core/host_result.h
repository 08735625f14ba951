#pragma once

#include <string>
#include <utility>

namespace orvanel::host {

// What the host's operations return: success, or failure with a message for the channel's
// answer (UTF-8). The host never throws across its own operations.
struct HostResult {
    bool ok = true;
    std::string message;

    static HostResult Success() { return {}; }
    static HostResult Failure(std::string message) { return {false, std::move(message)}; }
};

// A failure that also carries a channel error code.
struct CodedResult {
    bool ok = true;
    std::string code;
    std::string message;

    static CodedResult Success() { return {}; }
    static CodedResult Failure(std::string code, std::string message) {
        return {false, std::move(code), std::move(message)};
    }
};

}  // namespace orvanel::host
