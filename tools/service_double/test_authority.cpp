#include "tools/service_double/test_authority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace orvanel::service_double {
namespace {

// Adapts an OpenSSL free function into a unique_ptr deleter, so each object is released once when
// its owner leaves scope.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test authority: ") + what + " failed");
}

KeyPtr newKey() {
    // Each call makes a new key, so the authority and the server never share one.
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // The context names the issuer, so extensions that read it, such as the authority key
    // identifier, take their data from issuer. For the self-signed authority, cert and issuer are
    // the same.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr, "certificate extension");
    check(X509_add_ext(cert, ext.get(), -1) == 1, "adding an extension");
}

CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName) {
    CertPtr cert(X509_new());
    check(cert != nullptr, "certificate allocation");
    // Version value 2 denotes X.509 v3, the version that carries extensions.
    check(X509_set_version(cert.get(), 2) == 1, "certificate version");
    BnPtr serial(BN_new());
    // A random 63-bit number stays non-negative and fits in eight bytes as the serial.
    check(serial && BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial number");
    check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr, "serial number");
    // Validity runs from one hour in the past to seven days ahead, so a peer whose clock is
    // slightly behind still accepts it.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity start");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 86400) != nullptr, "validity end");
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Orvanel service double"), -1, -1,
                                     0) == 1,
          "subject");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                     0) == 1,
          "subject");
    return cert;
}

// Both pemOf overloads write into a memory BIO and copy its contents into the returned string
// before the BIO is freed.
std::string pemOf(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string pemOf(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase, so the key PEM is unencrypted.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

TestAuthority makeTestAuthority(const std::string& authorityName) {
    KeyPtr caKey = newKey();
    CertPtr ca = newCertificate(caKey.get(), authorityName);
    // Issuer equals subject: the authority is self-signed.
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    // pathlen:0 lets the authority sign end certificates only, not further authorities.
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "authority signature");

    KeyPtr serverKey = newKey();
    CertPtr server = newCertificate(serverKey.get(), "127.0.0.1");
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    // keyid:always takes the identifier from the authority's subject key identifier, which was
    // added before the authority was signed.
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // The server certificate is signed with the authority's key, not with its own.
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signature");

    return TestAuthority{{pemOf(ca.get()), pemOf(caKey.get())},
                         {pemOf(server.get()), pemOf(serverKey.get())}};
}

}  // namespace orvanel::service_double
