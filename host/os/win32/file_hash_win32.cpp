/*
 * Computes the SHA-256 of a file's contents through the CryptoAPI and returns it as 64 lowercase
 * hex characters, reading the file in 64 KiB chunks. Any failure gives an empty string: no
 * provider, no hash object, a file that cannot be opened, or a read or hash error. The hash and
 * provider are released on each path that acquired them, and the file handle closes with its
 * owner.
 */
#include <windows.h>
// After windows.h.
#include <wincrypt.h>

#include <array>

#include "host/os/file_hash.h"
#include "host/os/win32/handle.h"

namespace orvanel::os {

std::string HashFileSha256(const std::filesystem::path& path) {
    HCRYPTPROV provider = 0;
    if (!::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return {};
    HCRYPTHASH hash = 0;
    std::string text;
    if (::CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
        win32::UniqueHandle file(::CreateFileW(path.wstring().c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        bool complete = false;
        if (file) {
            std::array<BYTE, 65'536> chunk{};
            for (;;) {
                DWORD count = 0;
                if (!::ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr))
                    break;
                // A zero-byte read is the end of the file and the only way `complete` becomes
                // true, so a failed read or hash never yields a digest of part of the file.
                if (count == 0) {
                    complete = true;
                    break;
                }
                if (!::CryptHashData(hash, chunk.data(), count, 0)) break;
            }
        }
        BYTE digest[32];
        DWORD length = sizeof digest;
        if (complete && ::CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) && length == 32) {
            static constexpr char kHex[] = "0123456789abcdef";
            for (DWORD i = 0; i < length; ++i) {
                // Each byte gives two characters, high nibble first: 0xA3 becomes "a3".
                text.push_back(kHex[digest[i] >> 4]);
                text.push_back(kHex[digest[i] & 0xF]);
            }
        }
        ::CryptDestroyHash(hash);
    }
    ::CryptReleaseContext(provider, 0);
    return text;
}

}  // namespace orvanel::os
