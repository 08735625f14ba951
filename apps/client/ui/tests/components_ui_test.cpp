/*
 * Checks foundation pieces in a real offscreen window. One fixture prepares the ui engine, shows
 * an 800x600 window and places items built from a line of QML. A derived fixture wires UiServices
 * for the contact fallback dialog and drives it by item key. The rest are pixel checks of the soft
 * shadow, a layout check of a long tooltip, and a contrast check of the disabled colour against
 * the theme surfaces in both light and dark.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cmath>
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

// Pieces of the foundation in a real window (popups in the overlay), some built from a line
// of QML.
class ComponentInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        prepareUiEngine(engine);
        motionOf(engine)->setScale(0);
        window.resize(800, 600);
        window.show();
        // A plain window does not size its content item offscreen; the app root fills it.
        window.contentItem()->setSize(QSizeF(800, 600));
    }

    // Prepends the two imports to the given QML and builds it with an empty base URL. A build
    // error is reported through the EXPECT with the component's error text, and the helper returns
    // null. The window as QObject parent deletes the item along with the window, and the content
    // item as visual parent puts it on screen.
    QQuickItem* place(const QByteArray& qml) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Orvanel.Ui\n" + qml, QUrl());
        auto* item = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (item == nullptr) return nullptr;
        item->setParent(&window);
        item->setParentItem(window.contentItem());
        return item;
    }

    QQmlEngine engine;
    QQuickWindow window;
};

// The contact dialog in a real window: popups in the overlay, keys, focus, plain text.
class ContactDialogInWindow : public ComponentInWindow {
protected:
    void SetUp() override {
        ComponentInWindow::SetUp();
        // Dialogs are hosted over this window's content item, so they appear in this window. The
        // onError hook fails the test on any reported ui error.
        dialogs = std::make_unique<QmlDialogHost>(&engine, window.contentItem());
        services.dialogs = dialogs.get();
        services.snackBar = &snackBar;
        services.clipboard = &clipboard;
        services.l10n = l10nOf(engine);
        services.supportChatWebsiteId = "0b6f7c6e-1d2a-4c3b-9e8f-7a6b5c4d3e2f";
        services.onError = [](std::exception_ptr) { ADD_FAILURE() << "ui error"; };
    }

    // Returns null unless exactly one visible item carries the key, so "!= nullptr" also rules out
    // duplicates.
    QQuickItem* one(const QString& key) {
        const auto items = testing::visibleByKey(window, key);
        return items.size() == 1 ? items.first() : nullptr;
    }

    std::unique_ptr<QmlDialogHost> dialogs;
    SnackBarHost snackBar;
    testing::FakeClipboard clipboard;
    UiServices services;
};

TEST_F(ContactDialogInWindow, OpensFocusedCopiesAndCloses) {
    bool closed = false;
    // The coroutine takes the services by value and flags completion through the pointer. The test
    // waits on that flag to know the dialog has finished.
    [](UiServices s, bool* done) -> QCoro::Task<void> {
        co_await showContactFallbackDialog(s);
        *done = true;
    }(services, &closed);
    ASSERT_TRUE(waitUntil([&] { return one("contact-fallback-dialog") != nullptr; }));
    // Focus starts on the copy button as soon as the dialog opens.
    ASSERT_TRUE(waitUntil([&] { return window.activeFocusItem() == one("copy-support-link"); }));
    EXPECT_TRUE(testing::richTextItems(window).isEmpty());
    EXPECT_TRUE(testing::clickItem(window, one("copy-support-link")));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_TRUE(clipboard.contents);
    // The copied link carries the l10n language of this engine, zh.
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
    // With the clipboard failing, the dialog must fall back to showing the address as selectable
    // text and keep the copy button enabled.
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

// Below the box, the shadow has faded out before the item's bottom edge: no flat cut.
TEST_F(ComponentInWindow, ASoftShadowFadesOutAtItsBottomEdge) {
    // The box spans x 100 to 340 and y 100 to 240. The wait grabs frames until the pixel at (220,
    // 170), the box's middle, renders dark (gray below 200).
    ASSERT_TRUE(
        place("SoftShadow { x: 100; y: 100; width: 240; height: 140; radius: 16; blur: 20; "
              "offsetY: 8; color: Qt.rgba(0, 0, 0, 0.6) }"));
    QImage image;
    ASSERT_TRUE(waitUntil([&] {
        image = window.grabWindow();
        return !image.isNull() && qGray(image.pixel(220, 170)) < 200;
    }));
    // 100 + 140 - 1 = 239, the box's last pixel row.
    const int lastRow = 100 + 140 - 1;
    // Only the faintest ring reaches the last row; a cut shadow is many rings dark there.
    EXPECT_GE(qGray(image.pixel(220, lastRow)), 239);
    // Ten rows above the edge must be darker than the edge itself, so the shadow fades rather than
    // stopping flat.
    EXPECT_LT(qGray(image.pixel(220, lastRow - 10)), qGray(image.pixel(220, lastRow)));
}

// A long tooltip near the window's right edge wraps within its maximum width and stays
// inside the window.
TEST_F(ComponentInWindow, ALongToolTipWrapsInsideTheWindow) {
    // The anchor's right edge is at 794, only 6 pixels from the window edge. The text repeats a
    // 31-character phrase 8 times, 248 characters in all, far more than one line.
    QQuickItem* anchor = place(
        "Item { x: 770; y: 300; width: 24; height: 24\n"
        "  AppToolTip { objectName: 'tip'; visible: true; delay: 0; text: '" +
        QByteArray("A long explanation of the mode ").repeated(8) + "' } }");
    ASSERT_TRUE(anchor);
    QQuickItem* text = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Keeps the last visible text item that starts with the phrase. The wait ends once that
        // item has a height.
        for (QQuickItem* item : testing::visibleItems(window)) {
            if (item->inherits("QQuickText") && item->property("text").toString().startsWith("A long")) {
                text = item;
            }
        }
        return text != nullptr && text->height() > 0;
    }));
    // One more event pass lets the popup settle its position before the box is measured.
    QCoreApplication::processEvents();
    const QRectF box(text->mapToScene({0, 0}), text->size());
    EXPECT_LE(box.width(), 360);
    EXPECT_GT(text->property("lineCount").toInt(), 1);
    EXPECT_TRUE(QRectF(0, 0, 800, 600).contains(box)) << box.x() << " " << box.right();
}

TEST(ThemeColours, DisabledIconsKeepThreeToOneOnTheirSurfaces) {
    // Relative luminance and contrast ratio as in WCAG: each sRGB channel is linearised, then
    // weighted. The ratio runs from 1 for equal colours up to 21 for black on white, since (1 +
    // 0.05) / (0 + 0.05) = 21.
    const auto luminance = [](QColor c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (const bool dark : {false, true}) {
        Theme theme;
        theme.setDark(dark);
        // Disabled content needs at least 3:1 against each of the three surfaces, in both the
        // light and the dark theme.
        for (const QColor& surface : {theme.surface(), theme.surfaceHigh(), theme.background()})
            EXPECT_GE(contrast(theme.disabledContent(), surface), 3.0)
                << dark << " " << surface.name().toStdString();
    }
}

}  // namespace
}  // namespace orvanel
