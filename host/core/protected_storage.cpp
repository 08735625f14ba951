/*
 * Stores small byte values per key, encrypted with the host system's data-protection call, one
 * file per key in a directory under the local application data path. HandleProtectedStorageCall
 * checks the key once, then sends "write", "read" and "delete" to the three public methods and
 * turns their HostResult into a channel reply, with "storage_failure" carrying the message. Each
 * method resolves the directory first and fails early without it. Values are limited to 65,536
 * bytes on write and again after decryption, and a stored file is read only up to 131,072 bytes. A
 * missing file or directory means no value on read and counts as done on delete.
 */
#include "host/core/protected_storage.h"

#include "host/os/files.h"

namespace orvanel::host {
namespace {

constexpr char kAppDataUnavailable[] = "LOCALAPPDATA is unavailable.";
constexpr char kCannotCreate[] = "Could not create protected storage.";
constexpr char kInvalidContent[] = "Protected storage contains an invalid value.";
constexpr char kCannotDecrypt[] = "Protected storage could not be decrypted.";
constexpr char kOversized[] = "Protected storage contains an oversized value.";

// Two statuses count as absence: a missing file and a missing directory. The directory appears
// only after the first write.
bool IsAbsent(const os::OsStatus& status) {
    return os::IsNotFound(status) || os::IsPathNotFound(status);
}

}  // namespace

// Example: "a1.b-c" passes, while "1abc", "Abc" and "a/b" fail. Slashes and backslashes never
// pass, so a key always names a file directly inside the storage directory.
bool IsValidStorageKey(std::string_view key) {
    if (key.empty() || key.size() > kStorageKeyMaxBytes) return false;
    if (key.front() < 'a' || key.front() > 'z') return false;
    for (const char c : key) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// Returns nothing when the system reports no local application data path. Every public method then
// fails with kAppDataUnavailable before touching a file.
std::optional<std::string> ProtectedStorage::_directory() {
    const auto base = _system.localAppDataPath();
    if (!base) return std::nullopt;
    return os::JoinPath(os::JoinPath(*base, "Orvanel"), "ProtectedState");
}

HostResult ProtectedStorage::WriteProtectedValue(const std::string& key, const std::vector<std::uint8_t>& value) {
    const auto directory = _directory();
    if (!directory) return HostResult::Failure(kAppDataUnavailable);
    // The tree is created on every write, so a removed directory comes back. Reads and deletes
    // never create it.
    if (!_system.createDirectoryTree(*directory).ok()) return HostResult::Failure(kCannotCreate);
    std::vector<std::uint8_t> blob;
    // The value is encrypted before anything reaches the disk. A protection failure returns the
    // system's own message text.
    if (const auto protectedOk = _system.protectData(value, kProtectedStateDescription, blob);
        !protectedOk.ok())
        return HostResult::Failure(protectedOk.text());
    // The blob takes the place of any earlier file for this key. A failure returns the system's
    // text unchanged.
    if (const auto written = _system.replaceFileDurably(os::JoinPath(*directory, key + ".bin"), blob);
        !written.ok())
        return HostResult::Failure(written.text());
    return HostResult::Success();
}

HostResult ProtectedStorage::ReadProtectedValue(const std::string& key, std::optional<std::vector<std::uint8_t>>& value) {
    // The value is cleared first, so every return except the last one leaves it empty, including
    // failures and absence.
    value.reset();
    const auto directory = _directory();
    if (!directory) return HostResult::Failure(kAppDataUnavailable);
    std::vector<std::uint8_t> blob;
    bool tooLarge = false;
    const auto read =
        _system.readSmallFile(os::JoinPath(*directory, key + ".bin"), kStorageFileMaxBytes, blob, tooLarge);
    if (!read.ok()) {
        if (IsAbsent(read)) return HostResult::Success();
        return HostResult::Failure(read.text());
    }
    // A file above the 131,072-byte cap, or an empty one, is refused as invalid and never
    // decrypted.
    if (tooLarge || blob.empty()) return HostResult::Failure(kInvalidContent);
    std::vector<std::uint8_t> plain;
    if (!_system.unprotectData(blob, plain).ok()) return HostResult::Failure(kCannotDecrypt);
    // The write limit is checked again here, so a file placed by other means cannot return more
    // than a write could store.
    if (plain.size() > kStorageValueMaxBytes) return HostResult::Failure(kOversized);
    value = std::move(plain);
    return HostResult::Success();
}

HostResult ProtectedStorage::DeleteProtectedValue(const std::string& key) {
    const auto directory = _directory();
    if (!directory) return HostResult::Failure(kAppDataUnavailable);
    const auto removed = _system.removeFile(os::JoinPath(*directory, key + ".bin"));
    // Deleting a key that was never written succeeds.
    if (!removed.ok() && !IsAbsent(removed)) return HostResult::Failure(removed.text());
    return HostResult::Success();
}

void ProtectedStorage::HandleProtectedStorageCall(const engine::MethodCall& call, engine::MethodResult result) {
    const engine::Value* keyValue = call.arguments.find("key");
    const std::string* key = keyValue != nullptr ? keyValue->string() : nullptr;
    // The key is checked for every method, including unknown ones, so a bad key gets "invalid_key"
    // rather than notImplemented.
    if (key == nullptr || !IsValidStorageKey(*key)) {
        result.error("invalid_key", "Invalid protected-storage key.");
        return;
    }
    if (call.method == "write") {
        const engine::Value* value = call.arguments.find("value");
        const engine::Bytes* bytes = value != nullptr ? value->bytes() : nullptr;
        // Only a bytes argument is accepted. A string or any other value type is refused like an
        // oversized one.
        if (bytes == nullptr || bytes->size() > kStorageValueMaxBytes) {
            result.error("invalid_value", "Invalid protected-storage value.");
            return;
        }
        const auto written = WriteProtectedValue(*key, *bytes);
        if (written.ok) {
            result.success();
        } else {
            result.error("storage_failure", written.message);
        }
    } else if (call.method == "read") {
        std::optional<std::vector<std::uint8_t>> value;
        const auto read = ReadProtectedValue(*key, value);
        if (!read.ok) {
            result.error("storage_failure", read.message);
        } else if (value) {
            result.success(engine::Value(std::move(*value)));
        } else {
            result.success();
        }
    } else if (call.method == "delete") {
        const auto removed = DeleteProtectedValue(*key);
        if (removed.ok) {
            result.success();
        } else {
            result.error("storage_failure", removed.message);
        }
    } else {
        result.notImplemented();
    }
}

}  // namespace orvanel::host
