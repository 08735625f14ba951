/*
 * Checks the URL launcher plug-in from the application's side of its channel. Each check builds a
 * manual dispatcher, a plug-in with a recording opener in place of the shell, and an
 * application-side channel. It then calls a method, runs the dispatcher and inspects both the
 * reply and the addresses the opener received.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/core/tests/fake_host_system.h"
#include "host/entry/win32/url_launcher_plugin_win32.h"

namespace orvanel::host {
namespace {

// Addresses that pass the filter reach the opener unchanged, with an uppercase scheme allowed. The
// answer is whatever the opener returned. The third case shows that an address the shell declines
// still reaches the opener but answers false.
TEST(UrlLauncherPluginTest, OpensHttpsAddressesOnlyAndAnswersWhetherTheShellTookThem) {
    struct Case {
        engine::Value argument;
        bool shellTakes;
        bool answer;
        std::vector<std::wstring> opened;
    };
    const Case cases[] = {
        {"https://portal.example/plans?a=1", true, true, {L"https://portal.example/plans?a=1"}},
        {"HTTPS://portal.example/", true, true, {L"HTTPS://portal.example/"}},
        {"https://portal.example/", false, false, {L"https://portal.example/"}},
        // Text the shell would run or open as a file never reaches it.
        {"http://portal.example/", true, false, {}},
        {"C:\\Windows\\System32\\calc.exe", true, false, {}},
        {"file:///C:/Windows/System32/calc.exe", true, false, {}},
        {"https://", true, false, {}},
        {"https://portal.example/\r\nx", true, false, {}},
    };
    for (const Case& c : cases) {
        // Labels any failure with the argument's text, or with an empty label when the argument is
        // not text.
        SCOPED_TRACE(c.argument.string() ? *c.argument.string() : "");
        // A fresh dispatcher and plug-in per case, so no reply or recorded address carries over
        // into the next case.
        testing::ManualDispatcher dispatcher;
        std::vector<std::wstring> opened;
        UrlLauncherPlugin plugin(dispatcher.host(), [&](const std::wstring& address) {
            opened.push_back(address);
            return c.shellTakes;
        });
        engine::MethodChannel app(dispatcher.app(), kUrlLauncherChannel);
        std::optional<engine::MethodReply> reply;
        app.invokeMethod("launch", c.argument, [&](const engine::MethodReply& r) { reply = r; });
        // Runs the dispatcher's pending work so the call reaches the plug-in and its reply comes
        // back before the checks.
        dispatcher.RunUntilIdle();
        // A refused address is still a successful reply whose value is false, not an error.
        ASSERT_TRUE(reply && reply->isSuccess());
        EXPECT_EQ(reply->value.toBool(), c.answer);
        EXPECT_EQ(opened, c.opened);
    }
}

TEST(UrlLauncherPluginTest, RefusesOtherArgumentsAndMethods) {
    testing::ManualDispatcher dispatcher;
    int opened = 0;
    // The opener counts its calls; the final check proves that neither call reached it.
    UrlLauncherPlugin plugin(dispatcher.host(), [&](const std::wstring&) { return ++opened > 0; });
    engine::MethodChannel app(dispatcher.app(), kUrlLauncherChannel);
    std::vector<engine::MethodReply> replies;
    app.invokeMethod("launch", engine::Value(42),
                     [&](const engine::MethodReply& r) { replies.push_back(r); });
    // The method name is not one the plug-in serves, though the argument is a valid https address.
    app.invokeMethod("canLaunch", "https://portal.example/",
                     [&](const engine::MethodReply& r) { replies.push_back(r); });
    dispatcher.RunUntilIdle();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].isError());
    EXPECT_EQ(replies[0].error.code, "argument_error");
    EXPECT_TRUE(replies[1].isNotImplemented());
    EXPECT_EQ(opened, 0);
}

}  // namespace
}  // namespace orvanel::host
