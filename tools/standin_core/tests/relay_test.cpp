#include "tools/standin_core/relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tools/standin_core/platform.h"

namespace orvanel::standin {
namespace {

using namespace std::chrono_literals;

// Both ends of one loopback connection.
struct Connection {
    Socket outer;
    Socket inner;
};

class RelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startNetworking());
        std::string error;
        _listener = Socket::listenOn("127.0.0.1", 0, error);
        ASSERT_TRUE(_listener) << error;
    }

    Connection connect() {
        Connection connection;
        connection.outer = Socket::connectTo("127.0.0.1", _listener.localPort());
        connection.inner = _listener.accept();
        EXPECT_TRUE(connection.outer && connection.inner);
        return connection;
    }

    static std::string receiveExactly(Socket& socket, std::size_t size) {
        std::string text;
        char buffer[256];
        while (text.size() < size) {
            const long count = socket.receive(buffer, std::min(sizeof buffer, size - text.size()));
            if (count <= 0) break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text;
    }

private:
    Socket _listener;
};

TEST_F(RelayTest, AnAnswerAfterTheRequestsEndGoesThrough) {
    Connection client = connect();
    Connection origin = connect();
    std::thread relaying([&] { relay(std::move(client.inner), std::move(origin.outer), "GET"); });
    client.outer.sendAll(" /");
    client.outer.shutdownSending();
    EXPECT_EQ(receiveExactly(origin.inner, 5), "GET /");
    char byte = 0;
    EXPECT_EQ(origin.inner.receive(&byte, 1), 0);
    EXPECT_TRUE(origin.inner.sendAll("answer"));
    origin.inner.shutdownSending();
    EXPECT_EQ(receiveExactly(client.outer, 6), "answer");
    EXPECT_EQ(client.outer.receive(&byte, 1), 0);
    relaying.join();
}

TEST_F(RelayTest, AClientThatFailsEndsTheRelayAndClosesTheOrigin) {
    Connection client = connect();
    Connection origin = connect();
    std::promise<void> ended;
    std::thread relaying([&] {
        relay(std::move(client.inner), std::move(origin.outer), {});
        ended.set_value();
    });
    client.outer.sendAll("ping");
    EXPECT_EQ(receiveExactly(origin.inner, 4), "ping");
    client.outer.closeWithReset();
    // Answers have nowhere to go. Winsock may read the reset as the end of the request, and
    // Linux reads it as an error; either way the relay ends, without waiting on the origin.
    // Small answers, a few at a time, so that the origin never waits on a full buffer.
    auto end = ended.get_future();
    for (int i = 0; i < 100 && end.wait_for(50ms) != std::future_status::ready; ++i)
        origin.inner.sendAll("answer");
    const bool endedByItself = end.wait_for(60s) == std::future_status::ready;
    // Otherwise the origin's close lets the relay go, so that the test ends either way.
    origin.inner = Socket();
    relaying.join();
    EXPECT_TRUE(endedByItself);
}

}  // namespace
}  // namespace orvanel::standin
