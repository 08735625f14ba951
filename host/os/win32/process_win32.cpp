#include <windows.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "host/os/process.h"
#include "host/os/win32/handle.h"
#include "host/os/win32/text.h"

namespace orvanel::os {
namespace {

using std::chrono::milliseconds;
using win32::UniqueHandle;

DWORD WaitMilliseconds(milliseconds limit) {
    if (limit.count() <= 0) return 0;
    if (limit.count() >= static_cast<long long>(INFINITE)) return INFINITE - 1;
    return static_cast<DWORD>(limit.count());
}

[[noreturn]] void FailStart(const std::string& what, DWORD code,
                            ProcessStartStage stage = ProcessStartStage::start) {
    auto status = OsStatus::FromCode(code);
    const auto text = what + ": " + status.text();
    throw ProcessStartError(stage, std::move(status), text);
}

class Win32ProcessWait final : public ProcessWaitHandle {
public:
    explicit Win32ProcessWait(UniqueHandle handle) : _handle(std::move(handle)) {}
    bool HasExited() override { return WaitForExit(milliseconds(0)); }
    bool WaitForExit(milliseconds limit) override {
        return ::WaitForSingleObject(_handle.Get(), WaitMilliseconds(limit)) == WAIT_OBJECT_0;
    }
    std::unique_ptr<ProcessWaitHandle> Duplicate() const override;
    std::intptr_t NativeHandle() const override { return reinterpret_cast<std::intptr_t>(_handle.Get()); }

private:
    UniqueHandle _handle;
};

// A second handle to the process `handle` names, for waiting only and not inherited.
std::unique_ptr<ProcessWaitHandle> DuplicateForWait(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE,
                           0))
        return nullptr;
    return std::make_unique<Win32ProcessWait>(UniqueHandle(copy));
}

std::unique_ptr<ProcessWaitHandle> Win32ProcessWait::Duplicate() const {
    return DuplicateForWait(_handle.Get());
}

// The command line is built from UTF-8; the system takes it as a writable UTF-16 buffer.
std::wstring WideOrFail(const std::string& text, const std::string& what) {
    auto wide = win32::Utf8ToWide(text);
    if (wide.empty() && !text.empty()) FailStart(what, ERROR_NO_UNICODE_TRANSLATION);
    return wide;
}

class Win32ContainedProcess final : public ContainedProcess {
public:
    Win32ContainedProcess(UniqueHandle process, UniqueHandle job, DWORD id)
        : _process(std::move(process)), _job(std::move(job)), _id(id) {}

    // Closing the last handle to the job would end it too (kill-on-close); terminating it
    // first makes the end immediate and independent of other handles.
    ~Win32ContainedProcess() override { Kill(); }

    long Id() const override { return static_cast<long>(_id); }

    bool HasExited() override { return ::WaitForSingleObject(_process.Get(), 0) == WAIT_OBJECT_0; }

    void Kill() override { ::TerminateJobObject(_job.Get(), 0); }

    bool WaitForExit(milliseconds limit) override {
        return ::WaitForSingleObject(_process.Get(), WaitMilliseconds(limit)) == WAIT_OBJECT_0;
    }

    std::unique_ptr<ProcessWaitHandle> WaitHandle() const override {
        return DuplicateForWait(_process.Get());
    }

private:
    UniqueHandle _process;
    UniqueHandle _job;
    DWORD _id;
};

// Ends the job once the limit passes, unless Disarm came first: a child that stops reading
// then ends, and the blocked write to its pipe fails.
class InputDeadline {
public:
    InputDeadline(HANDLE job, milliseconds limit)
        : _thread([this, job, limit] {
              std::unique_lock lock(_mutex);
              if (!_done.wait_for(lock, limit, [this] { return _disarmed; })) {
                  _expired = true;
                  ::TerminateJobObject(job, 1);
              }
          }) {}
    ~InputDeadline() { Disarm(); }
    InputDeadline(const InputDeadline&) = delete;
    InputDeadline& operator=(const InputDeadline&) = delete;

    // True when the deadline had passed.
    bool Disarm() {
        if (_thread.joinable()) {
            {
                std::lock_guard lock(_mutex);
                _disarmed = true;
            }
            _done.notify_one();
            _thread.join();
        }
        return _expired;
    }

private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _disarmed = false;
    bool _expired = false;
    std::thread _thread;
};

class Win32DetachedProcess final : public DetachedProcess {
public:
    Win32DetachedProcess(UniqueHandle process, DWORD id) : _process(std::move(process)), _id(id) {}

    long Id() const override { return static_cast<long>(_id); }
    bool IsRunning() override { return ::WaitForSingleObject(_process.Get(), 0) == WAIT_TIMEOUT; }
    void Terminate() override { ::TerminateProcess(_process.Get(), 0); }
    bool WaitForExit(milliseconds limit) override {
        return ::WaitForSingleObject(_process.Get(), WaitMilliseconds(limit)) == WAIT_OBJECT_0;
    }

private:
    UniqueHandle _process;
    DWORD _id;
};

}  // namespace

