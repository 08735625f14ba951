/*
 * Converts between Windows UTF-16 text and UTF-8 and turns error codes into messages. Both
 * conversions first ask the system for the output length, then convert into a buffer of exactly
 * that size. They return empty on any failure or when the input is longer than INT_MAX.
 * FormatWindowsError relies on WideToUtf8, so an empty conversion also sends it to its numeric
 * fallback.
 */
#include "host/os/win32/text.h"

#include <windows.h>

#include <climits>

namespace orvanel::os::win32 {

std::string FormatWindowsError(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate buffer, so it is freed with LocalFree
    // even when no text came back.
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'\0'))
        text.pop_back();
    auto message = WideToUtf8(text);
    // Example: 0xDEADBEEF has no system text and gives "Windows error 3735928559".
    if (message.empty()) return "Windows error " + std::to_string(code);
    return message;
}

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    // The second pass must fill exactly the measured length; any other count is treated as
    // failure.
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) !=
        length)
        return {};
    return wide;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int size = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    if (::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr) !=
        length)
        return {};
    return narrow;
}

}  // namespace orvanel::os::win32
