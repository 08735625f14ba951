/*
 * Tests for renewalPhaseFor and for the renewal dialog flow that showRenewalFlow drives over a
 * scripted RenewalTarget. The fixture gives the flow a scripted dialog host, a fake clipboard,
 * L10n and an onError that fails the test. openPlans and refreshSnapshot each count their call,
 * wait at a new gate and then take the next scripted error code. Each test starts the flow as a
 * detached coroutine and steers it through the dialog's "flow" object: it reads the phase, invokes
 * confirm or reload, releases gates and dismisses the dialog. finished becomes true once
 * showRenewalFlow returns.
 */
#include "apps/client/ui/connect/renewal_flow.h"

#include <gtest/gtest.h>

#include <QObject>
#include <deque>
#include <memory>

#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/testing/fake_clipboard.h"
#include "core/app_core/testing/gate.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::Gate;
using testing::waitUntil;

TEST(RenewalPhaseFor, ErrorCodesChooseThePhase) {
    // No error code keeps the given phase; request_timeout becomes timedOut and api_unavailable
    // becomes failed.
    EXPECT_EQ(renewalPhaseFor(std::nullopt, RenewalPhase::confirmation), RenewalPhase::confirmation);
    EXPECT_EQ(renewalPhaseFor(std::string("request_timeout"), RenewalPhase::confirmation),
              RenewalPhase::timedOut);
    EXPECT_EQ(renewalPhaseFor(std::string("api_unavailable"), RenewalPhase::confirmation),
              RenewalPhase::failed);
}

// The dialog over a scripted controller: each openPlans and refreshSnapshot waits at its own
// gate, then leaves the next scripted error code.
class RenewalFlowTest : public ::testing::Test {
public:
    void SetUp() override {
        services.dialogs = &dialogs;
        services.clipboard = &clipboard;
        services.l10n = &l10n;
        services.onError = [](std::exception_ptr) { ADD_FAILURE() << "ui error"; };
        target.openPlans = [this]() { return step(&opens, openGates); };
        target.refreshSnapshot = [this]() { return step(&refreshes, refreshGates); };
        target.errorCode = [this] { return errorCode; };
        target.busy = [this] { return busy; };
    }

    QCoro::Task<void> step(int* count, std::deque<std::shared_ptr<Gate>>& gates) {
        // The count rises before the wait, so a test can see a step in flight before releasing it.
        ++*count;
        auto gate = std::make_shared<Gate>();
        gates.push_back(gate);
        co_await gate->pass();
        // An empty script leaves no error, and each step consumes at most one code.
        errorCode = codes.empty() ? std::nullopt : codes.front();
        if (!codes.empty()) codes.pop_front();
    }

    void start() {
        // The coroutine is started and never awaited; it runs until its first suspension and
        // writes finished through the fixture pointer when the flow ends.
        [](RenewalFlowTest* self) -> QCoro::Task<void> {
            co_await showRenewalFlow(self->services, self->target);
            self->finished = true;
        }(this);
        ASSERT_TRUE(waitUntil([&] { return dialogs.anyOpen(); }));
        // The flow must open exactly a RenewalDialog first.
        ASSERT_EQ(dialogs.opened.back().type, "RenewalDialog");
    }
    QString phase() {
        // Reads the first dialog opened in this run, so tests clear dialogs.opened before each
        // start(). Returns "gone" when the flow object is missing.
        QObject* flow = dialogs.opened.front().properties.value("flow").value<QObject*>();
        return flow != nullptr ? flow->property("phase").toString() : QString("gone");
    }
    void invoke(const char* method) {
        QObject* flow = dialogs.opened.front().properties.value("flow").value<QObject*>();
        ASSERT_TRUE(QMetaObject::invokeMethod(flow, method));
    }
    // Lets the oldest held step of the list finish.
    void release(std::deque<std::shared_ptr<Gate>>& gates) {
        // Waits for the step to begin before opening its gate, and releases gates in call order.
        ASSERT_TRUE(waitUntil([&] { return !gates.empty(); }));
        gates.front()->open();
        gates.pop_front();
    }

    ScriptedDialogHost dialogs;
    testing::FakeClipboard clipboard;
    L10n l10n;
    UiServices services;
    RenewalTarget target;
    std::deque<std::optional<std::string>> codes;
    std::optional<std::string> errorCode;
    std::deque<std::shared_ptr<Gate>> openGates, refreshGates;
    bool busy = false;
    bool finished = false;
    int opens = 0;
    int refreshes = 0;
};

