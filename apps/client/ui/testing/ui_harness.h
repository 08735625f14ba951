#pragma once

#include <QList>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <memory>
#include <vector>

#include "apps/client/platform/testing/fake_host.h"
#include "apps/client/platform/testing/local_app_data_scope.h"
#include "apps/client/ui/orvanel_app.h"
#include "apps/client/ui/testing/fake_clipboard.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel::testing {

// The app root in a window of a chosen size over the in-process channels and the host
// double, in a fresh local application data folder, with a recording URL launcher and
// support window, a fake clipboard and a fixed clock. Options are adjusted before `start`.
class UiHarness {
public:
    explicit UiHarness(QSize size = {800, 600});
    ~UiHarness();

    OrvanelAppOptions options;
    void start();

    OrvanelApp& app() { return *_app; }
    QQuickWindow& window() { return _window; }
    FakeHost& host() { return _host; }
    FakeClipboard& clipboard() { return *_clipboard; }
    std::vector<std::string>& launched() { return *_launched; }
    QString localAppData() const { return _scope.path(); }

    // Every visible item with this key, the overlay included.
    QList<QQuickItem*> byKey(const QString& key);
    // The one visible item with this key; a test failure when there is not exactly one.
    QQuickItem* one(const QString& key);
    bool has(const QString& key) { return !byKey(key).isEmpty(); }
    bool click(const QString& key);
    void type(const QString& text);
    void press(Qt::Key key);
    QString text(const QString& key);
    bool enabled(const QString& key);
    bool focused(const QString& key);

private:
    LocalAppDataScope _scope;
    engine::InProcessChannelPair _pair;
    FakeHost _host{_pair.host()};
    QQmlEngine _engine;
    QQuickWindow _window;
    std::shared_ptr<FakeClipboard> _clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<std::vector<std::string>> _launched = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<OrvanelApp> _app;

public:
    // The visible items with this key inside the one visible item keyed `within` (a dialog,
    // when a key also shows on the page beneath it).
    QList<QQuickItem*> byKey(const QString& key, const QString& within);
};

}  // namespace orvanel::testing
