/*
 * Implements the portable service-control interface on the Win32 Service Control Manager.
 * OpenServiceManager opens the manager handle. Its Win32Manager opens or creates services as
 * Win32Service objects, each wrapping one SC_HANDLE in a ServiceHandleOwner that closes it on
 * destruction. Every failing call turns GetLastError into an OsStatus. To run as a service,
 * RunServiceDispatcher parks the service's main function in a process-wide slot and gives the
 * dispatcher a trampoline to it. Under the Win32 rules, that main function then calls
 * RegisterServiceControlHandler, whose Win32Reporter both receives control codes and reports the
 * service's state back.
 */
#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <mutex>

#include "host/os/service_manager.h"
#include "host/os/win32/text.h"

namespace orvanel::os {
namespace {

// Must run straight after the failing API call, before anything else can overwrite the thread's
// last-error value.
OsStatus LastError() {
    return OsStatus::FromCode(::GetLastError());
}

// Sole owner of one SC_HANDLE. Copying is deleted so that each handle is closed exactly once, and
// a null handle is never passed to CloseServiceHandle.
class ServiceHandleOwner {
public:
    explicit ServiceHandleOwner(SC_HANDLE handle) : _handle(handle) {}
    ~ServiceHandleOwner() {
        if (_handle != nullptr) ::CloseServiceHandle(_handle);
    }
    ServiceHandleOwner(const ServiceHandleOwner&) = delete;
    ServiceHandleOwner& operator=(const ServiceHandleOwner&) = delete;
    SC_HANDLE Get() const { return _handle; }

private:
    SC_HANDLE _handle;
};

class Win32Service final : public ServiceHandle {
public:
    explicit Win32Service(SC_HANDLE handle) : _handle(handle) {}

    OsStatus Start() override {
        return ::StartServiceW(_handle.Get(), 0, nullptr) ? OsStatus() : LastError();
    }

    // The buffer is exactly one SERVICE_STATUS_PROCESS, so the needed size reported back is not
    // used.
    OsStatus QueryStatus(ServiceStatusInfo& status) override {
        SERVICE_STATUS_PROCESS process{};
        DWORD needed = 0;
        if (!::QueryServiceStatusEx(_handle.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&process),
                                    sizeof process, &needed)) {
            return LastError();
        }
        // The ServiceState values are taken as the SCM's numeric states, here and in
        // Win32Reporter::Report, so the two enumerations must keep the same numbers.
        status.state = static_cast<ServiceState>(process.dwCurrentState);
        status.processId = process.dwProcessId;
        return {};
    }

    // ControlService also returns the service's status, but only success or failure matters here.
    OsStatus Stop() override {
        SERVICE_STATUS ignored{};
        return ::ControlService(_handle.Get(), SERVICE_CONTROL_STOP, &ignored) ? OsStatus() : LastError();
    }

    OsStatus ChangeBinaryPath(const std::string& binaryPath) override {
        const std::wstring path = win32::Utf8ToWide(binaryPath);
        // Besides the binary path, this sets the start type to demand start; the service type and
        // error control stay as they were. The null arguments leave group, dependencies, account,
        // password and display name unchanged.
        return ::ChangeServiceConfigW(_handle.Get(), SERVICE_NO_CHANGE, SERVICE_DEMAND_START,
                                      SERVICE_NO_CHANGE, path.c_str(), nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr)
                   ? OsStatus()
                   : LastError();
    }

    OsStatus Delete() override { return ::DeleteService(_handle.Get()) ? OsStatus() : LastError(); }

    // The SDDL text is parsed into a descriptor, but only its DACL is applied to the service; any
    // owner, group or SACL in the text is not used.
    OsStatus SetSecurity(const std::string& sddl) override {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const std::wstring text = win32::Utf8ToWide(sddl);
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                    &descriptor, nullptr)) {
            return LastError();
        }
        const BOOL set = ::SetServiceObjectSecurity(_handle.Get(), DACL_SECURITY_INFORMATION, descriptor);
        // The error is read before LocalFree, which may itself change the thread's last error.
        const DWORD error = ::GetLastError();
        ::LocalFree(descriptor);
        return set ? OsStatus() : OsStatus::FromCode(error);
    }

private:
    ServiceHandleOwner _handle;
};

class Win32Manager final : public ServiceManager {
public:
    explicit Win32Manager(SC_HANDLE handle) : _handle(handle) {}

    OsStatus OpenService(std::string_view name, ServiceAccess access,
                         std::unique_ptr<ServiceHandle>& service) override {
        // all maps to full access and queryStatus to query only; any other value opens the service
        // for starting plus querying.
        const DWORD rights = access == ServiceAccess::all           ? SERVICE_ALL_ACCESS
                             : access == ServiceAccess::queryStatus ? SERVICE_QUERY_STATUS
                                                                    : SERVICE_START | SERVICE_QUERY_STATUS;
        const std::wstring wide = win32::Utf8ToWide(std::string(name));
        SC_HANDLE handle = ::OpenServiceW(_handle.Get(), wide.c_str(), rights);
        if (handle == nullptr) return LastError();
        service = std::make_unique<Win32Service>(handle);
        return {};
    }