TEST_F(RenewalFlowTest, OpensConfirmsRefreshesAndCloses) {
    start();
    EXPECT_EQ(phase(), "opening");
    // The plan page is not opened in the same turn that start() returns in.
    EXPECT_EQ(opens, 0) << "the plan page waits until the dialog has had its turn to appear";
    ASSERT_TRUE(waitUntil([&] { return opens == 1; }));
    release(openGates);
    ASSERT_TRUE(waitUntil([&] { return phase() == "confirmation"; }));
    invoke("confirm");
    // confirm moves straight to refreshing, before the refresh step is released.
    EXPECT_EQ(phase(), "refreshing");
    release(refreshGates);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // A successful refresh closes the dialog and ends the flow.
    EXPECT_FALSE(dialogs.anyOpen());
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RenewalFlowTest, EveryStepFailureLeadsToItsPhaseAndReloadOpensAgain) {
    struct Row {
        bool refreshStep;
        const char* code;
        const char* phase;
    };
    const Row rows[] = {
        {false, "request_timeout", "timedOut"},
        {false, "portal_unavailable", "failed"},
        {true, "request_timeout", "timedOut"},
        {true, "api_unavailable", "failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.refreshStep << " " << row.code);
        // Fixture state is reset per row; refreshes is left as is because no row checks it.
        dialogs.opened.clear();
        finished = false;
        opens = 0;
        codes.clear();
        errorCode.reset();
        start();
        if (row.refreshStep) {
            // The first code belongs to the open step (no error), the second to the refresh step.
            codes = {std::nullopt, std::string(row.code)};
            release(openGates);
            ASSERT_TRUE(waitUntil([&] { return phase() == "confirmation"; }));
            invoke("confirm");
            release(refreshGates);
        } else {
            codes = {std::string(row.code)};
            release(openGates);
        }
        ASSERT_TRUE(waitUntil([&] { return phase() == row.phase; }));
        EXPECT_TRUE(dialogs.anyOpen());
        invoke("reload");
        EXPECT_EQ(phase(), "opening");
        // Two opens: the first try and the one made by reload.
        EXPECT_EQ(opens, 2) << "Reload opens the plan page again";
        release(openGates);
        ASSERT_TRUE(waitUntil([&] { return phase() == "confirmation"; }));
        // Dismissing from confirmation ends the flow.
        dialogs.dismissTop();
        ASSERT_TRUE(waitUntil([&] { return finished; }));
    }
}

TEST_F(RenewalFlowTest, ABusyControllerFailsInsteadOfReadingAnOldCode) {
    // The controller is busy with no error code: the flow fails without calling openPlans.
    busy = true;
    errorCode.reset();
    start();
    ASSERT_TRUE(waitUntil([&] { return phase() == "failed"; }));
    EXPECT_EQ(opens, 0);
    busy = false;
    invoke("reload");
    // Once the controller is free, reload calls openPlans within the same call.
    EXPECT_EQ(opens, 1);
    release(openGates);
    ASSERT_TRUE(waitUntil([&] { return phase() == "confirmation"; }));
    dialogs.dismissTop();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST_F(RenewalFlowTest, TheBarrierClosesInEveryPhaseAndARunningStepStillEnds) {
    // closed before its first turn: no plan page is opened behind a dialog the user dismissed
    start();
    dialogs.dismissTop();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // Processing events gives any late open a chance to run; none may.
    QCoreApplication::processEvents();
    EXPECT_EQ(opens, 0);

    // opening, and the page request still finishes unseen
    finished = false;
    dialogs.opened.clear();
    start();
    ASSERT_TRUE(waitUntil([&] { return opens == 1; }));
    dialogs.dismissTop();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // The open step is still released after the flow has ended, and it completes without being
    // repeated.
    release(openGates);
    QCoreApplication::processEvents();
    EXPECT_EQ(opens, 1);

    // refreshing: the refresh still lands
    finished = false;
    dialogs.opened.clear();
    start();
    release(openGates);
    ASSERT_TRUE(waitUntil([&] { return phase() == "confirmation"; }));
    invoke("confirm");
    dialogs.dismissTop();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    release(refreshGates);
    // The refresh started before the dismissal runs to its end.
    ASSERT_TRUE(waitUntil([&] { return refreshes == 1 && refreshGates.empty(); }));

    // confirmation and failed
    for (const char* code : {"", "api_unavailable"}) {
        finished = false;
        dialogs.opened.clear();
        // An empty string stands for no error code, which leads to confirmation; api_unavailable
        // leads to failed.
        codes = {*code ? std::optional<std::string>(code) : std::nullopt};
        start();
        release(openGates);
        ASSERT_TRUE(waitUntil([&] { return phase() != "opening"; }));
        dialogs.dismissTop();
        ASSERT_TRUE(waitUntil([&] { return finished; }));
    }
}

}  // namespace
}  // namespace orvanel
