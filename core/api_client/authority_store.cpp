#include "core/api_client/authority_store.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <QMetaObject>

namespace orvanel {
namespace {

X509_STORE* loadAuthorities(const std::string& extraPem) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    // libcurl's defaults for a verifying connection, which it would have set on the store it
    // filled itself.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    if (curl != nullptr && curl->cainfo != nullptr) {
        // A missing or unreadable bundle leaves the store empty; verification then fails.
        X509_STORE_load_file(store, curl->cainfo);
    } else {
        X509_STORE_set_default_paths(store);
    }
    if (!extraPem.empty()) {
        BIO* bio = BIO_new_mem_buf(extraPem.data(), static_cast<int>(extraPem.size()));
        while (X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr) {
            // A certificate already in the store is left as it is.
            X509_STORE_add_cert(store, certificate);
            X509_free(certificate);
        }
        BIO_free(bio);
    }
    return store;
}

}  // namespace

AuthorityStore::AuthorityStore(std::string extraAuthoritiesPem) : _home(std::make_unique<QObject>()) {
    _loader = std::thread([this, pem = std::move(extraAuthoritiesPem)] {
        _store = loadAuthorities(pem);
        // Discarded with `_home` when the store is gone first.
        QMetaObject::invokeMethod(
            _home.get(), [ready = _ready]() mutable { ready.resolve(); }, Qt::QueuedConnection);
    });
}

AuthorityStore::~AuthorityStore() {
    _loader.join();
    _home.reset();
    X509_STORE_free(_store);
}

}  // namespace orvanel