    OsStatus CreateService(std::string_view name, const ServiceConfig& config,
                           std::unique_ptr<ServiceHandle>& service) override {
        const std::wstring wideName = win32::Utf8ToWide(std::string(name));
        const std::wstring display = win32::Utf8ToWide(config.displayName);
        const std::wstring path = win32::Utf8ToWide(config.binaryPath);
        // The new service runs in its own process as LocalSystem. It starts on demand with normal
        // error control and has no load-order group, dependencies or password.
        SC_HANDLE handle =
            ::CreateServiceW(_handle.Get(), wideName.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                             path.c_str(), nullptr, nullptr, nullptr, L"LocalSystem", nullptr);
        if (handle == nullptr) return LastError();
        service = std::make_unique<Win32Service>(handle);
        return {};
    }

private:
    ServiceHandleOwner _handle;
};

// The dispatcher calls the service's main function through this one process-wide slot; a
// process runs at most one service.
std::function<void()>& DispatchedMain() {
    static std::function<void()> main;
    return main;
}

// Both arguments from the dispatcher are ignored. If no main function was stored, the service main
// returns at once.
void WINAPI ServiceMainTrampoline(DWORD, LPWSTR*) {
    if (DispatchedMain()) DispatchedMain()();
}

// Carries the caller's control handler and the status handle from registration. The SCM context
// pointer refers to this object, so it must outlive the registration.
class Win32Reporter final : public ServiceStatusReporter {
public:
    explicit Win32Reporter(std::function<void(std::uint32_t)> handler) : handler(std::move(handler)) {}

    // The mutex keeps reports from the service thread and from the control handler from
    // interleaving. Stop and shutdown are accepted only while running, so in pending states the
    // SCM sends no stop request. Exit codes, checkpoint and wait hint are all left at zero.
    void Report(ServiceState state) override {
        std::lock_guard lock(_mutex);
        SERVICE_STATUS status{};
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = static_cast<DWORD>(state);
        status.dwControlsAccepted =
            state == ServiceState::running ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
        ::SetServiceStatus(statusHandle, &status);
    }

    std::function<void(std::uint32_t)> handler;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;

private:
    std::mutex _mutex;
};

// Every control code, including ones the handler does not act on, goes straight to the handler and
// is answered with NO_ERROR.
DWORD WINAPI ControlTrampoline(DWORD control, DWORD, LPVOID, LPVOID context) {
    static_cast<Win32Reporter*>(context)->handler(control);
    return NO_ERROR;
}

}  // namespace

// The handle is opened on the local machine's active database. allAccess is needed for
// CreateService; otherwise the handle only connects, which is enough for OpenService.
OsStatus OpenServiceManager(bool allAccess, std::unique_ptr<ServiceManager>& manager) {
    SC_HANDLE handle =
        ::OpenSCManagerW(nullptr, nullptr, allAccess ? SC_MANAGER_ALL_ACCESS : SC_MANAGER_CONNECT);
    if (handle == nullptr) return LastError();
    manager = std::make_unique<Win32Manager>(handle);
    return {};
}

// Meaningful for the status returned by a failed OpenService.
bool IsServiceMissing(const OsStatus& status) {
    return status.code() == ERROR_SERVICE_DOES_NOT_EXIST;
}
// Meaningful for the status returned by a failed Start, where it means the service was already
// running.
bool IsServiceAlreadyRunning(const OsStatus& status) {
    return status.code() == ERROR_SERVICE_ALREADY_RUNNING;
}

// The main function must be in the slot before the dispatcher runs, since the dispatcher may call
// the trampoline at any time. StartServiceCtrlDispatcherW blocks until the service stops, which
// keeps `wide` alive for the table that points into it. The table ends with the null entry the
// dispatcher requires.
OsStatus RunServiceDispatcher(std::string_view name, std::function<void()> serviceMain) {
    DispatchedMain() = std::move(serviceMain);
    std::wstring wide = win32::Utf8ToWide(std::string(name));
    SERVICE_TABLE_ENTRYW table[] = {{wide.data(), ServiceMainTrampoline}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherW(table) ? OsStatus() : LastError();
}

// The reporter's own address is registered as the context, so ControlTrampoline reaches the
// handler without globals. On failure `reporter` is left untouched and the new object is freed.
OsStatus RegisterServiceControlHandler(std::string_view name, std::function<void(std::uint32_t)> handler,
                                       std::unique_ptr<ServiceStatusReporter>& reporter) {
    auto registered = std::make_unique<Win32Reporter>(std::move(handler));
    const std::wstring wide = win32::Utf8ToWide(std::string(name));
    registered->statusHandle =
        ::RegisterServiceCtrlHandlerExW(wide.c_str(), ControlTrampoline, registered.get());
    if (registered->statusHandle == nullptr) return LastError();
    reporter = std::move(registered);
    return {};
}

}  // namespace orvanel::os
