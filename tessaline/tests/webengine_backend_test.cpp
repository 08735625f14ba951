// The Qt WebEngine windows in process, offscreen: the browser engine asks the plug-in's
// decision before it touches the network.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>

#include "core/app_core/testing/run_sync.h"
#include "tessaline/plugin/tessaline_plugin.h"

namespace orvanel::tessaline::plugin {
namespace {

using orvanel::testing::waitUntil;

class RecordingEvents final : public WindowEvents {
public:
    void windowClosed(std::int64_t id) override { closed.push_back(id); }
    void navigationStateChanged(std::int64_t, bool, bool, bool, const std::string&,
                                const std::string&) override {}
    void loadError(std::int64_t, const std::string& url, const std::string& kind,
                   const std::string&) override {
        errors.push_back(kind + " " + url);
    }
    bool allowNavigation(std::int64_t, const std::string& url) override {
        asked.push_back(url);
        // rfind with start position 0 can only match at index 0, so this is a prefix test.
        return url.rfind("https://", 0) == 0;
    }

    std::vector<std::int64_t> closed;
    std::vector<std::string> errors;
    std::vector<std::string> asked;
};

// The http launch is refused and the https launch of the same origin is allowed; the allowed one
// reaches the local server, which drops the socket, so it ends as a load error.
TEST(WebEngineBackendTest, ARefusedNavigationNeverReachesTheServer) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    // Counts every accepted connection and closes it at once without any reply, so the allowed
    // https load cannot succeed and must report an error.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            ++connections;
            socket->close();
            socket->deleteLater();
        }
    });
    const std::string origin = "127.0.0.1:" + std::to_string(server.serverPort()) + "/";

    RecordingEvents events;
    auto backend = backendLibraryLoader(TESSALINE_WEBENGINE_PATH)(events);
    ASSERT_NE(backend, nullptr);
    WindowSettings settings;
    settings.width = 430;
    settings.height = 640;
    settings.title = "Crisp";
    // The process id keeps concurrent runs from sharing one profile folder; it is removed at the
    // end of the test.
    settings.userDataFolder =
        (QDir::tempPath() + "/tessaline-test-" + QString::number(QCoreApplication::applicationPid()))
            .toStdString();
    settings.bridgeScript = "window.bridgeRan = true;";
    ASSERT_TRUE(backend->create(1, settings));

    ASSERT_TRUE(backend->launch(1, "http://" + origin));
    ASSERT_TRUE(waitUntil([&] { return !events.asked.empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(events.asked.front(), "http://" + origin);

    // The allowed load comes after the refused one, so a refused request would have
    // reached the server first.
    ASSERT_TRUE(backend->launch(1, "https://" + origin));
    ASSERT_TRUE(waitUntil([&] { return connections > 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitUntil([&] { return !events.errors.empty(); }, std::chrono::seconds(60)));
    // Error entries are "kind url"; the text after the first space must be the https address,
    // because the refused http load never produced a request or an error.
    EXPECT_EQ(events.errors.front().substr(events.errors.front().find(' ') + 1), "https://" + origin);
    // Exactly one decision was asked for the http address, so the refused load was not retried.
    EXPECT_EQ(std::count(events.asked.begin(), events.asked.end(), "http://" + origin), 1);

    ASSERT_TRUE(backend->close(1));
    ASSERT_TRUE(waitUntil([&] { return !events.closed.empty(); }));
    EXPECT_EQ(events.closed, std::vector<std::int64_t>{1});
    // The backend is released before its profile folder is deleted, so nothing still holds files
    // in it.
    backend.reset();
    QDir(QString::fromStdString(settings.userDataFolder)).removeRecursively();
}

}  // namespace
}  // namespace orvanel::tessaline::plugin

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // As the executable starts: no shared OpenGL context until the backend is loaded.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
