#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickWindow>
#include <memory>

#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/foundation/dialogs/qml_dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "apps/client/ui/foundation/theme/motion.h"
#include "apps/client/ui/foundation/theme/theme.h"
#include "apps/client/ui/testing/fake_clipboard.h"
#include "apps/client/ui/testing/item_probe.h"
#include "apps/client/ui/ui_module.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::waitUntil;

// The contact dialog in a real window: popups in the overlay, keys, focus, plain text.
class ContactDialogInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        prepareUiEngine(engine);
        motionOf(engine)->setScale(0);
        window.resize(800, 600);
        window.show();
        // A plain window does not size its content item offscreen; the app root fills it.
        window.contentItem()->setSize(QSizeF(800, 600));
        dialogs = std::make_unique<QmlDialogHost>(&engine, window.contentItem());
        services.dialogs = dialogs.get();
        services.snackBar = &snackBar;
        services.clipboard = &clipboard;
        services.l10n = l10nOf(engine);
        services.supportChatWebsiteId = "0b6f7c6e-1d2a-4c3b-9e8f-7a6b5c4d3e2f";
        services.onError = [](std::exception_ptr) { ADD_FAILURE() << "ui error"; };
    }

    QQuickItem* one(const QString& key) {
        const auto items = testing::visibleByKey(window, key);
        return items.size() == 1 ? items.first() : nullptr;
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QmlDialogHost> dialogs;
    SnackBarHost snackBar;
    testing::FakeClipboard clipboard;
    UiServices services;
};

TEST_F(ContactDialogInWindow, OpensFocusedCopiesAndCloses) {
    bool closed = false;
    [](UiServices s, bool* done) -> QCoro::Task<void> {
        co_await showContactFallbackDialog(s);
        *done = true;
    }(services, &closed);
    ASSERT_TRUE(waitUntil([&] { return one("contact-fallback-dialog") != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return window.activeFocusItem() == one("copy-support-link"); }));
    EXPECT_TRUE(testing::richTextItems(window).isEmpty());
    EXPECT_TRUE(testing::clickItem(window, one("copy-support-link")));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_TRUE(clipboard.contents);
    EXPECT_TRUE(clipboard.contents->endsWith("locale=zh"));
    EXPECT_FALSE(dialogs->anyOpen());
}

TEST_F(ContactDialogInWindow, EscapeClosesWithoutCopying) {
    bool closed = false;
    [](UiServices s, bool* done) -> QCoro::Task<void> {
        co_await showContactFallbackDialog(s);
        *done = true;
    }(services, &closed);
    ASSERT_TRUE(waitUntil([&] { return one("copy-support-link") != nullptr; }));
    testing::pressKey(window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(clipboard.writes, 0);
    EXPECT_TRUE(waitUntil([&] { return one("contact-fallback-dialog") == nullptr; }));
}

TEST_F(ContactDialogInWindow, ARefusedCopyShowsTheSelectableAddress) {
    clipboard.fails = true;
    [](UiServices s) -> QCoro::Task<void> { co_await showContactFallbackDialog(s); }(services);
    ASSERT_TRUE(waitUntil([&] { return one("copy-support-link") != nullptr; }));
    EXPECT_EQ(one("contact-support-link-text"), nullptr);
    testing::clickItem(window, one("copy-support-link"));
    ASSERT_TRUE(waitUntil([&] { return one("contact-support-link-text") != nullptr; }));
    EXPECT_TRUE(one("copy-support-link")->isEnabled());
    dialogs->close(1);
    waitUntil([&] { return !dialogs->anyOpen(); });
}

}  // namespace
}  // namespace orvanel
