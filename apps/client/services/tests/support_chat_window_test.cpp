#include "apps/client/services/support_chat_window.h"

#include <gtest/gtest.h>

#include "engine/calls/channel_errors.h"
#include "core/app_core/testing/run_sync.h"
#include "engine/qt/in_process_channel_pair.h"
#include "tessaline/testing/fake_plugin.h"

namespace orvanel {
namespace {

using engine::Value;
using engine::ValueMap;
using tessaline::testing::FakePlugin;
using testing::runSync;

constexpr char kChat[] = "https://chat.test/chat/embed/?website_id=w&locale=es";

class SupportChatWindowTest : public ::testing::Test {
protected:
    engine::InProcessChannelPair pair;
    FakePlugin plugin{pair.host()};
    tessaline::BrowserRuntime runtime{pair.application(), plugin.binder()};

    bool open(QString folder = "/data/Orvanel/Crisp") {
        return runSync(openCrispSupportWindow(runtime, kChat, [folder] { return folder; }));
    }
};

TEST_F(SupportChatWindowTest, OpensTheChatWithItsSettingsAndRule) {
    EXPECT_TRUE(open());
    EXPECT_EQ(plugin.methods(),
              (std::vector<std::string>{"isWebviewAvailable", "create", "setUrlRequestEnabled", "launch"}));
    const Value created = plugin.lastArguments("create");
    const ValueMap& settings = *created.map();
    EXPECT_EQ(*settings.find("windowWidth"), Value(430));
    EXPECT_EQ(*settings.find("windowHeight"), Value(640));
    EXPECT_EQ(*settings.find("title"), Value("Crisp"));
    EXPECT_EQ(*settings.find("titleBar"), Value(15));
    EXPECT_EQ(*settings.find("useWindowPositionAndSize"), Value(false));
    EXPECT_EQ(*settings.find("openHidden"), Value(false));
    EXPECT_EQ(*settings.find("brightness"), Value(-1));
    EXPECT_EQ(*settings.find("userDataFolderWindows"), Value("/data/Orvanel/Crisp"));
    EXPECT_EQ(*settings.find("denyCameraAndMicrophone"), Value(false));
    EXPECT_EQ(*plugin.lastArguments("launch").map()->find("url"), Value(kChat));

    struct Case {
        const char* url;
        bool allowed;
    };
    const Case rule[] = {
        {"https://chat.test/other?x=1#f", true},
        {"HTTPS://Chat.Test/", true},
        {"http://chat.test/", false},
        {"https://user@chat.test/", false},
        {"https://user:pass@chat.test/", false},
        {"https:///no-host", false},
        {"https:relative", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"not an address", false},
    };
    for (const auto& c : rule) {
        EXPECT_EQ(isAllowedSupportChatNavigation(c.url), c.allowed) << c.url;
        auto reply = plugin.send("onUrlRequest", Value(ValueMap{{"id", Value(1)}, {"url", Value(c.url)}}));
        EXPECT_EQ(reply.value, Value(c.allowed)) << c.url;
    }

    // Each call opens a new window.
    EXPECT_TRUE(open());
    EXPECT_EQ(runtime.browsers().size(), 2u);
}

TEST_F(SupportChatWindowTest, FailuresAnswerFalseAndCloseAWindowAlreadyMade) {
    struct Case {
        const char* name;
        std::string method;
        FakePlugin::Answer answer;
        QString folder;
        std::vector<std::string> calls;
    };
    const auto failure = FakePlugin::Answer::failure("plugin_error", "failed");
    const auto missing = FakePlugin::Answer::notImplemented();
    const Case cases[] = {
        {"no web views",
         "isWebviewAvailable",
         FakePlugin::Answer::success(false),
         "/d",
         {"isWebviewAvailable"}},
        {"availability fails", "isWebviewAvailable", failure, "/d", {"isWebviewAvailable"}},
        {"no plug-in", "isWebviewAvailable", missing, "/d", {"isWebviewAvailable"}},
        {"no data folder", "", {}, "", {"isWebviewAvailable"}},
        {"create fails", "create", failure, "/d", {"isWebviewAvailable", "create"}},
        {"rule fails",
         "setUrlRequestEnabled",
         failure,
         "/d",
         {"isWebviewAvailable", "create", "setUrlRequestEnabled", "close"}},
        {"launch fails",
         "launch",
         failure,
         "/d",
         {"isWebviewAvailable", "create", "setUrlRequestEnabled", "launch", "close"}},
        {"launch missing",
         "launch",
         missing,
         "/d",
         {"isWebviewAvailable", "create", "setUrlRequestEnabled", "launch"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::InProcessChannelPair channels;
        FakePlugin fake(channels.host());
        tessaline::BrowserRuntime fresh(channels.application(), fake.binder());
        if (!c.method.empty()) fake.script(c.method, c.answer);
        // The quiet close also swallows a failing close.
        fake.script("close", failure);
        const QString folder = c.folder;
        EXPECT_FALSE(runSync(openCrispSupportWindow(fresh, kChat, [folder] { return folder; })));
        EXPECT_EQ(fake.methods(), c.calls);
    }
}

TEST_F(SupportChatWindowTest, OtherFailuresPassOn) {
    plugin.script("create", FakePlugin::Answer::success(ValueMap{{"windowHandle", Value(1)}}));
    EXPECT_THROW(open(), UnexpectedChannelValue);

    engine::InProcessChannelPair channels;
    tessaline::BrowserRuntime unbound(channels.application(), []() -> tessaline::NavigationExports {
        throw std::runtime_error("no library");
    });
    EXPECT_THROW(runSync(openCrispSupportWindow(unbound, kChat, [] { return QString("/d"); })),
                 std::runtime_error);
}

TEST_F(SupportChatWindowTest, QuietCloseIgnoresChannelErrorsAndAbsentWindows) {
    runSync(closeWebviewQuietly(nullptr));
    auto view = runSync(runtime.createWebview(supportChatWindowConfiguration("/d")));
    plugin.script("close", FakePlugin::Answer::failure("close_failed", "busy"));
    runSync(closeWebviewQuietly(view));
    plugin.script("close", FakePlugin::Answer::success());
    runSync(closeWebviewQuietly(view));
    EXPECT_EQ(plugin.methods(), (std::vector<std::string>{"create", "close", "close"}));
}

TEST(SupportChatDataFolderTest, IsTheApplicationDataLocationsCrispFolder) {
    const QString folder = supportChatDataFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.endsWith("/Crisp"));
}

}  // namespace
}  // namespace orvanel
