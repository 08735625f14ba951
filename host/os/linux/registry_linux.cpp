// The registry stand-in: the current user's hive as a directory tree under
// "<local application data>/Orvanel/Registry/HKCU". A key is a directory, a value one file
// holding its type (32-bit little-endian) and then its raw bytes. Names are stored with
// bytes outside [A-Za-z0-9 ._-] as %XX (the empty default value name as "@") and compare
// without regard to ASCII case, as the registry's do; a name keeps the case of its first
// writer. A value is written to a temporary file and renamed over the old one, so readers
// see the old or the new value, never a part.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "host/os/linux/file_descriptor.h"
#include "host/os/linux/posix_files.h"
#include "host/os/local_app_data.h"
#include "host/os/machine_paths.h"
#include "host/os/registry.h"

namespace orvanel::os {
namespace {

using linux_backend::Fd;

// Marks temporary and deleted entries; never part of an escaped name.
constexpr char kScratchMark = '~';

std::atomic<unsigned> scratchCounter{0};

std::string ScratchName(const std::string& what) {
    return std::string(1, kScratchMark) + what + "." + std::to_string(::getpid()) + "." +
           std::to_string(scratchCounter.fetch_add(1));
}

std::string Escaped(std::string_view name) {
    if (name.empty()) return "@";
    if (name == ".") return "%2E";
    if (name == "..") return "%2E%2E";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == ' ' || byte == '.' || byte == '_' ||
                           byte == '-';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

std::vector<std::string> Components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('\\', start);
        const auto part =
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty()) parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

enum class EntryKind { key, value };

// The stored name in `directory` that equals `escaped` without regard to case, of the given
// kind; empty when there is none. A status fails only when the directory cannot be read.
OsStatus FindEntry(const std::string& directory, const std::string& escaped, EntryKind kind,
                   std::string& found) {
    found.clear();
    DIR* handle = ::opendir(directory.c_str());
    if (handle == nullptr) return OsStatus::FromCode(errno);
    while (const dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.find(kScratchMark) != std::string::npos) continue;
        if (::strcasecmp(name.c_str(), escaped.c_str()) != 0) continue;
        struct stat info {};
        if (::fstatat(::dirfd(handle), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if ((kind == EntryKind::key) ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode)) {
            found = name;
            break;
        }
    }
    ::closedir(handle);
    return {};
}

class LinuxRegistryKey final : public RegistryKey {
public:
    LinuxRegistryKey(std::string directory, bool writable, mode_t fileMode)
        : _directory(std::move(directory)), _writable(writable), _fileMode(fileMode) {}

