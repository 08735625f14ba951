#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>

namespace orvanel {

// The e-mail address (trimmed, lower case) and password of the last successful sign-in.
struct RememberedLogin {
    std::string email;
    std::string password;

    // Never shows the password.
    std::string toString() const;

    friend bool operator==(const RememberedLogin&, const RememberedLogin&) = default;
};

// Remembers one login for the sign-in screen. There is no forget operation: a later write
// replaces the login.
class LoginCredentialStore {
public:
    virtual ~LoginCredentialStore() = default;
    virtual QCoro::Task<std::optional<RememberedLogin>> read() const = 0;
    virtual QCoro::Task<void> write(RememberedLogin login) const = 0;
};

}  // namespace orvanel
