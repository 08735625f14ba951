// A Windows child for the backend's process tests. Its first argument names what it does:
//   report <file> [...]  reads all of its input, fills its output channels, then writes to
//                        <file> (UTF-8) its arguments as wmain got them and as
//                        GetUtf8Arguments gives them, its working directory, the size of its
//                        input and a checksum of it, one per line
//   exit                 ends at once without reading its input
//   hang                 never reads its input and never ends
//   group <file>         starts a copy of itself that hangs, writes the copy's id to <file>,
//                        reads its input and never ends
//   detach <file>        starts a detached copy of itself that hangs, leaving its job when it
//                        is in one, as the host starts its watchdog; writes whether it is in a
//                        job and the start's error code (0 when it started) to <file>
#include <windows.h>

#include <cstdint>
#include <string>

#include "host/os/process.h"
#include "host/os/win32/command_line.h"

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                             0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length,
                          nullptr, nullptr);
    return narrow;
}

std::string ReadAll() {
    std::string text;
    char chunk[65536];
    DWORD count = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof chunk, &count, nullptr) && count > 0)
        text.append(chunk, count);
    return text;
}

std::uint64_t Checksum(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    return hash;
}

bool WriteWhole(HANDLE file, const std::string& text) {
    DWORD written = 0;
    return ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

bool WriteFileText(const wchar_t* path, const std::string& text) {
    const HANDLE file =
        ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = WriteWhole(file, text);
    ::CloseHandle(file);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"exit") return 3;
    if (mode == L"hang") {
        ::Sleep(INFINITE);
        return 0;
    }
    if (argc < 3) return 2;
    if (mode == L"group") {
        std::wstring commandLine = L"\"" + std::wstring(argv[0]) + L"\" hang";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION information{};
        if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &startup, &information)) {
            return 4;
        }
        ::CloseHandle(information.hThread);
        ::CloseHandle(information.hProcess);
        if (!WriteFileText(argv[2], std::to_string(information.dwProcessId))) return 5;
        ReadAll();
        ::Sleep(INFINITE);
        return 0;
    }
    if (mode == L"detach") {
        bool inJob = false;
        if (!orvanel::os::CurrentProcessInJob(inJob).ok()) return 9;
        orvanel::os::DetachedLaunch launch;
        launch.executable = Utf8(argv[0]);
        launch.arguments = {"hang"};
        launch.breakAwayFromJob = inJob;
        std::unique_ptr<orvanel::os::DetachedProcess> detached;
        const auto status = orvanel::os::SpawnDetached(launch, detached);
        if (detached) detached->Terminate();
        const auto report =
            "inJob:" + std::to_string(inJob) + "\ncode:" + std::to_string(status.code()) + "\n";
        return WriteFileText(argv[2], report) ? 0 : 5;
    }
    if (mode != L"report") return 2;
    const auto input = ReadAll();
    // More than a pipe holds: this would stall if the output were not drained or discarded.
    const std::string filler(1 << 20, 'x');
    if (!WriteWhole(::GetStdHandle(STD_OUTPUT_HANDLE), filler) ||
        !WriteWhole(::GetStdHandle(STD_ERROR_HANDLE), filler))
        return 6;
    wchar_t directory[32768] = {};
    if (::GetCurrentDirectoryW(32768, directory) == 0) return 7;
    std::string report;
    for (int i = 0; i < argc; ++i) report += "arg:" + Utf8(argv[i]) + "\n";
    for (const auto& argument : orvanel::os::win32::GetUtf8Arguments()) report += "utf8:" + argument + "\n";
    report += "cwd:" + Utf8(directory) + "\n";
    report += "size:" + std::to_string(input.size()) + "\n";
    report += "sum:" + std::to_string(Checksum(input)) + "\n";
    return WriteFileText(argv[2], report) ? 0 : 8;
}
