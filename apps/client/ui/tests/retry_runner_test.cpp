/*
 * Tests for runWithRetryDialog, which runs a page action and, on an error code, offers a
 * PageLoadFailureDialog whose reload answer runs the action again. The fixture's action counts
 * runs and moves the next scripted code into errorCode, which the RetryTarget reports alongside
 * busy. Each test starts the runner as a detached coroutine scoped to a QObject and then answers
 * or dismisses dialogs through the scripted host. finished is set once the runner returns.
 */
#include "apps/client/ui/foundation/flows/retry_runner.h"

#include <gtest/gtest.h>

#include <QObject>
#include <memory>

#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/testing/fake_clipboard.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::waitUntil;

// A page action over a scripted controller: each run sets the next scripted error code.
class RetryRunner : public ::testing::Test {
public:
    void SetUp() override {
        services.dialogs = &dialogs;
        services.clipboard = &clipboard;
        services.l10n = &l10n;
        services.onError = [](std::exception_ptr) { ADD_FAILURE() << "ui error"; };
        target.errorCode = [this] { return errorCode; };
        target.busy = [this] { return busy; };
    }

    void start(bool guarded = false) {
        // Each run takes the first scripted code or leaves no error when the script is empty.
        auto action = [this]() -> QCoro::Task<void> {
            ++runs;
            errorCode = codes.empty() ? std::nullopt : std::optional<std::string>(codes.front());
            if (!codes.empty()) codes.erase(codes.begin());
            co_return;
        };
        // Started and never awaited; the screen member is the scope object.
        [](RetryRunner* self, std::function<QCoro::Task<void>()> act, bool isGuarded) -> QCoro::Task<void> {
            co_await runWithRetryDialog(ScreenScope(&self->screen), self->services, self->target, act,
                                        isGuarded);
            self->finished = true;
        }(this, action, guarded);
    }

    bool flowTimedOut(std::size_t index) {
        QObject* flow = dialogs.opened.at(index).properties.value("flow").value<QObject*>();
        // False when the dialog has no flow object as well as when its flow is not timed out.
        return flow != nullptr && flow->property("timedOut").toBool();
    }

    ScriptedDialogHost dialogs;
    testing::FakeClipboard clipboard;
    L10n l10n;
    UiServices services;
    RetryTarget target;
    QObject screen;
    std::vector<std::string> codes;
    std::optional<std::string> errorCode;
    bool busy = false;
    int runs = 0;
    bool finished = false;
};

TEST_F(RetryRunner, SuccessShowsNoDialog) {
    start();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(RetryRunner, ATimeoutOffersReloadWhichRepeatsUntilDismissed) {
    // A timeout first, then another error, so the second dialog must not read as timed out.
    codes = {"request_timeout", "api_unavailable"};
    start();
    ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
    EXPECT_EQ(dialogs.opened.back().type, "PageLoadFailureDialog");
    EXPECT_TRUE(flowTimedOut(0));
    // Answering true is Reload: the action runs again and a second dialog opens for the new error.
    dialogs.close(dialogs.opened.back().id, true);
    ASSERT_TRUE(waitUntil([&] { return dialogs.opened.size() == 2 && dialogs.anyOpen(); }));
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(flowTimedOut(1)) << "another code is \"Unable to load\"";
    dialogs.dismissTop();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // Dismissing does not run the action again.
    EXPECT_EQ(runs, 2);
}

TEST_F(RetryRunner, TheOtherAnswerEndsTheLoop) {
    codes = {"api_unavailable"};
    start();
    ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
    // Answering false ends the loop without another run.
    dialogs.close(dialogs.opened.back().id, false);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(runs, 1);
}

TEST_F(RetryRunner, AScreenThatWentAwayGetsNoDialog) {
    codes = {"api_unavailable"};
    // The action destroys the scope object during its own run, so the runner finds the screen gone
    // before it could show a dialog.
    auto gone = std::make_unique<QObject>();
    auto action = [&]() -> QCoro::Task<void> {
        ++runs;
        errorCode = "api_unavailable";
        gone.reset();
        co_return;
    };
    [](RetryRunner* self, QObject* scopeObject, std::function<QCoro::Task<void>()> act) -> QCoro::Task<void> {
        co_await runWithRetryDialog(ScreenScope(scopeObject), self->services, self->target, act, false);
        self->finished = true;
    }(this, gone.get(), action);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(RetryRunner, AGuardedActionOnABusyControllerNeitherRunsNorShowsADialog) {
    busy = true;
    // A leftover code from another operation: a guarded action on a busy controller must neither
    // run nor show a dialog for it.
    errorCode = "another_operations_code";
    start(true);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(dialogs.opened.empty());
    // Not guarded (the refresh): runs even while busy.
    finished = false;
    // Unguarded, the action runs even while busy. The script is empty, so the run leaves no error.
    start(false);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace orvanel
