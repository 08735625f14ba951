#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <thread>

#include "core/app_core/async/completion.h"

using X509_STORE = struct x509_store_st;

namespace orvanel {

// The certificate authorities a transport verifies servers against: the system's bundle
// (the file libcurl was built to read, else OpenSSL's default locations) plus any extra
// authorities given as PEM text. Parsing the system bundle takes over 100 ms, so it happens
// once, on a thread of its own that the constructor starts; `ready` settles on the
// constructing thread's event loop. Made and destroyed on that thread.
class AuthorityStore {
public:
    explicit AuthorityStore(std::string extraAuthoritiesPem);
    // Waits for the load when it is still running.
    ~AuthorityStore();
    AuthorityStore(const AuthorityStore&) = delete;
    AuthorityStore& operator=(const AuthorityStore&) = delete;

    // Settles, never with an error, once `store` may be read.
    Completion<void> ready() const { return _ready; }
    // Null until `ready` settled; then the store, empty when the bundle could not be read
    // (every server then fails verification).
    X509_STORE* store() const { return _ready.isSettled() ? _store : nullptr; }

private:
    // Written by the loader before it posts the settlement.
    X509_STORE* _store = nullptr;
    Completion<void> _ready;
    std::unique_ptr<QObject> _home;
    std::thread _loader;
};

}  // namespace orvanel
