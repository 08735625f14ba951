#include <winsock2.h>
// After winsock2.h.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/os/named_lock.h"
#include "host/os/network.h"
#include "host/os/proxy_change_notifier.h"
#include "host/os/ui_loop.h"

namespace orvanel::os {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 at a port the system picks.
class Listener {
public:
    Listener() {
        WSADATA data{};
        // The result is kept so WSACleanup runs only after a successful WSAStartup.
        _started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        _socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        // Port 0 lets bind choose; getsockname reads the chosen port, which stays 0 if any step
        // failed, as the test asserts.
        if (::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(_socket, 4) == 0 &&
            ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            _port = ::ntohs(address.sin_port);
        }
    }
    ~Listener() {
        Close();
        if (_started) ::WSACleanup();
    }
    void Close() {
        if (_socket != INVALID_SOCKET) ::closesocket(_socket);
        _socket = INVALID_SOCKET;
    }
    std::uint16_t port() const { return _port; }

private:
    bool _started = false;
    SOCKET _socket = INVALID_SOCKET;
    std::uint16_t _port = 0;
};

TEST(NetworkTest, LoopbackBindAndConnectSeeAListener) {
    Listener listener;
    ASSERT_NE(listener.port(), 0);
    // While the listener is open the port is taken: binding fails and a connect succeeds. After
    // Close both must reverse.
    EXPECT_FALSE(IsLoopbackPortBindable(listener.port()));
    EXPECT_TRUE(ConnectLoopback(listener.port()));
    listener.Close();
    EXPECT_FALSE(ConnectLoopback(listener.port()));
    EXPECT_TRUE(IsLoopbackPortBindable(listener.port()));
    // Only that it answers; whether the machine is online is not ours to know here.
    (void)IsNetworkConnected();
}

TEST(NamedLockTest, OneHolderAtATimeAndAnAbandonedLockCountsAsTaken) {
    const std::string name = "Orvanel.Tests.Lock" + std::to_string(::GetCurrentProcessId());
    std::unique_ptr<NamedLock> held;
    // A 0 ms wait takes the lock only if it is free.
    ASSERT_TRUE(AcquireNamedLock(name, 0ms, held).ok());
    ASSERT_TRUE(held);

    // Another thread (as another process would) waits and gives up.
    std::thread([&name] {
        std::unique_ptr<NamedLock> other;
        // Waiting 30 ms on a held lock must fail with a non-empty reason and leave the pointer
        // empty.
        const auto status = AcquireNamedLock(name, 30ms, other);
        EXPECT_FALSE(status.ok());
        EXPECT_FALSE(status.text().empty());
        EXPECT_FALSE(other);
    }).join();

    held.reset();
    // A thread that ends holding it abandons it; the next taker gets it.
    std::thread([&name] {
        std::unique_ptr<NamedLock> dying;
        // release() below drops the pointer without destroying the lock object, so the thread ends
        // still owning the lock.
        ASSERT_TRUE(AcquireNamedLock(name, 0ms, dying).ok());
        (void)dying.release();
    }).join();
    // An abandoned lock must be granted within the wait and reported as success.
    ASSERT_TRUE(AcquireNamedLock(name, 5000ms, held).ok());
    EXPECT_TRUE(held);
}

TEST(UiLoopTest, WakesFromAnyThreadRunsTimersByIdAndQuitsWithItsCode) {
    std::vector<HostMessage> seen;
    std::unique_ptr<UiLoop> loop;
    int otherTicks = 0;
    // The handler runs inside Run. The wake message starts two 10 ms timers, and timer messages
    // carry their id in wParam. Timer 20099 stops itself after two ticks; timer 20050 quits with
    // code 7 only after that. Stopping the never-started id 12345 must not disturb the loop.
    loop = CreateUiLoop([&](const HostMessage& message) {
        if (message.message == kRunUiTasksMessage) {
            seen.push_back(message);
            loop->StartTimer(20050, 10ms);
            loop->StartTimer(20099, 10ms);
        } else if (message.message == kTimerMessage && message.wParam == 20099) {
            if (++otherTicks == 2) loop->StopTimer(20099);
        } else if (message.message == kTimerMessage && message.wParam == 20050) {
            seen.push_back(message);
            if (otherTicks >= 2) {
                loop->StopTimer(20050);
                loop->StopTimer(12345);
                loop->Quit(7);
            }
        }
    });
    // The thread is joined before Run starts, so the wake must stay queued until the loop runs.
    std::thread([&loop] { loop->Wake(); }).join();
    EXPECT_EQ(loop->Run(), 7);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().message, kRunUiTasksMessage);
    EXPECT_EQ(seen.front().wParam, 0u);
    EXPECT_EQ(seen.front().lParam, 0);
    EXPECT_EQ(seen.back().message, kTimerMessage);
    EXPECT_EQ(seen.back().lParam, 0);
    EXPECT_EQ(otherTicks, 2);
}

TEST(ProxyChangeNotifierTest, NotifiesAndCounts) {
    // Comparing with the count taken just before makes earlier notifications irrelevant; one call
    // must add exactly one.
    const auto before = ProxySettingsNotificationCount();
    NotifyProxySettingsChanged();
    EXPECT_EQ(ProxySettingsNotificationCount(), before + 1);
}

}  // namespace
}  // namespace orvanel::os