std::unique_ptr<ContainedProcess> SpawnContained(const ProcessLaunch& launch) {
    if (launch.input.size() > kMaxProcessInput)
        throw ProcessStartError(ProcessStartStage::input, OsStatus(),
                                "the process input is larger than 4 MiB");
    if (launch.executable.empty()) FailStart("no executable was given", ERROR_INVALID_PARAMETER);
    const auto what = "cannot start " + launch.executable;
    const auto application = WideOrFail(launch.executable, what);
    auto commandLine = WideOrFail(WindowsCommandLine(launch.executable, launch.arguments), what);
    std::wstring directory;
    if (launch.workingDirectory) directory = WideOrFail(*launch.workingDirectory, what);

    // Standard input: a pipe whose read end the child inherits and whose write end stays ours.
    // Made inheritable only after creation, and only the read end: a process started by
    // another thread meanwhile can never hold the write end, which would keep our child from
    // ever seeing the end of its input.
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0))
        FailStart(what, ::GetLastError(), ProcessStartStage::pipe);
    UniqueHandle inputRead(readEnd);
    UniqueHandle inputWrite(writeEnd);
    if (!::SetHandleInformation(inputRead.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        FailStart(what, ::GetLastError(), ProcessStartStage::pipe);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Its output and error go nowhere, so that it can never stall on a full pipe.
    UniqueHandle nullDevice(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!nullDevice) FailStart(what, ::GetLastError());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead.Get();
    startup.hStdOutput = nullDevice.Get();
    startup.hStdError = nullDevice.Get();
    PROCESS_INFORMATION information{};
    // Suspended until it sits in its job, so that nothing it starts escapes.
    const BOOL created = ::CreateProcessW(
        application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
        nullptr, directory.empty() ? nullptr : directory.c_str(), &startup, &information);
    const DWORD createError = ::GetLastError();
    inputRead.Reset();
    nullDevice.Reset();
    if (!created) FailStart(what, createError);
    UniqueHandle process(information.hProcess);
    UniqueHandle thread(information.hThread);

    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    DWORD jobError = job ? ERROR_SUCCESS : ::GetLastError();
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits) ||
            !::AssignProcessToJobObject(job.Get(), process.Get())) {
            jobError = ::GetLastError();
        }
    }
    if (jobError != ERROR_SUCCESS) {
        ::TerminateProcess(process.Get(), 1);
        FailStart(what, jobError, ProcessStartStage::job);
    }
    const HANDLE jobHandle = job.Get();
    auto contained =
        std::make_unique<Win32ContainedProcess>(std::move(process), std::move(job), information.dwProcessId);
    // From here the job owns it: a failure below ends it with the object.
    ::ResumeThread(thread.Get());
    thread.Reset();

    // The whole input in one write; the child's end of input comes when our end closes.
    if (!launch.input.empty()) {
        const auto size = static_cast<DWORD>(launch.input.size());
        DWORD written = 0;
        BOOL wrote = FALSE;
        DWORD writeError = ERROR_SUCCESS;
        bool expired = false;
        {
            InputDeadline deadline(jobHandle, launch.inputTimeout);
            wrote = ::WriteFile(inputWrite.Get(), launch.input.data(), size, &written, nullptr);
            writeError = wrote ? ERROR_SUCCESS : ::GetLastError();
            expired = deadline.Disarm();
        }
        if (expired)
            throw ProcessStartError(ProcessStartStage::input, OsStatus(),
                                    "the process did not take its input in time");
        if (!wrote) {
            auto status = OsStatus::FromCode(writeError);
            const auto text = "cannot write the process's input: " + status.text();
            throw ProcessStartError(ProcessStartStage::input, std::move(status), text);
        }
        if (written != size)
            throw ProcessStartError(ProcessStartStage::input, OsStatus(),
                                    "the process did not take all of its input");
    }
    return contained;
}

OsStatus SpawnDetached(const DetachedLaunch& launch, std::unique_ptr<DetachedProcess>& process) {
    process.reset();
    const auto application = win32::Utf8ToWide(launch.executable);
    auto commandLine = win32::Utf8ToWide(WindowsCommandLine(launch.executable, launch.arguments));
    std::wstring directory;
    if (launch.workingDirectory) directory = win32::Utf8ToWide(*launch.workingDirectory);
    if (application.empty() || commandLine.empty() || (launch.workingDirectory && directory.empty()))
        return OsStatus::FromCode(ERROR_NO_UNICODE_TRANSLATION);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    // No console and no window; outside the starter's job when it is in one, so that closing
    // that job does not end it.
    DWORD flags = DETACHED_PROCESS | CREATE_NO_WINDOW;
    if (launch.breakAwayFromJob) flags |= CREATE_BREAKAWAY_FROM_JOB;
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                          directory.empty() ? nullptr : directory.c_str(), &startup, &information)) {
        return OsStatus::FromCode(::GetLastError());
    }
    ::CloseHandle(information.hThread);
    process =
        std::make_unique<Win32DetachedProcess>(UniqueHandle(information.hProcess), information.dwProcessId);
    return {};
}

OsStatus CurrentProcessInJob(bool& inJob) {
    inJob = false;
    BOOL result = FALSE;
    if (!::IsProcessInJob(::GetCurrentProcess(), nullptr, &result))
        return OsStatus::FromCode(::GetLastError());
    inJob = result != FALSE;
    return {};
}

std::unique_ptr<ProcessWaitHandle> OpenProcessForWait(std::uint32_t pid) {
    UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (!process) return nullptr;
    return std::make_unique<Win32ProcessWait>(std::move(process));
}

void WaitForProcessExit(std::uint32_t id) {
    UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
    if (!process) return;
    ::WaitForSingleObject(process.Get(), INFINITE);
}

std::uint32_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

}  // namespace orvanel::os
