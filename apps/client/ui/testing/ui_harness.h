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
#include "apps/client/services/testing/control_plane_fakes.h"
#include "apps/client/services/testing/gated_probe.h"
#include "apps/client/ui/shell/orvanel_app.h"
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
    // Before start: the scripted control plane, panel and node probe answer instead of the
    // network (a session for any sign-in, the usable snapshot, an empty invitation overview,
    // probes let through) and the clock stands at their "now".
    void useScriptedServices();
    void start();
    // Ends the app root and starts a new one over the same host, folder and options, as
    // the next run of the application would.
    void restart();
    // After start, with the scripted services: signs in through the controller and waits
    // until the main screen has replaced the login screen and the controller is idle.
    bool signIn();

    fakes::FakeControlPlane& controlPlane() { return *_controlPlane; }
    fakes::FakeGatewayFactory& gateways() { return _gateways; }
    fakes::GatedProbe& probe() { return *_probe; }
    // The panel requests containing `part` so far.
    int panelRequestsWith(const std::string& part) const;

    OrvanelApp& app() { return *_app; }
    QQuickWindow& window() { return _window; }
    QQmlEngine& engine() { return _engine; }
    FakeHost& host() { return _host; }
    FakeClipboard& clipboard() { return *_clipboard; }
    std::vector<std::string>& launched() { return *_launched; }
    // How the recording launcher answers: opened, refused, or held until the harness ends.
    enum class Launch { open, refuse, hold };
    void setLaunch(Launch launch) { _launch->mode = launch; }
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
    // Outlives the harness (see the destructor).
    std::unique_ptr<engine::InProcessChannelPair> _pair = std::make_unique<engine::InProcessChannelPair>();
    FakeHost _host{_pair->host()};
    QQmlEngine _engine;
    QQuickWindow _window;
    std::shared_ptr<FakeClipboard> _clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<std::vector<std::string>> _launched = std::make_shared<std::vector<std::string>>();
    struct LaunchState {
        Launch mode = Launch::open;
        std::shared_ptr<Gate> held = std::make_shared<Gate>();
    };
    std::shared_ptr<LaunchState> _launch = std::make_shared<LaunchState>();
    std::shared_ptr<fakes::FakeControlPlane> _controlPlane = std::make_shared<fakes::FakeControlPlane>();
    fakes::FakeGatewayFactory _gateways;
    std::shared_ptr<fakes::GatedProbe> _probe = std::make_shared<fakes::GatedProbe>();
    std::unique_ptr<OrvanelApp> _app;

public:
    // The visible items with this key inside the one visible item keyed `within` (a dialog,
    // when a key also shows on the page beneath it).
    QList<QQuickItem*> byKey(const QString& key, const QString& within);
};

}  // namespace orvanel::testing
