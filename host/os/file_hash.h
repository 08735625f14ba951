#pragma once

#include <filesystem>
#include <string>

namespace orvanel::os {

// The SHA-256 of the whole file as 64 lowercase hexadecimal characters, read in chunks of
// 65,536 bytes with other readers and writers allowed; empty text on any failure.
std::string HashFileSha256(const std::filesystem::path& path);

}  // namespace orvanel::os
