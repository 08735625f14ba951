// The process entry of Orvanel: the arguments as UTF-8, then the role they choose.
#include <string>
#include <vector>

#include "host/entry/run_role.h"

#ifdef _WIN32
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace {

// Strict: an argument that is not valid UTF-16 becomes empty text and matches no flag.
std::string ArgumentToUtf8(const wchar_t* argument) {
    if (argument == nullptr) return {};
    const int length = static_cast<int>(wcsnlen(argument, 32767));
    if (length == 0) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argument, length, text.data(), size, nullptr,
                            nullptr) != size)
        return {};
    return text;
}

std::vector<std::string> GetUtf8Arguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(ArgumentToUtf8(split[i]));
    LocalFree(split);
    return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    AttachConsole(ATTACH_PARENT_PROCESS);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const auto arguments = GetUtf8Arguments();
    const int exitCode = orvanel::host::RunRole(arguments);
    if (SUCCEEDED(com)) CoUninitialize();
    return exitCode;
}

#else

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return orvanel::host::RunRole(arguments);
}

#endif
