#include <windows.h>
// After windows.h.
#include <dpapi.h>
#include <wincrypt.h>

#include <limits>

#include "host/os/data_protection.h"
#include "host/os/win32/text.h"

namespace orvanel::os {
namespace {

DATA_BLOB BlobOf(std::span<const std::uint8_t> bytes) {
    // The system only reads the input blob; a zero-length one still needs a valid pointer.
    static BYTE empty = 0;
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = bytes.empty() ? &empty : const_cast<BYTE*>(bytes.data());
    return blob;
}

}  // namespace

OsStatus ProtectData(std::span<const std::uint8_t> plain, std::string_view description,
                     std::vector<std::uint8_t>& blob) {
    blob.clear();
    if (plain.size() > std::numeric_limits<DWORD>::max()) return OsStatus::FromCode(ERROR_INVALID_PARAMETER);
    auto input = BlobOf(plain);
    const auto wideDescription = win32::Utf8ToWide(std::string(description));
    DATA_BLOB output{};
    // The current user's key (not the machine's), no additional entropy, never a prompt.
    if (!::CryptProtectData(&input, wideDescription.empty() ? nullptr : wideDescription.c_str(), nullptr,
                            nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        return OsStatus::FromCode(::GetLastError());
    }
    blob.assign(output.pbData, output.pbData + output.cbData);
    ::LocalFree(output.pbData);
    return {};
}

OsStatus UnprotectData(std::span<const std::uint8_t> blob, std::vector<std::uint8_t>& plain,
                       std::string* description) {
    plain.clear();
    if (description != nullptr) description->clear();
    if (blob.size() > std::numeric_limits<DWORD>::max()) return OsStatus::FromCode(ERROR_INVALID_PARAMETER);
    auto input = BlobOf(blob);
    DATA_BLOB output{};
    LPWSTR storedDescription = nullptr;
    if (!::CryptUnprotectData(&input, description != nullptr ? &storedDescription : nullptr, nullptr, nullptr,
                              nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        return OsStatus::FromCode(::GetLastError());
    }
    plain.assign(output.pbData, output.pbData + output.cbData);
    // The plaintext is a secret: no copy of it stays in freed memory.
    ::SecureZeroMemory(output.pbData, output.cbData);
    ::LocalFree(output.pbData);
    if (storedDescription != nullptr) {
        *description = win32::WideToUtf8(storedDescription);
        ::LocalFree(storedDescription);
    }
    return {};
}

}  // namespace orvanel::os
