/*
 * Drives the contact fallback dialog through a scripted dialog host and a fake clipboard, and
 * checks how a copy of the support link ends. The fixture starts showContactFallbackDialog in a
 * coroutine that sets closed only when it returns. It then takes the ContactFallbackDialog model
 * from the opened dialog's flow property, so each test can call copySupportLink and read copying,
 * showLink and link. Tests use a Gate to hold a clipboard write open and waitUntil to let queued
 * work finish before they check the clipboard, the snack bar and the dialog stack.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <memory>

#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "apps/client/ui/testing/fake_clipboard.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::FakeClipboard;
using testing::Gate;
using testing::waitUntil;

// Support chat id handed to the services; every copied link must contain it.
constexpr const char* kWebsiteId = "0b6f7c6e-1d2a-4c3b-9e8f-7a6b5c4d3e2f";

class ContactFallback : public ::testing::Test {
protected:
    void SetUp() override {
        services.dialogs = &dialogs;
        services.snackBar = &snackBar;
        services.clipboard = &clipboard;
        services.l10n = &l10n;
        services.supportChatWebsiteId = kWebsiteId;
        // Counts errors passed to the UI error hook; a successful copy expects none.
        services.onError = [this](std::exception_ptr) { ++uiErrors; };
        spawnDialog();
    }

    void spawnDialog() {
        // The coroutine runs until its first suspension straight away, so the dialog is already
        // registered with the host when the assertions below run.
        [](UiServices s, bool* closed) -> QCoro::Task<void> {
            co_await showContactFallbackDialog(s);
            *closed = true;
        }(services, &closed);
        ASSERT_EQ(dialogs.opened.size(), 1u);
        EXPECT_EQ(dialogs.opened[0].type, "ContactFallbackDialog");
        // The dialog exposes its model as the flow property; the cast yields null for any other
        // object type, which ASSERT_TRUE catches.
        flow = qobject_cast<ContactFallbackDialog*>(
            dialogs.opened[0].properties.value("flow").value<QObject*>());
        ASSERT_TRUE(flow);
        dialogId = dialogs.opened[0].id;
    }

    SnackBarHost snackBar;
    FakeClipboard clipboard;
    L10n l10n;
    UiServices services;
    // QPointer becomes null once the model is destroyed, so the waits below check flow before
    // reading copying.
    QPointer<ContactFallbackDialog> flow;
    int dialogId = 0;
    bool closed = false;
    int uiErrors = 0;
    // Last, so that it goes first: a dialog still open answers nothing while all else lives.
    ScriptedDialogHost dialogs;
};

// Spanish is set before copying, so both the link's locale suffix and the notice text must be
// Spanish.
TEST_F(ContactFallback, ACopyClosesTheDialogAndShowsTheNoticeInTheCurrentLanguage) {
    l10n.setLanguage("es");
    flow->copySupportLink();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_TRUE(clipboard.contents);
    EXPECT_TRUE(clipboard.contents->endsWith("locale=es")) << clipboard.contents->toStdString();
    EXPECT_TRUE(clipboard.contents->contains(kWebsiteId));
    EXPECT_TRUE(snackBar.visible());
    EXPECT_EQ(snackBar.text(), "Enlace de soporte copiado");
    EXPECT_EQ(uiErrors, 0);
}

TEST_F(ContactFallback, ARefusedCopyKeepsTheDialogAndShowsTheAddress) {
    clipboard.fails = true;
    flow->copySupportLink();
    // Waits for the failed write to finish rather than for closed, which a refused copy never
    // sets.
    ASSERT_TRUE(waitUntil([&] { return flow && !flow->copying(); }));
    EXPECT_TRUE(dialogs.isOpen(dialogId));
    EXPECT_TRUE(flow->showLink());
    // No language was set, so the link carries the starting language, zh.
    EXPECT_TRUE(flow->link().endsWith("locale=zh"));
    EXPECT_FALSE(snackBar.visible());
    // The button is usable again, and a second copy that works closes the dialog.
    clipboard.fails = false;
    flow->copySupportLink();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(clipboard.writes, 2);
}

// The gate keeps the first write pending, so the second tap arrives while copying is true and must
// not start another write.
TEST_F(ContactFallback, ASecondTapWhileCopyingWritesOnce) {
    Gate gate;
    clipboard.hold = gate;
    flow->copySupportLink();
    EXPECT_TRUE(flow->copying());
    flow->copySupportLink();
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(clipboard.writes, 1);
}

TEST_F(ContactFallback, TheAddressFollowsALanguageChange) {
    int changes = 0;
    // changed must fire at least once on a language switch so the shown address can refresh.
    QObject::connect(flow, &ContactFallbackDialog::changed, [&] { ++changes; });
    l10n.setLanguage("en");
    EXPECT_GE(changes, 1);
    flow->copySupportLink();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(clipboard.contents->endsWith("locale=en"));
}

TEST_F(ContactFallback, CloseLeavesTheClipboardAlone) {
    // Closing through the host ends the dialog's coroutine with no clipboard write at all.
    dialogs.close(dialogId);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(clipboard.writes, 0);
    EXPECT_FALSE(clipboard.contents);
}

TEST_F(ContactFallback, ACopyUnderAnotherDialogOnlyReenablesTheButton) {
    Gate gate;
    clipboard.hold = gate;
    flow->copySupportLink();
    // A dialog opened above while the write is held: when the write completes, the fallback dialog
    // stays open, no notice shows and copying drops back to false.
    dialogs.open("Above");
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return flow && !flow->copying(); }));
    EXPECT_TRUE(dialogs.isOpen(dialogId));
    EXPECT_FALSE(snackBar.visible());
}

TEST_F(ContactFallback, ACopyThatEndsAfterTheDialogClosedTouchesNothing) {
    Gate gate;
    clipboard.hold = gate;
    flow->copySupportLink();
    // The write still lands after the dialog is closed, but no notice may appear.
    dialogs.close(dialogId);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_TRUE(waitUntil([&] { return clipboard.contents.has_value(); }));
    EXPECT_FALSE(snackBar.visible());
}

}  // namespace
}  // namespace orvanel
