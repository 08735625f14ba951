/*
 * Renders a directory tree that stands in for a registry hive as text shaped like a registry
 * listing. ListRegistryHive checks the folder and hands it to ListKey, which treats each directory
 * as a key: it prints the key path, then one line per value file, then recurses into subkeys, each
 * group in sorted order. ValueLine splits a value file into its 4-byte type and its data, and
 * ValueText picks a rendering from the type and size. Stored names are unescaped to their real
 * bytes and then escaped again for printing.
 */
#include "tools/registry_dump/registry_listing.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace orvanel::tools {
namespace {

namespace fs = std::filesystem;

// The stand-in's file format: a file per value holding its type (32-bit little-endian)
// and then its raw bytes; names with bytes outside [A-Za-z0-9 ._-] stored as %XX, the
// default value as "@"; '~' marks a write or a delete in progress.
constexpr char kScratchMark = '~';

// Returns -1 for any non-hex character so callers can reject a malformed escape.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Unescaped(const std::string& stored) {
    std::string name;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // A '%' needs two hex digits after it and is otherwise kept literally: "a%2Fb" becomes
        // "a/b", while "50%" stays "50%".
        if (stored[i] == '%' && i + 2 < stored.size() && HexDigit(stored[i + 1]) >= 0 &&
            HexDigit(stored[i + 2]) >= 0) {
            name.push_back(static_cast<char>(HexDigit(stored[i + 1]) * 16 + HexDigit(stored[i + 2])));
            i += 2;
        } else {
            name.push_back(stored[i]);
        }
    }
    return name;
}

std::string Hex(std::uint64_t value) {
    char text[24];
    // For example 255 gives "0xff"; 24 characters hold "0x", 16 digits and the NUL.
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        if (!text.empty()) text.push_back(' ');
        // High nibble then low nibble, space separated: {0x0a, 0xff} gives "0a ff".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xF]);
    }
    return text;
}

std::uint64_t LittleEndian(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t value = 0;
    // Reads from the last byte down, so {0x01, 0x02} gives 0x0201; callers pass 4 or 8 bytes.
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// UTF-16LE to UTF-8 (unpaired surrogates become U+FFFD), without the terminating NUL; the
// NULs between a multi-string's parts become "\0".
std::string Utf16Text(const std::vector<std::uint8_t>& bytes) {
    std::u16string units;
    // Units are built low byte first; an odd trailing byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Backslashes are doubled so a printed "\0" or "\n" cannot be confused with those literal
        // characters in the text.
        if (c == '\\') {
            out += "\\\\";
        } else if (byte == 0) {
            out += "\\0";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string TypeName(std::uint32_t type) {
    switch (type) {
        case 0:
            return "REG_NONE";
        case 1:
            return "REG_SZ";
        case 2:
            return "REG_EXPAND_SZ";
        case 3:
            return "REG_BINARY";
        case 4:
            return "REG_DWORD";
        case 7:
            return "REG_MULTI_SZ";
        case 11:
            return "REG_QWORD";
        default:
            return "type " + std::to_string(type);
    }
}

std::string ValueText(std::uint32_t type, const std::vector<std::uint8_t>& data) {
    // String types decode only at an even length, a DWORD only at 4 bytes and a QWORD only at 8,
    // e.g. 2a 00 00 00 shows "0x2a (42)"; any other type or size falls back to hex bytes.
    if ((type == 1 || type == 2 || type == 7) && data.size() % 2 == 0) return Escaped(Utf16Text(data));
    if ((type == 4 && data.size() == 4) || (type == 11 && data.size() == 8)) {
        const auto value = LittleEndian(data);
        return Hex(value) + " (" + std::to_string(value) + ")";
    }
    return HexBytes(data);
}

std::string ValueLine(const fs::path& file) {
    const std::string stored = file.filename().string();
    // Only the bare stored name "@" shows as "(Default)"; under the escaping rule a value really
    // named "@" is stored as "%40".
    const std::string name = stored == "@" ? "(Default)" : Escaped(Unescaped(stored));
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> content{std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()};
    // A file shorter than the 4-byte type is reported with its size instead of being skipped.
    if (content.size() < 4)
        return "    " + name + "    (unreadable: " + std::to_string(content.size()) + " bytes)\n";
    const std::uint32_t type =
        static_cast<std::uint32_t>(LittleEndian({content.begin(), content.begin() + 4}));
    const std::vector<std::uint8_t> data(content.begin() + 4, content.end());
    return "    " + name + "    " + TypeName(type) + "    " + ValueText(type, data) + "\n";
}

void ListKey(const fs::path& directory, const std::string& keyPath, std::string& out) {
    std::vector<fs::path> values;
    std::vector<fs::path> keys;
    // Errors land in error and are not checked; an unreadable folder gives an end iterator, so its
    // key line still prints with no entries.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        // Any '~' in the name marks a write or delete in progress, so those entries are left out.
        if (entry.path().filename().string().find(kScratchMark) != std::string::npos) continue;
        // is_directory follows links, so symlinks are excluded first to keep a linked folder from
        // being listed as a subkey.
        if (entry.is_symlink(error)) continue;
        if (entry.is_directory(error)) {
            keys.push_back(entry.path());
        } else if (entry.is_regular_file(error)) {
            values.push_back(entry.path());
        }
    }
    // All paths share the parent, so sorting whole paths orders entries by stored name.
    std::sort(values.begin(), values.end());
    std::sort(keys.begin(), keys.end());
    out += keyPath + "\n";
    for (const auto& value : values) out += ValueLine(value);
    for (const auto& key : keys)
        ListKey(key, keyPath + "\\" + Escaped(Unescaped(key.filename().string())), out);
}

}  // namespace

std::string ListRegistryHive(const std::string& hiveDirectory, const std::string& hiveName) {
    std::string out;
    std::error_code error;
    // A missing or non-directory hive gives empty text, which main reports as no registry.
    if (!fs::is_directory(hiveDirectory, error)) return out;
    ListKey(hiveDirectory, hiveName, out);
    return out;
}

}  // namespace orvanel::tools
