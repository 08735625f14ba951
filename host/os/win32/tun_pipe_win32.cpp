/*
 * Serves and opens the named pipe for TUN traffic. The server keeps one listening instance. The
 * first one is created with FILE_FLAG_FIRST_PIPE_INSTANCE and a DACL that admits SYSTEM,
 * administrators and one allowed SID. Each Accept waits for a client on it, creates the next
 * instance, then hands out the connected one as a PipeEnd. A PipeEnd runs every read and write as
 * an overlapped transfer. Each transfer is bounded by a deadline that all its calls share until
 * RenewDeadline, and on the server side also by the StopEvent that Accept received.
 */
#include <windows.h>
// After windows.h.
#include <sddl.h>

#include <algorithm>
#include <utility>

#include "host/os/tun_pipe.h"
#include "host/os/win32/handle.h"
#include "host/os/win32/text.h"

namespace orvanel::os {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using win32::UniqueHandle;

constexpr wchar_t kPipePath[] = L"\\\\.\\pipe\\Orvanel.Tun.v2";
constexpr DWORD kInBuffer = 4'194'368;  // 4 MiB and a header's room
constexpr DWORD kOutBuffer = 4'096;
constexpr DWORD kDefaultWait = 1'000;

// Milliseconds left until the deadline, capped at 0x7FFFFFFF so the result can never equal
// INFINITE. A deadline 1,500 ms ahead gives 1500; a past one gives 0, which makes the wait a
// single poll.
DWORD MilliUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
}

// One overlapped transfer, waited for together with the stop event until the deadline; a
// transfer that does not finish in time is cancelled and counts as failed.
std::size_t Transfer(HANDLE pipe, HANDLE stop, Clock::time_point deadline, bool read, void* buffer,
                     std::size_t count) {
    UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    // A count above 0x7FFFFFFF is cut to that size, and the caller sees only that many bytes
    // moved.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(count, 0x7FFFFFFF));
    DWORD transferred = 0;
    const BOOL started = read ? ::ReadFile(pipe, buffer, size, nullptr, &overlapped)
                              : ::WriteFile(pipe, buffer, size, nullptr, &overlapped);
    // A transfer that completes at once still signals done, so it follows the same path as a
    // pending one.
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return 0;
    HANDLE waits[2] = {done.Get(), stop};
    // A null stop, as on the client end, leaves only the completion event to wait for.
    const DWORD waited =
        ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, MilliUntil(deadline));
    // A stop, a timeout and a failed wait all land here. The cancel and the blocking result call
    // are needed because overlapped and the event belong to this frame; the system would otherwise
    // still write to them after return.
    if (waited != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, &overlapped);
        ::GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
        return 0;
    }
    if (!::GetOverlappedResult(pipe, &overlapped, &transferred, FALSE)) return 0;
    return transferred;
}

class PipeEnd final : public PipeConnection {
public:
    // The deadline starts at construction. With a 5,000 ms limit and three seconds already spent,
    // two seconds remain for every further call until RenewDeadline.
    PipeEnd(UniqueHandle pipe, HANDLE stop, milliseconds limit, bool server)
        : _pipe(std::move(pipe)),
          _stop(stop),
          _limit(limit),
          _deadline(Clock::now() + limit),
          _server(server) {}
    ~PipeEnd() override {
        // Only the server end flushes, which waits until the client has read what was written, and
        // then disconnects.
        if (_server) {
            ::FlushFileBuffers(_pipe.Get());
            ::DisconnectNamedPipe(_pipe.Get());
        }
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        return Transfer(_pipe.Get(), _stop, _deadline, true, buffer, count);
    }
    std::size_t Write(const std::uint8_t* data, std::size_t count) override {
        return Transfer(_pipe.Get(), _stop, _deadline, false, const_cast<std::uint8_t*>(data), count);
    }
    std::optional<std::uint32_t> PeerProcessId() override {
        ULONG pid = 0;
        const BOOL ok = _server ? ::GetNamedPipeClientProcessId(_pipe.Get(), &pid)
                                : ::GetNamedPipeServerProcessId(_pipe.Get(), &pid);
        if (!ok || pid == 0) return std::nullopt;
        return static_cast<std::uint32_t>(pid);
    }
    void RenewDeadline() override { _deadline = Clock::now() + _limit; }

private:
    UniqueHandle _pipe;
    HANDLE _stop;
    milliseconds _limit;
    Clock::time_point _deadline;
    bool _server;
};

// One listening instance. The allowed user may read and write, never create instances
// (0x12019b: FILE_GENERIC_READ | FILE_GENERIC_WRITE without FILE_CREATE_PIPE_INSTANCE).
OsStatus CreateInstance(const std::string& sid, bool first, UniqueHandle& instance) {
    const std::wstring wideSid = win32::Utf8ToWide(sid);
    PSID binary = nullptr;
    // The SID is parsed and validated on its own; only its text form goes into the SDDL, so the
    // binary copy is freed at once.
    if (sid.empty() || !::ConvertStringSidToSidW(wideSid.c_str(), &binary))
        return OsStatus::FromCode(ERROR_INVALID_SID);
    const bool valid = ::IsValidSid(binary) != FALSE;
    ::LocalFree(binary);
    if (!valid) return OsStatus::FromCode(ERROR_INVALID_SID);
    // A protected DACL: SYSTEM and built-in administrators get full access, and the allowed SID
    // gets the rights named above.
    const std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019b;;;" + wideSid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return OsStatus::FromCode(::GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // At most 4 instances are allowed and remote clients are refused. With first set, creation
    // fails if the name already exists, so the server never joins a pipe that another process
    // created.
    HANDLE pipe = ::CreateNamedPipeW(
        kPipePath, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 4, kOutBuffer,
        kInBuffer, kDefaultWait, &attributes);
    // The error is read before LocalFree, which may overwrite it.
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    if (pipe == INVALID_HANDLE_VALUE) return OsStatus::FromCode(error);
    instance.Reset(pipe);
    return {};
}

