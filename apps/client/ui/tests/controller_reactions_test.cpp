/*
 * Tests ControllerReactions, which turns the controller's error code and pending client updates
 * into dialogs, snack bar notices and remedy calls. The fixture builds a ReactionTarget from
 * lambdas over its own fields. These are an optional error code, a deque of updates, counters for
 * retries and repairs, and a record of opened update URLs, plus an optional gate and exception to
 * hold or fail an opening. Each test sets that state, calls _handleControllerEvents one or more
 * times, then lets queued work run with settle or waitUntil. Only after that does it read the
 * scripted dialog stack and the snack bar. Dialog answers come from the scripted host's close and
 * dismissTop.
 */
#include "apps/client/ui/shell/controller_reactions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <deque>
#include <memory>

#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "core/app_core/failures.h"
#include "core/app_core/testing/gate.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::waitUntil;

// Lets every queued step (after-frame work, dialog answers) run.
void settle() {
    // Ten fixed rounds let work that queues further work run as well, since each round processes
    // events posted by the round before.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// The reactions over a scripted controller: an error code, pending updates and counters for
// the remedies.
class Reactions : public ::testing::Test {
public:
    void SetUp() override {
        services.dialogs = &dialogs;
        services.snackBar = &snackBar;
        services.l10n = &l10n;
        services.onError = [this](std::exception_ptr) { ++uiErrors; };
        ReactionTarget target;
        // The target reads the fixture's fields on every call, so a test changes what the
        // reactions see by assigning them between calls.
        target.errorCode = [this] { return errorCode; };
        target.hasPendingUpdate = [this] { return !updates.empty(); };
        // Removes the front update, so a taken update is gone from the deque; returns nullopt when
        // it is empty.
        target.takePendingUpdate = [this]() -> std::optional<ClientUpdateInfo> {
            if (updates.empty()) return std::nullopt;
            auto update = updates.front();
            updates.pop_front();
            return update;
        };
        // Both remedies only bump their counter; count finishes without suspending.
        target.retryConnection = [this] { return count(&retries); };
        target.repairConnection = [this] { return count(&repairs); };
        target.openUpdateUrl = [this](const ClientUpdateInfo& info) { return open(this, info); };
        // ScreenScope wraps the screen object; NothingOpensOnceTheScreenIsGone shows that steps
        // scheduled after the frame do nothing once that object is destroyed.
        reactions = std::make_unique<ControllerReactions>(ScreenScope(&screen), services, target);
        connect();
    }

    void connect() {
        // Counts every changed signal seen while the bar is visible, which these tests treat as
        // one per shown notice.
        QObject::connect(&snackBar, &SnackBarHost::changed, [this] {
            if (snackBar.visible()) ++notices;
        });
    }

    static QCoro::Task<void> count(int* counter) {
        ++*counter;
        co_return;
    }
    // Records the URL, or an empty string when there is none, before the gate. A second tap that
    // starts no opening therefore leaves a single entry. After the gate it rethrows openFailure if
    // one is set.
    static QCoro::Task<void> open(Reactions* self, ClientUpdateInfo info) {
        self->openedUrls.push_back(info.downloadUrl.value_or(""));
        if (self->openGate) co_await self->openGate->pass();
        if (self->openFailure) std::rethrow_exception(self->openFailure);
    }

    // opened keeps closed entries as well, so top is the most recently opened dialog and
    // opened.size() counts every dialog ever shown.
    const ScriptedDialogHost::Opened& top() { return dialogs.opened.back(); }
    QObject* updateFlow() { return top().properties.value("flow").value<QObject*>(); }

    ScriptedDialogHost dialogs;
    SnackBarHost snackBar;
    L10n l10n;
    UiServices services;
    QObject screen;
    std::unique_ptr<ControllerReactions> reactions;
    std::optional<std::string> errorCode;
    std::deque<ClientUpdateInfo> updates;
    std::shared_ptr<testing::Gate> openGate;
    std::exception_ptr openFailure;
    std::vector<std::string> openedUrls;
    int retries = 0;
    int repairs = 0;
    int notices = 0;
    int uiErrors = 0;
};

TEST_F(Reactions, ACoreFailureGetsOneDialogPerEpisode) {
    errorCode = "proxy_port_in_use";
    // Two calls while the same code holds must still give a single dialog.
    reactions->_handleControllerEvents();
    reactions->_handleControllerEvents();
    ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
    settle();
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(top().type, "CoreFailureDialog");
    EXPECT_EQ(top().properties.value("code").toString(), "proxy_port_in_use");

    // "Close" with the same code still held: no new dialog.
    dialogs.close(top().id, false);
    // Waits until the reactions have seen the answer before checking that the code still held does
    // not reopen the dialog.
    ASSERT_TRUE(waitUntil([&] { return !reactions->coreFailureDialogOpen(); }));
    reactions->_handleControllerEvents();
    settle();
    EXPECT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(retries, 0);

    // The code cleared ends the episode; the next failure gets a new dialog.
    errorCode.reset();
    // One call with the code cleared resets the pending state, so the new code on the next call
    // opens a second dialog.
    reactions->_handleControllerEvents();
    EXPECT_FALSE(reactions->coreFailurePending());
    errorCode = "core_start_failed";
    reactions->_handleControllerEvents();
    ASSERT_TRUE(waitUntil([&] { return dialogs.opened.size() == 2u; }));
    EXPECT_EQ(top().properties.value("code").toString(), "core_start_failed");
}

TEST_F(Reactions, ConfirmRepairsAFailedDisconnectAndRetriesTheOthers) {
    struct Case {
        const char* code;
        int retries;
        int repairs;
    };
    // Confirm on disconnect_failed calls repairConnection; each other listed code calls
    // retryConnection instead.
    for (const Case& c : {Case{"disconnect_failed", 0, 1}, Case{"proxy_port_in_use", 1, 0},
                          Case{"system_proxy_failed", 1, 0}, Case{"core_start_failed", 1, 0}}) {
        SCOPED_TRACE(c.code);
        retries = repairs = 0;
        errorCode = c.code;
        reactions->_handleControllerEvents();
        ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
        EXPECT_EQ(top().properties.value("code").toString(), c.code);
        dialogs.close(top().id, true);
        ASSERT_TRUE(waitUntil([&] { return retries + repairs == 1; }));
        EXPECT_EQ(retries, c.retries);
        EXPECT_EQ(repairs, c.repairs);
        // Clears the code before the next case so that each case starts a new episode.
        errorCode.reset();
        reactions->_handleControllerEvents();
    }
}

TEST_F(Reactions, DismissingTheCoreFailureDialogRunsNoRemedy) {
    errorCode = "system_proxy_failed";
    reactions->_handleControllerEvents();
    ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
    // The barrier gives no button, so neither remedy may run.
    dialogs.dismissTop();
    ASSERT_TRUE(waitUntil([&] { return !reactions->coreFailureDialogOpen(); }));
    settle();
    EXPECT_EQ(retries + repairs, 0);
}

TEST_F(Reactions, AFailureEndedBeforeTheFrameGetsNoDialog) {
    // A repair in the same turn clears the code: a dialog after the frame would report a
    // failure that is gone, under the core start title for want of a code.
    errorCode = "disconnect_failed";
    reactions->_handleControllerEvents();
    errorCode.reset();
    reactions->_handleControllerEvents();
    // settle runs the after-frame step, which finds the code already cleared and opens nothing.
    settle();
    EXPECT_TRUE(dialogs.opened.empty());

    // Ended and back within one turn: still one dialog, with the code of the failure on hand.
    errorCode = "disconnect_failed";
    reactions->_handleControllerEvents();
    errorCode.reset();
    reactions->_handleControllerEvents();
    errorCode = "proxy_port_in_use";
    // Three calls within one turn still schedule a single dialog.
    reactions->_handleControllerEvents();
    settle();
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(top().properties.value("code").toString(), "proxy_port_in_use");
}

TEST_F(Reactions, NothingOpensOnceTheScreenIsGone) {
    errorCode = "proxy_port_in_use";
    updates.push_back({"1.2.0", "https://download.example.net/app"});
    auto shortLived = std::make_unique<QObject>();
    ReactionTarget target;
    target.errorCode = [this] { return errorCode; };
    target.hasPendingUpdate = [this] { return !updates.empty(); };
    // An error and an update are both pending, so neither path may open a dialog once the screen
    // object is destroyed.
    target.takePendingUpdate = [this]() -> std::optional<ClientUpdateInfo> { return updates.front(); };
    // A second ControllerReactions that shares the fixture's dialog host and snack bar, scoped to
    // an object the test can destroy.
    ControllerReactions scoped(ScreenScope(shortLived.get()), services, target);
    scoped._handleControllerEvents();
    // The screen item dies before the reactions scheduled after the frame run.
    shortLived.reset();
    settle();
    EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(Reactions, TheRoutingNoticeShowsOncePerFailure) {
    errorCode = "routing_switch_failed";
    // routing_switch_failed yields a snack bar notice, not a dialog; two calls during one failure
    // give one notice.
    reactions->_handleControllerEvents();
    reactions->_handleControllerEvents();
    settle();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(snackBar.text(), l10n.t(l10n::MessageId::ModeSwitchFailed));

    // A different code in between ends the episode, so the routing code shows its notice again.
    errorCode = "request_timeout";
    reactions->_handleControllerEvents();
    errorCode = "routing_switch_failed";
    reactions->_handleControllerEvents();
    settle();
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(Reactions, AnUpdateWithoutAddressOffersOnlyLaterAndIsNotPutBack) {
    // An update with no download URL: the dialog reports hasDownloadUrl as false, and the update
    // is taken from the deque when the dialog is shown.
    updates.push_back({"1.2.0", std::nullopt});
    reactions->_handleControllerEvents();
    reactions->_handleControllerEvents();
    ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
    settle();
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(top().type, "ClientUpdateDialog");
    EXPECT_EQ(updateFlow()->property("version").toString(), "1.2.0");
    EXPECT_FALSE(updateFlow()->property("hasDownloadUrl").toBool());
    EXPECT_TRUE(updates.empty()) << "taken from the controller";

    dialogs.dismissTop();
    ASSERT_TRUE(waitUntil([&] { return !reactions->updateDialogOpen(); }));
    // The deque is empty now, so hasPendingUpdate is false and nothing reopens.
    reactions->_handleControllerEvents();
    settle();
    EXPECT_EQ(dialogs.opened.size(), 1u) << "the taken update is not put back";
}

TEST_F(Reactions, AFailedOpeningKeepsTheDialogWithItsErrorLine) {
    updates.push_back({"1.2.0", "https://download.example.net/app"});
    // NetworkUnavailable counts as a failed opening: the flow marks openFailed and keeps the
    // dialog open.
    openFailure = std::make_exception_ptr(NetworkUnavailable());
    reactions->_handleControllerEvents();
    ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
    QObject* flow = updateFlow();
    // updateNow is invoked through the meta-object system because the flow is only known as a
    // QObject here.
    QMetaObject::invokeMethod(flow, "updateNow");
    ASSERT_TRUE(waitUntil([&] { return flow->property("openFailed").toBool(); }));
    EXPECT_FALSE(flow->property("opening").toBool());
    EXPECT_TRUE(dialogs.isOpen(top().id));
    EXPECT_EQ(openedUrls, std::vector<std::string>{"https://download.example.net/app"});

    // The next try clears the mark and, succeeding while topmost, closes the dialog.
    openFailure = nullptr;
    QMetaObject::invokeMethod(flow, "updateNow");
    // openFailed clears synchronously at the start of the new try.
    EXPECT_FALSE(flow->property("openFailed").toBool());
    ASSERT_TRUE(waitUntil([&] { return !dialogs.anyOpen(); }));
    ASSERT_TRUE(waitUntil([&] { return !reactions->updateDialogOpen(); }));
    EXPECT_EQ(uiErrors, 0);
}

TEST_F(Reactions, AnOpeningThatSucceedsUnderAnotherDialogLeavesItOpen) {
    updates.push_back({"1.2.0", "https://download.example.net/app"});
    // The gate holds the opening so that a second updateNow and another dialog can come first.
    // Once the update dialog is no longer topmost, a success must leave it open.
    openGate = std::make_shared<testing::Gate>();
    reactions->_handleControllerEvents();
    ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
    const int updateId = top().id;
    QObject* flow = updateFlow();
    QMetaObject::invokeMethod(flow, "updateNow");
    EXPECT_TRUE(flow->property("opening").toBool());
    QMetaObject::invokeMethod(flow, "updateNow");
    dialogs.open("ContactFallbackDialog");
    openGate->open();
    ASSERT_TRUE(waitUntil([&] { return !flow->property("opening").toBool(); }));
    EXPECT_TRUE(dialogs.isOpen(updateId));
    EXPECT_EQ(openedUrls.size(), 1u) << "a second tap while opening does nothing";
}

TEST_F(Reactions, AProgrammingErrorWhileOpeningIsPassedOn) {
    updates.push_back({"1.2.0", "https://download.example.net/app"});
    // A std::logic_error goes to the onError hook rather than setting openFailed, and opening
    // still ends false.
    openFailure = std::make_exception_ptr(std::logic_error("bug"));
    reactions->_handleControllerEvents();
    ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
    QObject* flow = updateFlow();
    QMetaObject::invokeMethod(flow, "updateNow");
    ASSERT_TRUE(waitUntil([&] { return uiErrors == 1; }));
    EXPECT_FALSE(flow->property("opening").toBool());
    EXPECT_FALSE(flow->property("openFailed").toBool());
}

}  // namespace
}  // namespace orvanel
