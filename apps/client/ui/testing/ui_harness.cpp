#include "apps/client/ui/testing/ui_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "apps/client/application/session_controller.h"
#include "apps/client/ui/foundation/theme/motion.h"
#include "apps/client/ui/testing/item_probe.h"
#include "apps/client/ui/ui_module.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/instant.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel::testing {

namespace {

using Launch = UiHarness::Launch;

QCoro::Task<bool> recordLaunch(std::shared_ptr<std::vector<std::string>> launched, Launch mode,
                               std::shared_ptr<Gate> held, std::string uri) {
    launched->push_back(std::move(uri));
    if (mode == Launch::hold) {
        auto passing = held->pass();
        co_await std::move(passing);
    }
    co_return mode == Launch::open;
}

}  // namespace

UiHarness::UiHarness(QSize size) {
    _window.resize(size);
    options.composition.messenger = &_pair->application();
    options.composition.clock = [] { return Instant(std::chrono::hours(24 * 20000)); };
    auto launched = _launched;
    auto launch = _launch;
    options.composition.launchExternally = [launched, launch](std::string uri) {
        return recordLaunch(launched, launch->mode, launch->held, std::move(uri));
    };
    options.clipboard = _clipboard;
    options.preferredLanguages = [] { return QStringList{"en-US"}; };
}

UiHarness::~UiHarness() {
    _launch->held->open();
    _app.reset();
    _pair->shutdownHost();
    // Work the controller left running (an operation held at the host, its time limit still
    // pending) keeps the application's channels and may still send on them after the app
    // root is gone. The host side is shut down, so such a call gets no answer; the channels
    // themselves stay valid until the test process ends.
    static auto* const retired = new std::vector<std::unique_ptr<engine::InProcessChannelPair>>();
    retired->push_back(std::move(_pair));
}

void UiHarness::useScriptedServices() {
    _controlPlane->scriptManifest({fakes::endpoint("primary", 1)});
    // An active plan with quota left, so that a connect finds its node.
    ClientSnapshot snapshot = fakes::usableSnapshot();
    snapshot.account.totalBytes = std::int64_t(100) << 30;
    snapshot.account.remainingBytes = std::int64_t(60) << 30;
    // Named as a subscription names its lines, so the screens show what a user would see.
    snapshot.nodes.front().name = "\U0001F1EF\U0001F1F5 Tokyo 01";
    snapshot.nodes.front().countryCode = "JP";
    _controlPlane->state().sessions.clear();
    _controlPlane->scriptSession(fakes::session("token-a", fakes::endpoint("primary", 1), snapshot));
    _gateways.state().lastSnapshot = snapshot;
    _gateways.state().lastOverview = InviteOverview{};
    for (const auto& node : fakes::usableSnapshot().nodes) _probe->open(node.id);
    options.composition.clock = [] { return fakes::kNow; };
    options.composition.controlPlane = _controlPlane;
    options.composition.gatewayFactory = _gateways.factory();
    options.composition.nodeProbe = _probe;
}

bool UiHarness::signIn() {
    // After the controller's start (its remembered-login read comes first, and a read
    // answered after this sign-in would overwrite the sign-in's own).
    const auto started = [&] {
        const auto vpn = _host.methods(FakeHost::kVpn);
        return std::find(vpn.begin(), vpn.end(), "status") != vpn.end() && !_app->controller().initializing();
    };
    if (!waitUntil([&] { return has("login") && started(); })) return false;
    spawn(_app->controller().login("user@example.com", "secret"));
    return waitUntil([&] { return has("main") && !has("login") && !_app->controller().busy(); });
}

void UiHarness::restart() {
    _app.reset();
    _app = std::make_unique<OrvanelApp>(_engine, _window.contentItem(), options);
}

int UiHarness::panelRequestsWith(const std::string& part) const {
    int count = 0;
    for (const auto& line : _gateways.requests()) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

void UiHarness::start() {
    prepareUiEngine(_engine);
    motionOf(_engine)->setScale(0);
    _window.show();
    _window.contentItem()->setSize(_window.size());
    _app = std::make_unique<OrvanelApp>(_engine, _window.contentItem(), options);
}

QList<QQuickItem*> UiHarness::byKey(const QString& key) {
    return visibleByKey(_window, key);
}

QQuickItem* UiHarness::one(const QString& key) {
    const auto items = byKey(key);
    EXPECT_EQ(items.size(), 1) << key.toStdString();
    return items.size() == 1 ? items.first() : nullptr;
}

bool UiHarness::click(const QString& key) {
    return clickItem(_window, one(key));
}
void UiHarness::type(const QString& text) {
    typeText(_window, text);
}
void UiHarness::press(Qt::Key key) {
    pressKey(_window, key);
}

QString UiHarness::text(const QString& key) {
    QQuickItem* item = one(key);
    return item ? item->property("text").toString() : QString();
}

bool UiHarness::enabled(const QString& key) {
    QQuickItem* item = one(key);
    return item && item->isEnabled();
}

bool UiHarness::focused(const QString& key) {
    QQuickItem* item = one(key);
    return item && _window.activeFocusItem() == item;
}

QList<QQuickItem*> UiHarness::byKey(const QString& key, const QString& within) {
    QList<QQuickItem*> inside;
    QQuickItem* scope = one(within);
    if (scope == nullptr) return inside;
    for (QQuickItem* item : byKey(key)) {
        for (QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
            if (up == scope) {
                inside.append(item);
                break;
            }
        }
    }
    return inside;
}

}  // namespace orvanel::testing