class Win32TunPipeServer final : public TunPipeServer {
public:
    Win32TunPipeServer(std::function<std::string()> allowedSid, UniqueHandle first)
        : _allowedSid(std::move(allowedSid)), _listening(std::move(first)) {}

    // Returns null after a stop, when a client left before being served, or once a successor could
    // not be created. In the first two cases the same instance listens again on the next call.
    std::unique_ptr<PipeConnection> Accept(const StopEvent& stop, milliseconds requestDeadline) override {
        if (_failed || !_listening) return nullptr;
        const HANDLE stopHandle = reinterpret_cast<HANDLE>(stop.NativeHandle());
        UniqueHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED overlapped{};
        overlapped.hEvent = connected.Get();
        bool ready = ::ConnectNamedPipe(_listening.Get(), &overlapped) != FALSE;
        const DWORD error = ready ? ERROR_SUCCESS : ::GetLastError();
        if (error == ERROR_PIPE_CONNECTED) {
            ready = true;
        } else if (error == ERROR_IO_PENDING) {
            HANDLE waits[2] = {connected.Get(), stopHandle};
            // Unlike Transfer, no deadline applies here; only a connecting client or the stop
            // event ends this wait.
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                ::CancelIoEx(_listening.Get(), &overlapped);
                DWORD ignored = 0;
                ::GetOverlappedResult(_listening.Get(), &overlapped, &ignored, TRUE);
                return nullptr;
            }
            DWORD ignored = 0;
            ready = ::GetOverlappedResult(_listening.Get(), &overlapped, &ignored, FALSE) != FALSE;
        }
        if (!ready) {
            // A client that went away before being served: the instance is reused.
            ::DisconnectNamedPipe(_listening.Get());
            return nullptr;
        }
        // The next instance exists before this one is handed out and later closed, so the
        // name is never free for another process to take.
        UniqueHandle next;
        // If the successor cannot be created, the connected instance is still handed out, but
        // _listening is left empty and every later Accept returns null.
        if (!CreateInstance(_allowedSid(), false, next).ok()) _failed = true;
        UniqueHandle current = std::exchange(_listening, std::move(next));
        return std::make_unique<PipeEnd>(std::move(current), stopHandle, requestDeadline, true);
    }

    bool Failed() const override { return _failed; }

private:
    std::function<std::string()> _allowedSid;
    UniqueHandle _listening;
    bool _failed = false;
};

}  // namespace

// Manual-reset and initially unset: once Set, it stays set, so every wait on it sees the stop,
// both in Accept and in each server PipeEnd.
StopEvent::StopEvent()
    : _handle(reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

StopEvent::~StopEvent() {
    if (_handle != 0) ::CloseHandle(reinterpret_cast<HANDLE>(_handle));
}

void StopEvent::Set() {
    ::SetEvent(reinterpret_cast<HANDLE>(_handle));
}

bool StopEvent::IsSet() const {
    return ::WaitForSingleObject(reinterpret_cast<HANDLE>(_handle), 0) == WAIT_OBJECT_0;
}

OsStatus CreateTunPipeServer(const TunPipeServerOptions& options, std::unique_ptr<TunPipeServer>& server) {
    if (!options.allowedSid) return OsStatus::FromCode(ERROR_INVALID_SID);
    UniqueHandle first;
    // The first instance is created here, so a name already held by another process is reported
    // now rather than at the first Accept. The SID callback is asked again for each later
    // instance.
    if (auto status = CreateInstance(options.allowedSid(), true, first); !status.ok()) return status;
    server = std::make_unique<Win32TunPipeServer>(options.allowedSid, std::move(first));
    return {};
}

PipeOpenOutcome OpenTunPipe(const std::string&, milliseconds instanceWait, milliseconds exchangeLimit,
                            std::unique_ptr<PipeConnection>& connection) {
    // At least 1 ms, because a wait of 0 would make WaitNamedPipeW use the instance's default
    // wait, kDefaultWait.
    const DWORD wait = static_cast<DWORD>(std::max<long long>(instanceWait.count(), 1));
    // A missing pipe name means no server is listening; any other failure, such as a timeout while
    // every instance is busy, counts as unavailable.
    if (!::WaitNamedPipeW(kPipePath, wait)) {
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? PipeOpenOutcome::noInstance
                                                        : PipeOpenOutcome::unavailable;
    }
    // FILE_WRITE_DATA, not GENERIC_WRITE: the latter includes FILE_APPEND_DATA, which on a pipe
    // is the right to create instances that the allowed user does not hold. Identification
    // level keeps the server from acting as this user.
    HANDLE pipe =
        ::CreateFileW(kPipePath, GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Another client can take the instance between the wait and the open; that shows up as
        // busy and counts as no instance.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PIPE_BUSY) return PipeOpenOutcome::noInstance;
        return PipeOpenOutcome::failed;
    }
    // The client end has no stop event, so only the exchange limit bounds its transfers, and its
    // destructor neither flushes nor disconnects.
    connection = std::make_unique<PipeEnd>(UniqueHandle(pipe), nullptr, exchangeLimit, false);
    return PipeOpenOutcome::opened;
}

}  // namespace orvanel::os
