#include "apps/client/ui/testing/ui_harness.h"

#include <gtest/gtest.h>

#include "apps/client/ui/motion.h"
#include "apps/client/ui/testing/item_probe.h"
#include "apps/client/ui/ui_module.h"
#include "core/app_core/instant.h"

namespace orvanel::testing {

namespace {

QCoro::Task<bool> recordLaunch(std::shared_ptr<std::vector<std::string>> launched, std::string uri) {
    launched->push_back(std::move(uri));
    co_return true;
}

}  // namespace

UiHarness::UiHarness(QSize size) {
    _window.resize(size);
    options.composition.messenger = &_pair.application();
    options.composition.clock = [] { return Instant(std::chrono::hours(24 * 20000)); };
    auto launched = _launched;
    options.composition.launchExternally = [launched](std::string uri) {
        return recordLaunch(launched, std::move(uri));
    };
    options.clipboard = _clipboard;
    options.preferredLanguages = [] { return QStringList{"en-US"}; };
}

UiHarness::~UiHarness() {
    _app.reset();
    _pair.shutdownHost();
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
