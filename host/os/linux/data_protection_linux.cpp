// Data protection stand-in: AES-256-GCM under a per-user key of 32 random bytes in
// "<local application data>/Orvanel/DataProtection/user.key" (directory 0700, file 0600,
// owned by the user). The key file is made whole or not at all: written to a temporary file
// and then linked to its name, so that of two processes racing to make it one wins and the
// other reads the winner's key. A key file of another size, owner or mode is refused, never
// repaired or replaced: that would make every value stored so far unreadable.
//
// Blob: "ODP1", a 12-byte nonce, the description's length (16-bit little-endian), the
// description (UTF-8), the ciphertext, the 16-byte tag. Everything before the ciphertext is
// the additional authenticated data, so the description cannot be changed either.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host/os/data_protection.h"
#include "host/os/linux/file_descriptor.h"
#include "host/os/linux/posix_files.h"
#include "host/os/local_app_data.h"

namespace orvanel::os {
namespace {

using linux_backend::Fd;
using Key = std::array<std::uint8_t, 32>;

constexpr char kMagic[] = {'O', 'D', 'P', '1'};
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kHeaderFixedBytes = sizeof kMagic + kNonceBytes + 2;

std::atomic<unsigned> temporaryCounter{0};

OsStatus Refused(const std::string& why) {
    return OsStatus::Failure(EPERM, "The data protection key file " + why + ".");
}

struct CipherContext {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(context); }
};

// Reads the key from an open key file after checking its kind, size, owner and mode.
OsStatus ReadKeyFile(int fd, Key& key) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return OsStatus::FromCode(errno);
    if (!S_ISREG(info.st_mode)) return Refused("is not a regular file");
    if (info.st_uid != ::geteuid()) return Refused("belongs to another user");
    if ((info.st_mode & 07777) != 0600) return Refused("has another mode than 0600");
    if (info.st_size != static_cast<off_t>(key.size())) return Refused("has another size than 32 bytes");
    return linux_backend::ReadExactly(fd, key.data(), key.size());
}

OsStatus LoadOrCreateKey(Key& key) {
    const auto base = LocalAppDataPath();
    if (!base) return OsStatus::Failure(ENOENT, "The local application data directory is unavailable.");
    const std::string directory = *base + "/Orvanel/DataProtection";
    if (auto made = linux_backend::MakeDirectories(directory, 0700); !made.ok()) return made;
    const std::string path = directory + "/user.key";

    for (int attempt = 0; attempt < 2; ++attempt) {
        Fd existing(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (existing.Valid()) return ReadKeyFile(existing.Get(), key);
        if (errno != ENOENT) return OsStatus::FromCode(errno);

        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
            return OsStatus::Failure(EIO, "No random bytes for the data protection key.");
        const std::string temporary =
            path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(temporaryCounter.fetch_add(1));
        auto written = linux_backend::WriteNewFile(temporary, key, O_EXCL, 0600);
        if (written.ok() && ::link(temporary.c_str(), path.c_str()) != 0) {
            // EEXIST: another process linked its key first; the next round reads it.
            written = errno == EEXIST ? OsStatus::Failure(EEXIST, "") : OsStatus::FromCode(errno);
        }
        ::unlink(temporary.c_str());
        if (written.ok()) return linux_backend::SyncDirectoryOf(path);
        if (written.code() != EEXIST) return written;
    }
    return OsStatus::Failure(EIO, "The data protection key file could not be made.");
}

std::array<std::uint8_t, 2> LengthBytes(std::size_t length) {
    return {static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
}

OsStatus CryptoFailure() {
    return OsStatus::Failure(EIO, "The data could not be encrypted.");
}

}  // namespace

OsStatus ProtectData(std::span<const std::uint8_t> plain, std::string_view description,
                     std::vector<std::uint8_t>& blob) {
    blob.clear();
    if (description.size() > 0xFFFF) return OsStatus::FromCode(EINVAL);
    Key key{};
    if (auto loaded = LoadOrCreateKey(key); !loaded.ok()) return loaded;

    std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
    std::array<std::uint8_t, kNonceBytes> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return CryptoFailure();
    out.insert(out.end(), nonce.begin(), nonce.end());
    const auto length = LengthBytes(description.size());
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), description.begin(), description.end());
    const std::size_t headerBytes = out.size();
    out.resize(headerBytes + plain.size() + kTagBytes);

    CipherContext cipher;
    int count = 0;
    int total = 0;
    const bool ok =
        cipher.context != nullptr &&
        EVP_EncryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(cipher.context, nullptr, nullptr, key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(cipher.context, nullptr, &count, out.data(), static_cast<int>(headerBytes)) == 1 &&
        EVP_EncryptUpdate(cipher.context, out.data() + headerBytes, &count, plain.data(),
                          static_cast<int>(plain.size())) == 1 &&
        (total = count, EVP_EncryptFinal_ex(cipher.context, out.data() + headerBytes + total, &count) == 1) &&
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_GET_TAG, kTagBytes,
                            out.data() + headerBytes + plain.size()) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) return CryptoFailure();
    blob = std::move(out);
    return {};
}

OsStatus UnprotectData(std::span<const std::uint8_t> blob, std::vector<std::uint8_t>& plain,
                       std::string* description) {
    plain.clear();
    const auto invalid =
        OsStatus::Failure(EBADMSG, "The data is not protected for this user or was changed.");
    if (blob.size() < kHeaderFixedBytes + kTagBytes || std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0)
        return invalid;
    const std::size_t descriptionBytes =
        blob[sizeof kMagic + kNonceBytes] |
        (static_cast<std::size_t>(blob[sizeof kMagic + kNonceBytes + 1]) << 8);
    const std::size_t headerBytes = kHeaderFixedBytes + descriptionBytes;
    if (blob.size() < headerBytes + kTagBytes) return invalid;
    const std::size_t cipherBytes = blob.size() - headerBytes - kTagBytes;

    Key key{};
    if (auto loaded = LoadOrCreateKey(key); !loaded.ok()) return loaded;
    // One block of room beyond the ciphertext, so that no pointer below is ever null.
    std::vector<std::uint8_t> out(cipherBytes + kTagBytes);
    std::array<std::uint8_t, kTagBytes> tag{};
    std::memcpy(tag.data(), blob.data() + headerBytes + cipherBytes, kTagBytes);
    CipherContext cipher;
    int count = 0;
    const bool ok =
        cipher.context != nullptr &&
        EVP_DecryptInit_ex(cipher.context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(cipher.context, nullptr, nullptr, key.data(), blob.data() + sizeof kMagic) == 1 &&
        EVP_DecryptUpdate(cipher.context, nullptr, &count, blob.data(), static_cast<int>(headerBytes)) == 1 &&
        EVP_DecryptUpdate(cipher.context, out.data(), &count, blob.data() + headerBytes,
                          static_cast<int>(cipherBytes)) == 1 &&
        EVP_CIPHER_CTX_ctrl(cipher.context, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(cipher.context, out.data() + count, &count) == 1;
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return invalid;
    }
    if (description != nullptr)
        description->assign(reinterpret_cast<const char*>(blob.data()) + kHeaderFixedBytes, descriptionBytes);
    out.resize(cipherBytes);
    plain = std::move(out);
    return {};
}

}  // namespace orvanel::os
