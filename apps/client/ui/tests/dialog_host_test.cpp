/*
 * Checks ScriptedDialogHost, the DialogHost the UI tests script: how an answer reaches an awaiting
 * coroutine and how the stack of open dialogs is tracked. awaitAnswer awaits answer(id) and
 * records the result in an Awaited, so a test can see whether and when the coroutine resumed.
 */
#include "apps/client/ui/foundation/dialogs/dialog_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>

#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using testing::waitUntil;

struct Awaited {
    bool done = false;
    DialogHost::Answer answer;
};

// Runs at once and suspends at answer until the dialog closes.
QCoro::Task<void> awaitAnswer(DialogHost& host, int id, Awaited& out) {
    out.answer = co_await host.answer(id);
    out.done = true;
}

TEST(DialogHost, AnswersArriveOnALaterTurnWithTheButtonOrNothing) {
    struct Case {
        const char* name;
        QVariant closeWith;  // invalid: the barrier
        DialogHost::Answer expected;
    };
    const Case cases[] = {
        {"confirm", true, true}, {"other button", false, false}, {"barrier", QVariant(), std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDialogHost host;
        const int id = host.open("Any");
        Awaited awaited;
        awaitAnswer(host, id, awaited);
        if (c.closeWith.isValid()) {
            host.close(id, c.closeWith);
        } else {
            host.dismissTop();
        }
        // Closing must not resume the awaiting coroutine synchronously; it resumes on a later
        // turn, which waitUntil lets run.
        EXPECT_FALSE(awaited.done) << "resumed inside the close";
        EXPECT_FALSE(host.isOpen(id));
        ASSERT_TRUE(waitUntil([&] { return awaited.done; }));
        EXPECT_EQ(awaited.answer, c.expected);
    }
}

TEST(DialogHost, StacksAndKnowsTheTopmost) {
    ScriptedDialogHost host;
    EXPECT_FALSE(host.anyOpen());
    const int lower = host.open("Lower");
    const int upper = host.open("Upper");
    EXPECT_TRUE(host.anyOpen());
    EXPECT_TRUE(host.isTopmost(upper));
    EXPECT_FALSE(host.isTopmost(lower));
    EXPECT_EQ(host.openTypes(), (QStringList{"Lower", "Upper"}));
    host.close(upper);
    EXPECT_TRUE(host.isTopmost(lower));
    // Closing an id that is no longer open changes nothing.
    host.close(upper, true);  // already closed: nothing
    host.close(lower);
    EXPECT_FALSE(host.anyOpen());
}

}  // namespace
}  // namespace orvanel
