#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QObject;
class QSocketNotifier;
class QTimer;

namespace orvanel::host {

inline constexpr char kSingletonName[] = "Orvanel.Client.Singleton";
inline constexpr char kActivateMessage[] = "activate";
// Connections to the guard's server held open at once; more are closed as they arrive, so
// that a flood of silent clients cannot take the process's descriptors.
inline constexpr std::size_t kMaxGuardConnections = 16;

struct SingleInstanceTimings {
    // A connection that has not said "activate" within this time is dropped.
    std::chrono::milliseconds silentPeer{1000};
    // After the server failed (or could not listen), it listens again this much later.
    std::chrono::milliseconds relistenPause{1000};
    // How long a later start tries to hand its activation to the process holding the lock,
    // which may still be starting (not listening yet) or may hang, before it gives up.
    std::chrono::milliseconds forwardDeadline{5000};
    // Between two tries within that time.
    std::chrono::milliseconds forwardRetryPause{50};
};

// One user-interface process per user: an exclusive flock on "<name>.lock" in the per-user
// runtime directory, held for the object's life, and a local server at the full path
// "<runtime directory>/<name>" that a later start asks to activate the window. A bare
// server name would land in the temporary directory all users share.
class SingleInstance {
public:
    enum class Outcome {
        // This process holds the lock.
        first,
        // Another process of this account holds it and has taken the request to activate its
        // window.
        forwarded,
        // The lock could not be taken, or its holder did not take the request in time;
        // `problem` says why.
        failed,
    };

    // The per-user runtime directory: $XDG_RUNTIME_DIR when it is this user's own private
    // directory, else "<local application data>/Orvanel/Runtime", made with mode 0700 (a
    // folder in the shared temporary directory could be made first by another account).
    // Empty, with the reason in `problem`, when there is none this user alone controls.
    // Needs no QCoreApplication.
    static std::string RuntimeDirectory(std::string& problem);

    // Needs no QCoreApplication, so that a second start never touches the display. The lock
    // file must be a regular file of this account with one name and no access for others;
    // anything else at its path (left while the folder was open to other accounts) is removed
    // and made anew, since whoever holds that file would otherwise hold this account's guard.
    // When the lock is held, "forwarded" only once the holder's server read the whole request:
    // a listener of this account that closed the connection after reading it. Until
    // `forwardDeadline` it tries again; then "failed".
    static Outcome Acquire(const std::string& runtimeDirectory, std::unique_ptr<SingleInstance>& instance,
                           std::string& problem, SingleInstanceTimings timings = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Once the application object exists: removes whatever is at the socket path (left by a
    // process that is gone, or by another account while the folder was open) and listens;
    // every "activate" that arrives closes its connection, which is the sender's receipt, and
    // calls `onActivate` on the UI thread. False
    // when the server cannot listen now; it tries again after the timings' pause, and again
    // whenever it fails later.
    bool Listen(std::function<void()> onActivate, SingleInstanceTimings timings = {});

    bool IsListening() const { return _listener >= 0; }
    std::size_t OpenConnections() const { return _openConnections; }

private:
    SingleInstance(int lockDescriptor, std::string serverPath)
        : _lockDescriptor(lockDescriptor), _serverPath(std::move(serverPath)) {}

    bool _listen();
    void _closeListener();
    void _acceptPending();
    void _serve(int descriptor);

    int _lockDescriptor;
    std::string _serverPath;
    SingleInstanceTimings _timings;
    std::function<void()> _onActivate;
    int _listener = -1;
    std::size_t _openConnections = 0;
    // Parent of the listener's notifier, the relisten timer and every open connection.
    std::unique_ptr<QObject> _owner;
    QSocketNotifier* _notifier = nullptr;
    QTimer* _relisten = nullptr;
};

}  // namespace orvanel::host
