/*
 * Windows versions of the host's operating-system calls for the tunnel service: listing network
 * adapters, reading a process's image path, waiting on process handles, reading and checking
 * account SIDs, starting an elevated process and finding the Program Files folder. The functions
 * are independent and share no state. Text crosses between UTF-8 and UTF-16 through the win32 text
 * helpers, and process and token handles are held in UniqueHandle. Failures come back as an
 * OsStatus carrying the system code, or as an empty string or false where the function returns a
 * value.
 */
#include <windows.h>
#include <winsock2.h>
// After windows.h.
#include <iphlpapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <vector>

#include "host/os/machine_paths.h"
#include "host/os/tun_service_os.h"
#include "host/os/win32/handle.h"
#include "host/os/win32/text.h"

namespace orvanel::os {
namespace {

using win32::UniqueHandle;

// Holds the process handle that ShellExecuteExW returned, so the caller can wait for the elevated
// process and read its exit code.
class Win32Elevated final : public ElevatedProcess {
public:
    explicit Win32Elevated(HANDLE handle) : _handle(handle) {}
    bool WaitForExit(std::chrono::milliseconds limit) override {
        // True only if the process ended within the limit; a timeout or a failed wait gives false.
        return ::WaitForSingleObject(_handle.Get(), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }
    std::optional<std::uint32_t> ExitCode() override {
        DWORD code = 0;
        // A running process reports STILL_ACTIVE as its code, so that case gives nothing, as a
        // failed query does, rather than a number.
        if (!::GetExitCodeProcess(_handle.Get(), &code) || code == STILL_ACTIVE) return std::nullopt;
        return code;
    }

private:
    UniqueHandle _handle;
};

}  // namespace

// Clears the list first, so on any error the caller gets an empty list along with the status;
// AF_UNSPEC takes adapters with IPv4 or IPv6 addresses.
OsStatus ListNetworkAdapters(std::vector<AdapterInfo>& adapters) {
    adapters.clear();
    // A first guess of 16 KiB. When it is too small, the call reports ERROR_BUFFER_OVERFLOW and
    // writes the needed size into size, and one retry uses that size. If the adapters change
    // between the two calls, the retry can fail and its code is returned.
    std::vector<unsigned char> buffer(16'384);
    ULONG size = static_cast<ULONG>(buffer.size());
    const ULONG flags = GAA_FLAG_INCLUDE_PREFIX;
    ULONG result = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                          reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
    if (result == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        result = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                        reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
    }
    if (result != ERROR_SUCCESS) return OsStatus::FromCode(result);
    // The records form a linked list inside the buffer, so the buffer must outlive the loop.
    for (auto* adapter = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        AdapterInfo info;
        // A missing name or description becomes an empty string.
        info.friendlyName = adapter->FriendlyName ? win32::WideToUtf8(adapter->FriendlyName) : std::string();
        info.description = adapter->Description ? win32::WideToUtf8(adapter->Description) : std::string();
        info.up = adapter->OperStatus == IfOperStatusUp;
        // Only whether a unicast address exists is kept, not the addresses themselves.
        info.hasUnicastAddress = adapter->FirstUnicastAddress != nullptr;
        adapters.push_back(std::move(info));
    }
    return {};
}

// Returns an empty string when the process cannot be opened (ended, or access denied) or its path
// cannot be read; limited query access is enough for the image name.
std::string GetProcessImagePath(std::uint32_t pid) {
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    std::vector<wchar_t> buffer(32'768);
    DWORD size = static_cast<DWORD>(buffer.size());
    // On success size holds the character count without the terminating null, so the wstring takes
    // exactly the path.
    if (!::QueryFullProcessImageNameW(process.Get(), 0, buffer.data(), &size)) return {};
    return win32::WideToUtf8(std::wstring(buffer.data(), size));
}

// Blocks with no timeout until either process ends or cancel is signalled; which of the three woke
// it is not returned.
void WaitForEitherProcess(ProcessWaitHandle& first, ProcessWaitHandle& second, const StopEvent& cancel) {
    HANDLE waits[3] = {reinterpret_cast<HANDLE>(first.NativeHandle()),
                       reinterpret_cast<HANDLE>(second.NativeHandle()),
                       reinterpret_cast<HANDLE>(cancel.NativeHandle())};
    ::WaitForMultipleObjects(3, waits, FALSE, INFINITE);
}

std::string GetCurrentUserSid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    UniqueHandle token(raw);
    // The first call passes no buffer only to learn the size; it fails by design, so only size is
    // checked afterwards.
    DWORD size = 0;
    ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
    LPWSTR text = nullptr;
    // The system allocates the string form, and it is freed with LocalFree after conversion.
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    std::string sid = win32::WideToUtf8(text);
    ::LocalFree(text);
    return sid;
}

// True only for a well-formed SID that resolves on this machine to an account of type user; an
// empty or unparsable string, a failed lookup, or a group or alias SID gives false.
bool IsUserAccountSid(const std::string& sid) {
    PSID binary = nullptr;
    const std::wstring wide = win32::Utf8ToWide(sid);
    if (sid.empty() || !::ConvertStringSidToSidW(wide.c_str(), &binary)) return false;
    bool user = false;
    if (::IsValidSid(binary)) {
        wchar_t name[256];
        wchar_t domain[256];
        // Sizes are in characters; a name or domain that does not fit makes the lookup fail, which
        // counts as not a user.
        DWORD nameSize = 256;
        DWORD domainSize = 256;
        SID_NAME_USE use{};
        user = ::LookupAccountSidW(nullptr, binary, name, &nameSize, domain, &domainSize, &use) &&
               use == SidTypeUser;
    }
    ::LocalFree(binary);
    return user;
}

// Starts the executable through the shell's runas verb, which asks for elevation; a declined
// prompt makes ShellExecuteExW fail, and its error code is returned. On success, process owns the
// new process handle.
OsStatus RunElevated(const std::string& executable, const std::vector<std::string>& arguments,
                     std::unique_ptr<ElevatedProcess>& process) {
    std::string parameters;
    // Arguments are joined with single spaces exactly as given, e.g. {"--mode", "x"} becomes
    // "--mode x".
    for (const auto& argument : arguments) parameters += (parameters.empty() ? "" : " ") + argument;
    const std::wstring file = win32::Utf8ToWide(executable);
    const std::wstring wideParameters = win32::Utf8ToWide(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Without this flag the shell does not fill in hProcess.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = wideParameters.c_str();
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&info)) return OsStatus::FromCode(::GetLastError());
    // The shell can succeed without starting a new process, which leaves no handle to wait on.
    if (info.hProcess == nullptr) return OsStatus::FromCode(ERROR_INVALID_HANDLE);
    process = std::make_unique<Win32Elevated>(info.hProcess);
    return {};
}

OsStatus ProgramFilesDirectory(std::string& directory) {
    PWSTR path = nullptr;
    // The shell allocates the path, and it must be freed with CoTaskMemFree whether the call
    // succeeds or fails.
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path);
    if (FAILED(result)) {
        ::CoTaskMemFree(path);
        return OsStatus::FromCode(static_cast<std::uint32_t>(result));
    }
    directory = win32::WideToUtf8(path);
    ::CoTaskMemFree(path);
    return {};
}

std::string TunRunDirectory() {
    return {};
}

}  // namespace orvanel::os
