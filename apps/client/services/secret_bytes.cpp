/*
 * Wipes secret buffers with OPENSSL_cleanse before their bytes are released or cut off.
 * SecretBytes does this when destroyed or shrunk, and the wipe functions do it to a QByteArray or
 * std::string before clearing it.
 */
#include "apps/client/services/secret_bytes.h"

#include <openssl/crypto.h>

namespace orvanel {

SecretBytes::~SecretBytes() {
    if (!_bytes.empty()) OPENSSL_cleanse(_bytes.data(), _bytes.size());
}

void SecretBytes::resize(std::size_t size) {
    // Only shrinking wipes, and only the tail that is cut off; growing adds zero bytes.
    if (size < _bytes.size()) OPENSSL_cleanse(_bytes.data() + size, _bytes.size() - size);
    _bytes.resize(size);
}

void wipe(QByteArray& bytes) noexcept {
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), std::size_t(bytes.size()));
    bytes.clear();
}

void wipe(std::string& text) noexcept {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace orvanel
