#pragma once

#include <QLocalServer>
#include <functional>
#include <memory>
#include <string>

namespace orvanel::host {

inline constexpr char kSingletonName[] = "Orvanel.Client.Singleton";
inline constexpr char kActivateMessage[] = "activate";

// One user-interface process per user: an exclusive flock on "<name>.lock" in the per-user
// runtime directory, held for the object's life, and a local server at the full path
// "<runtime directory>/<name>" that a later start asks to activate the window. A bare
// server name would land in the temporary directory all users share.
class SingleInstance {
public:
    enum class Outcome {
        // This process holds the lock.
        first,
        // Another process holds it; it has been asked to activate its window.
        forwarded,
        // The lock could not be taken.
        failed,
    };

    // The per-user runtime directory ($XDG_RUNTIME_DIR, else Qt's private fallback); empty
    // when there is none. Needs no QCoreApplication.
    static std::string RuntimeDirectory();

    // Needs no QCoreApplication, so that a second start never touches the display.
    static Outcome Acquire(const std::string& runtimeDirectory, std::unique_ptr<SingleInstance>& instance);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Once the application object exists: removes a socket left by a process that is gone
    // and listens; every "activate" that arrives calls `onActivate` on the UI thread. False
    // when the server cannot listen (the process runs on; later starts then only exit).
    bool Listen(std::function<void()> onActivate);

private:
    SingleInstance(int lockDescriptor, std::string serverPath)
        : _lockDescriptor(lockDescriptor), _serverPath(std::move(serverPath)) {}

    int _lockDescriptor;
    std::string _serverPath;
    std::unique_ptr<QLocalServer> _server;
    std::function<void()> _onActivate;
};

}  // namespace orvanel::host
