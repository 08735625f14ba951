/*
 * Converts the process's UTF-16 command line into UTF-8 arguments, one argument at a time, through
 * a strict measure-then-fill conversion.
 */
#include "host/os/win32/command_line.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

namespace orvanel::os::win32 {

std::string ArgumentToUtf8(const wchar_t* argument) {
    if (argument == nullptr) return {};
    int length = 0;
    while (length < 32'767 && argument[length] != L'\0') ++length;
    if (length == 0) return {};
    // The first call only measures; the second must write exactly that many bytes, or the argument
    // counts as unconvertible.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, length, text.data(), size, nullptr,
                              nullptr) != size) {
        return {};
    }
    return text;
}

std::vector<std::string> GetUtf8Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (split == nullptr) return arguments;
    // Index 0 is the program name.
    for (int i = 1; i < count; ++i) arguments.push_back(ArgumentToUtf8(split[i]));
    ::LocalFree(split);
    return arguments;
}

}  // namespace orvanel::os::win32
