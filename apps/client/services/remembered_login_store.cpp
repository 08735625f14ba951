/*
 * Seals a remembered email and password with AES-256-GCM and keeps the sealed record and its
 * 32-byte key under two keys of protected storage. write loads or makes the key, builds compact
 * JSON of the normalized email and the password, seals it as nonce, ciphertext and tag, and stores
 * it. read loads both values, opens the record and rebuilds the login from its JSON. Every copy of
 * the secrets is kept in SecretBytes or wiped once used, also when sealing throws.
 */
#include "apps/client/services/remembered_login_store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QString>
#include <stdexcept>

#include "apps/client/services/secret_bytes.h"
#include "core/app_core/json.h"
#include "core/app_core/utf8.h"

namespace orvanel {
namespace {

// A sealed record is at least 12 + 16 = 28 bytes; a 40-byte plaintext seals to 68 bytes.
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Owns the OpenSSL context so that it is freed on every path, throws included; copying is deleted
// so that it is freed once.
struct CipherContext {
    CipherContext() : ctx(EVP_CIPHER_CTX_new()) {
        if (ctx == nullptr) throw std::runtime_error("Could not create a cipher context.");
    }
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    EVP_CIPHER_CTX* ctx;
};

void fillRandom(unsigned char* out, std::size_t size) {
    if (RAND_bytes(out, int(size)) != 1) throw std::runtime_error("The secure random source failed.");
}

std::string normalizedEmail(const std::string& email) {
    return QString::fromUtf8(email.data(), qsizetype(email.size())).trimmed().toLower().toStdString();
}

// nonce ‖ ciphertext ‖ tag
QByteArray seal(const SecretBytes& key, const std::string& plaintext) {
    // Sized up front for the whole record: the nonce goes first, the ciphertext after it, the tag
    // last.
    QByteArray sealed(qsizetype(kNonceSize + plaintext.size() + kTagSize), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh random nonce for each seal, so sealing the same login twice gives different records.
    fillRandom(out, kNonceSize);
    CipherContext cipher;
    int written = 0;
    int finalWritten = 0;
    // The cipher comes first, then the nonce length, then key and nonce. GCM writes as many bytes
    // as it reads, and the size check makes sure the tag lands right after the ciphertext.
    if (EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(cipher.ctx, nullptr, nullptr, key.data(), out) != 1 ||
        EVP_EncryptUpdate(cipher.ctx, out + kNonceSize, &written,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          int(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.ctx, out + kNonceSize + written, &finalWritten) != 1 ||
        std::size_t(written + finalWritten) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, int(kTagSize),
                            out + kNonceSize + plaintext.size()) != 1) {
        throw std::runtime_error("Could not seal the remembered login.");
    }
    return sealed;
}

// Decrypts and verifies; false on any failure, including a record shorter than 28 bytes.
bool open(const SecretBytes& key, const QByteArray& sealed, SecretBytes& plaintext) {
    // For a 68-byte record the ciphertext is the 40 bytes between the first 12 and the last 16.
    if (std::size_t(sealed.size()) < kNonceSize + kTagSize) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    const std::size_t cipherSize = std::size_t(sealed.size()) - kNonceSize - kTagSize;
    // One spare byte: OpenSSL wants a writable pointer even for an empty ciphertext.
    plaintext.resize(cipherSize + 1);
    unsigned char tag[kTagSize];
    // The tag is set before DecryptFinal_ex, which checks it; a change to any byte of the record
    // or a wrong key makes it fail.
    std::copy(in + kNonceSize + cipherSize, in + sealed.size(), tag);
    CipherContext cipher;
    int written = 0;
    int finalWritten = 0;
    const bool ok =
        EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, int(kNonceSize), nullptr) == 1 &&
        EVP_DecryptInit_ex(cipher.ctx, nullptr, nullptr, key.data(), in) == 1 &&
        EVP_DecryptUpdate(cipher.ctx, plaintext.data(), &written, in + kNonceSize, int(cipherSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, int(kTagSize), tag) == 1 &&
        EVP_DecryptFinal_ex(cipher.ctx, plaintext.data() + written, &finalWritten) == 1;
    // On failure the buffer is cut to zero, and resize wipes what it cuts, so no partly decrypted
    // text remains.
    plaintext.resize(ok ? std::size_t(written + finalWritten) : 0);
    return ok;
}

// Each field that is present must be a string. A missing or empty password, or an email that is
// missing, empty or lacks '@', gives nothing.
std::optional<RememberedLogin> loginFrom(const SecretBytes& plaintext) {
    const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
    if (!isValidUtf8(text)) return std::nullopt;
    auto document = parseJson(text);
    if (!document || !document->is_object()) return std::nullopt;
    RememberedLogin login;
    if (const auto email = document->find("email"); email != document->end()) {
        if (!email->is_string()) return std::nullopt;
        login.email = normalizedEmail(email->get_ref<const std::string&>());
    }
    if (const auto password = document->find("password"); password != document->end()) {
        if (!password->is_string()) return std::nullopt;
        login.password = password->get<std::string>();
        // Wipes the JSON document's own copy of the password.
        wipe(password->get_ref<std::string&>());
    }
    if (login.email.empty() || login.email.find('@') == std::string::npos || login.password.empty())
        return std::nullopt;
    return login;
}

}  // namespace

std::string RememberedLogin::toString() const {
    return "RememberedLogin(email: " + email + ")";
}

MacosLoginCredentialStore::MacosLoginCredentialStore(std::shared_ptr<const ProtectedStorage> storage)
    : _storage(std::move(storage)) {}

QCoro::Task<std::optional<RememberedLogin>> MacosLoginCredentialStore::read() const {
    auto sealed = co_await _storage->read(kRecordKey);
    auto storedKey = co_await _storage->read(kKeyKey);
    // A key of the wrong size counts as no key: nothing is returned and nothing is deleted.
    if (!sealed || !storedKey || std::size_t(storedKey->size()) != kKeySize) {
        if (storedKey) wipe(*storedKey);
        co_return std::nullopt;
    }
    // The key is copied into a buffer that wipes itself, and the storage copy is wiped at once.
    const SecretBytes key(storedKey->constData(), kKeySize);
    wipe(*storedKey);
    SecretBytes plaintext;
    if (!open(key, *sealed, plaintext)) co_return std::nullopt;
    co_return loginFrom(plaintext);
}

QCoro::Task<void> MacosLoginCredentialStore::write(RememberedLogin login) const {
    // Checked before any storage access, so invalid text changes nothing stored.
    if (!isValidUtf8(login.email) || !isValidUtf8(login.password))
        throw std::invalid_argument("The login to remember is not valid UTF-8.");
    auto storedKey = co_await _storage->read(kKeyKey);
    SecretBytes key(kKeySize);
    // A stored key of the right size is reused. Otherwise a new key is stored before the record,
    // so a record is never written under a key that was not saved.
    if (storedKey && std::size_t(storedKey->size()) == kKeySize) {
        std::copy(storedKey->constBegin(), storedKey->constEnd(), reinterpret_cast<char*>(key.data()));
    } else {
        fillRandom(key.data(), kKeySize);
        QByteArray fresh(reinterpret_cast<const char*>(key.data()), qsizetype(kKeySize));
        co_await _storage->write(kKeyKey, fresh);
        wipe(fresh);
    }
    if (storedKey) wipe(*storedKey);

    OrderedJson document;
    document["email"] = normalizedEmail(login.email);
    document["password"] = login.password;
    std::string plaintext = toCompactJson(document);
    // The serialized text, the document and the caller's copy each hold the password; the last two
    // are wiped here.
    wipe(document["password"].get_ref<std::string&>());
    wipe(login.password);
    QByteArray sealed;
    // The plaintext is wiped on both paths: before rethrowing when sealing fails, and after it
    // succeeds.
    try {
        sealed = seal(key, plaintext);
    } catch (...) {
        wipe(plaintext);
        throw;
    }
    wipe(plaintext);
    co_await _storage->write(kRecordKey, sealed);
}

}  // namespace orvanel
