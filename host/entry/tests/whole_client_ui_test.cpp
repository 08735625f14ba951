// The client composed as Orvanel composes it: the main window over the engine view, which
// loads the built data/libapp.so beside this program, the real NativeHost, and the stand-in
// core in runtime/, against the local service double with the demo's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>

#include "apps/client/ui/testing/item_probe.h"
#include "engine/qt/engine_project.h"
#include "host/core/proxy_snapshot.h"
#include "host/entry/linux/host_window.h"
#include "host/os/registry.h"
#include "tools/service_double/harness/demo_service.h"
#include "tools/standin_core/testing/local_http_server.h"

namespace orvanel::host {
namespace {

// Credentials typed into the sign-in form; the demo service is expected to accept them.
constexpr char kAccount[] = "active@double.test";
constexpr char kPassword[] = "double-password";

// The user's proxy values as the host's registry keeps them (absent ones as nothing).
std::map<std::string, std::optional<os::RegistryValue>> ProxyValues() {
    std::map<std::string, std::optional<os::RegistryValue>> values;
    auto registry = os::OpenCurrentUserRegistry();
    std::unique_ptr<os::RegistryKey> key;
    // An unopenable key yields an empty map and a name whose query fails is left out, while an
    // absent value is stored as nothing, so two snapshots are equal only when each name has the
    // same state.
    if (!registry->OpenKey(kInternetSettingsKey, os::RegistryAccess::queryValues, key).ok()) return values;
    for (const auto name : kProxyValueNames) {
        std::optional<os::RegistryValue> value;
        if (key->QueryValue(name, value).ok()) values[std::string(name)] = value;
    }
    return values;
}

// The HTTP port that ProxyServer names ("http=127.0.0.1:<port>;..."), or 0.
int HttpProxyPort() {
    const auto values = ProxyValues();
    const auto found = values.find("ProxyServer");
    if (found == values.end() || !found->second) return 0;
    QString text;
    for (std::size_t i = 0; i + 1 < found->second->data.size(); i += 2)
        if (found->second->data[i] != 0) text += QChar(found->second->data[i]);
    const auto match = QRegularExpression(QStringLiteral(R"(http=127\.0\.0\.1:(\d+))")).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// Accepts the connected status in any of three languages, so the test holds whatever language the
// window shows.
bool IsConnectedText(const QString& text) {
    return text == QStringLiteral("Connected") || text == QString::fromUtf8("已连接") ||
           text == QStringLiteral("Conectado");
}

// Runs a local event loop that polls predicate every 5 ms until it holds or limit passes, then
// checks once more; the check before exec skips the loop when it already holds.
template <class Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(limit, &loop, [&loop] { loop.quit(); });
    if (!predicate()) loop.exec();
    return predicate();
}

class WholeClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_data.isValid());
        // The client's local data goes to a temporary folder before anything reads the variable.
        qputenv("ORVANEL_LOCAL_APPDATA", _data.path().toUtf8());
        _service = std::make_unique<testing::DemoService>();
        // Applies the service double's environment so the client built below reaches it.
        for (const auto& [name, value] : _service->environment()) qputenv(name.toUtf8(), value.toUtf8());

        // The engine project is loaded from the folder this test program runs from.
        _window = std::make_unique<HostWindow>(engine::EngineProject::ForDataDirectory(
            QCoreApplication::applicationDirPath().toStdString(), {}));
        ASSERT_TRUE(_window->Create());
        _window->Show();
    }

    void TearDown() override {
        // The window goes before the service double it was set up to reach.
        if (_window) _window->Destroy();
        _window.reset();
        _service.reset();
    }

    QQuickWindow& window() { return *_window->window(); }
    bool has(const QString& key) { return !testing::visibleByKey(window(), key).isEmpty(); }
    bool click(const QString& key) {
        const auto items = testing::visibleByKey(window(), key);
        // Exactly one visible item must carry the key; otherwise the failure is reported and no
        // click is sent.
        EXPECT_EQ(items.size(), 1) << key.toStdString();
        if (items.size() != 1) return false;
        // Through the window system, as a pointer would: a disabled item takes no click.
        const QPointF centre =
            items.first()->mapToScene(QPointF(items.first()->width() / 2, items.first()->height() / 2));
        QTest::mouseClick(&window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return true;
    }
    void type(const QString& text) { testing::typeText(window(), text); }
    QString text(const QString& key) {
        const auto items = testing::visibleByKey(window(), key);
        // Empty text when no item or several visible items carry the key.
        return items.size() == 1 ? items.first()->property("text").toString() : QString();
    }
    bool enabled(const QString& key) {
        const auto items = testing::visibleByKey(window(), key);
        return items.size() == 1 && items.first()->isEnabled();
    }
    bool focused(const QString& key) {
        const auto items = testing::visibleByKey(window(), key);
        return items.size() == 1 && window().activeFocusItem() == items.first();
    }

    QTemporaryDir _data;
    std::unique_ptr<testing::DemoService> _service;
    std::unique_ptr<HostWindow> _window;
};

TEST_F(WholeClient, SignsInConnectsThroughTheProxyAndDisconnects) {
    ASSERT_TRUE(waitUntil([&] { return has("login"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(click("email-field"));
    type(kAccount);
    ASSERT_TRUE(click("password-field"));
    // Typing goes to the focused item, so the password is typed only after the focus has moved.
    ASSERT_TRUE(waitUntil([&] { return focused("password-field"); }, std::chrono::seconds(5)));
    type(kPassword);
    ASSERT_TRUE(waitUntil([&] { return enabled("login-button"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(click("login-button"));
    ASSERT_TRUE(waitUntil([&] { return has("main"); }, std::chrono::seconds(60)));

    // The double offers a newer version after the sign-in.
    if (waitUntil([&] { return has("client-update-later"); }, std::chrono::seconds(3))) {
        ASSERT_TRUE(click("client-update-later"));
    }
    // Snapshot of the proxy values before connecting; after disconnecting they must be exactly
    // this again.
    const auto before = ProxyValues();
    ASSERT_TRUE(waitUntil([&] { return enabled("connection-button"); }, std::chrono::seconds(30)));
    ASSERT_TRUE(click("connection-button"));
    ASSERT_TRUE(
        waitUntil([&] { return IsConnectedText(text("connection-status")); }, std::chrono::seconds(60)))
        << text("connection-status").toStdString();

    // A request through the proxy address the host wrote reaches a local origin.
    const int port = HttpProxyPort();
    ASSERT_NE(port, 0);
    testing::LocalHttpServer origin;
    QNetworkAccessManager network;
    // The request goes to a local origin through the proxy the host wrote; one request counted at
    // the origin shows it passed through.
    network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
    QNetworkReply* reply = network.get(QNetworkRequest(origin.url()));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(20)));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(origin.requestCount(), 1);
    reply->deleteLater();

    ASSERT_TRUE(click("connection-button"));
    // Disconnecting must both change the status and restore every proxy value to its earlier
    // state.
    ASSERT_TRUE(
        waitUntil([&] { return !IsConnectedText(text("connection-status")) && ProxyValues() == before; },
                  std::chrono::seconds(30)));

    // A close request goes through the quit handshake with the application, then passes:
    // the loop ends and the window is gone.
    _window->RequestClose();
    EXPECT_EQ(_window->Run(), 0);
    EXPECT_EQ(_window->window(), nullptr);
}

}  // namespace
}  // namespace orvanel::host

int main(int argc, char** argv) {
    // The offscreen platform is set before QApplication exists so no display is needed, and
    // quitting on the last closed window is off so a closed window does not end the application
    // the tests run in.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