    OsStatus QueryValue(std::string_view name, std::optional<RegistryValue>& value) override {
        value.reset();
        std::string stored;
        if (auto looked = FindEntry(_directory, Escaped(name), EntryKind::value, stored); !looked.ok())
            return looked;
        if (stored.empty()) return {};
        Fd file(::open((_directory + "/" + stored).c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.Valid()) {
            // Deleted between the look-up and the open: absent.
            if (errno == ENOENT) return {};
            return OsStatus::FromCode(errno);
        }
        struct stat info {};
        if (::fstat(file.Get(), &info) != 0) return OsStatus::FromCode(errno);
        if (info.st_size < 4) return OsStatus::FromCode(EIO);
        std::vector<std::uint8_t> content(static_cast<std::size_t>(info.st_size));
        if (auto read = linux_backend::ReadExactly(file.Get(), content.data(), content.size()); !read.ok())
            return read;
        RegistryValue result;
        result.type = static_cast<std::uint32_t>(content[0]) | (static_cast<std::uint32_t>(content[1]) << 8) |
                      (static_cast<std::uint32_t>(content[2]) << 16) |
                      (static_cast<std::uint32_t>(content[3]) << 24);
        result.data.assign(content.begin() + 4, content.end());
        value = std::move(result);
        return {};
    }

    OsStatus SetValue(std::string_view name, std::uint32_t type,
                      std::span<const std::uint8_t> data) override {
        if (!_writable) return OsStatus::FromCode(EACCES);
        const std::string escaped = Escaped(name);
        std::string stored;
        if (auto looked = FindEntry(_directory, escaped, EntryKind::value, stored); !looked.ok())
            return looked;
        if (stored.empty()) stored = escaped;
        std::vector<std::uint8_t> content;
        content.reserve(4 + data.size());
        for (int shift = 0; shift < 32; shift += 8)
            content.push_back(static_cast<std::uint8_t>(type >> shift));
        content.insert(content.end(), data.begin(), data.end());
        const std::string temporary = _directory + "/" + ScratchName(escaped);
        auto written = linux_backend::WriteNewFile(temporary, content, O_EXCL, _fileMode);
        if (written.ok() && ::rename(temporary.c_str(), (_directory + "/" + stored).c_str()) != 0)
            written = OsStatus::FromCode(errno);
        if (!written.ok()) ::unlink(temporary.c_str());
        return written;
    }

    OsStatus DeleteValue(std::string_view name) override {
        if (!_writable) return OsStatus::FromCode(EACCES);
        std::string stored;
        if (auto looked = FindEntry(_directory, Escaped(name), EntryKind::value, stored); !looked.ok())
            return looked;
        if (stored.empty()) return OsStatus::FromCode(ENOENT);
        if (::unlink((_directory + "/" + stored).c_str()) != 0) return OsStatus::FromCode(errno);
        return {};
    }

private:
    std::string _directory;
    bool _writable;
    mode_t _fileMode;
};

class LinuxRegistry final : public Registry {
public:
    explicit LinuxRegistry(std::optional<std::string> root) : _root(std::move(root)) {
        // A Windows profile always has the Internet Settings key; so does this hive.
        std::string ignored;
        _resolve("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true, ignored);
    }
    // A hive that every account may read and only the owner of its files may write.
    LinuxRegistry(std::string root, mode_t directoryMode, mode_t fileMode)
        : _root(std::move(root)), _directoryMode(directoryMode), _fileMode(fileMode) {}

    OsStatus OpenKey(std::string_view path, RegistryAccess access,
                     std::unique_ptr<RegistryKey>& key) override {
        std::string directory;
        if (auto resolved = _resolve(path, false, directory); !resolved.ok()) return resolved;
        key = std::make_unique<LinuxRegistryKey>(directory, access == RegistryAccess::setValues, _fileMode);
        return {};
    }

    OsStatus CreateKey(std::string_view path, std::unique_ptr<RegistryKey>& key) override {
        std::string directory;
        if (auto resolved = _resolve(path, true, directory); !resolved.ok()) return resolved;
        key = std::make_unique<LinuxRegistryKey>(directory, true, _fileMode);
        return {};
    }

    OsStatus DeleteKeyTree(std::string_view path) override {
        if (Components(path).empty()) return OsStatus::FromCode(EINVAL);
        std::string directory;
        if (auto resolved = _resolve(path, false, directory); !resolved.ok()) return resolved;
        // Renamed away first, so that no reader ever sees half a key.
        const std::string parent = directory.substr(0, directory.rfind('/'));
        const std::string doomed = parent + "/" + ScratchName("deleted");
        if (::rename(directory.c_str(), doomed.c_str()) != 0) return OsStatus::FromCode(errno);
        std::error_code ignored;
        std::filesystem::remove_all(doomed, ignored);
        return {};
    }

private:
    OsStatus _resolve(std::string_view path, bool create, std::string& directory) {
        if (!_root) return OsStatus::FromCode(ENOENT);
        if (create) {
            if (auto made = linux_backend::MakeDirectories(*_root, _directoryMode); !made.ok()) return made;
        }
        directory = *_root;
        for (const auto& component : Components(path)) {
            const std::string escaped = Escaped(component);
            std::string stored;
            if (auto looked = FindEntry(directory, escaped, EntryKind::key, stored); !looked.ok())
                return looked;
            if (stored.empty()) {
                if (!create) return OsStatus::FromCode(ENOENT);
                if (::mkdir((directory + "/" + escaped).c_str(), _directoryMode) != 0 && errno != EEXIST)
                    return OsStatus::FromCode(errno);
                // Another process may have made it with other letter case meanwhile.
                if (auto again = FindEntry(directory, escaped, EntryKind::key, stored); !again.ok())
                    return again;
                if (stored.empty()) return OsStatus::FromCode(ENOTDIR);
            }
            directory += "/" + stored;
        }
        return {};
    }

    std::optional<std::string> _root;
    mode_t _directoryMode = 0700;
    mode_t _fileMode = 0600;
};

}  // namespace

std::unique_ptr<Registry> OpenCurrentUserRegistry() {
    std::optional<std::string> root;
    if (const auto base = LocalAppDataPath()) root = *base + "/Orvanel/Registry/HKCU";
    return std::make_unique<LinuxRegistry>(std::move(root));
}

std::unique_ptr<Registry> OpenLocalMachineRegistry() {
    return std::make_unique<LinuxRegistry>(MachineRootDirectory() + "/Registry/HKLM", 0755, 0644);
}

}  // namespace orvanel::os
