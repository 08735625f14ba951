/*
 * Tests the helpers behind messages from a page to the application. They cover the origin of an
 * address, the parsing of token-prefixed JSON, and the check of a claimed page address against the
 * sender's origin. One test then runs onJavaScriptMessage events through BrowserRuntime and
 * FakePlugin to per-name handlers. Another checks that the bridge script embeds the token safely.
 */
#include "tessaline/page_message.h"

#include <gtest/gtest.h>

#include "core/app_core/testing/run_sync.h"
#include "engine/qt/in_process_channel_pair.h"
#include "tessaline/bridge_script.h"
#include "tessaline/browser_runtime.h"
#include "tessaline/testing/fake_plugin.h"

namespace orvanel::tessaline {
namespace {

using engine::Value;
using engine::ValueMap;

TEST(PageMessageTest, OriginsOfPageAddresses) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://chat.test/a?b#c", "https://chat.test"},
        {"https://chat.test:443/", "https://chat.test"},
        {"https://chat.test:8443/", "https://chat.test:8443"},
        {"http://chat.test:80/", "http://chat.test"},
        {"http://[::1]:81/", "http://[::1]:81"},
        {"file:///home/page.html", "file://"},
        {"data:text/html,hi", "null"},
        {"about:blank", "null"},
        {"https:///nohost", "null"},
        {"not an address", "null"},
        {"", "null"},
    };
    for (const auto& [address, origin] : cases) EXPECT_EQ(pageOrigin(address), origin) << address;
}

TEST(PageMessageTest, OnlyTokenPrefixedObjectsWithATextNameAreMessages) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    // The rejects are: no token prefix, a token with its first four characters changed, a
    // non-object, a non-text name, a missing name and invalid JSON.
    const std::string rejected[] = {
        R"({"name":"a"})",       "ffff" + token.substr(4) + R"({"name":"a"})",
        token + R"(["name"])",   token + R"({"name":1})",
        token + R"({"data":1})", token + "{not json",
    };
    for (const auto& message : rejected) EXPECT_FALSE(parsePageMessage(message, token)) << message;

    auto parsed =
        parsePageMessage(token + R"({"name":"n","data":{"k":[1]},"url":"https://a.test/p"})", token);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "n");
    EXPECT_EQ(parsed->dataJson, R"({"k":[1]})");
    EXPECT_EQ(parsed->url, std::optional<std::string>("https://a.test/p"));
    // A non-text url is dropped rather than failing the message, and missing data becomes the JSON
    // text null.
    EXPECT_EQ(parsePageMessage(token + R"({"name":"n","url":5})", token)->url, std::nullopt);
    EXPECT_EQ(parsePageMessage(token + R"({"name":"n"})", token)->dataJson, "null");
}

TEST(PageMessageTest, TheClaimedAddressNeedsTheSendersOrigin) {
    struct Case {
        std::optional<std::string> claimed;
        std::optional<std::string> source;
        bool kept;
    };
    // A claim is kept only when its origin equals the source's and is not "null"; ":443" still
    // matches because the default port is dropped.
    const Case cases[] = {
        {"https://a.test/p", "https://a.test/other", true},
        {"https://a.test:443/p", "https://a.test/", true},
        {"https://b.test/p", "https://a.test/", false},
        {"http://a.test/p", "https://a.test/", false},
        {"file:///x", "file:///y", true},
        {"data:text/html,x", "data:text/html,y", false},  // origin "null" never vouches
        {"https://a.test/p", std::nullopt, false},
        {std::nullopt, "https://a.test/", false},
        {"https://a.test/ bad", "https://a.test/", false},
    };
    for (const auto& c : cases) {
        auto kept = trustedPageUrl(c.claimed, c.source);
        EXPECT_EQ(kept.has_value(), c.kept) << c.claimed.value_or("-") << " from " << c.source.value_or("-");
        if (c.kept) {
            EXPECT_EQ(kept, c.claimed);
        }
    }
}

TEST(PageMessageTest, MessagesReachOnlyARegisteredHandlerOfAnOpenWindow) {
    engine::InProcessChannelPair pair;
    testing::FakePlugin plugin(pair.host());
    BrowserRuntime runtime(pair.application(), plugin.binder());
    // A default configuration is enough; the fake's default create answers id 1.
    auto view = orvanel::testing::runSync(runtime.createWebview({}));
    const std::string token = view->bridgeToken();
    auto message = [&](const std::string& body, std::optional<std::string> source) {
        ValueMap arguments{{"id", Value(view->viewId())}, {"message", Value(body)}};
        // The source is left out entirely when absent, so the runtime sees no sender origin.
        if (source) arguments.set("source", *source);
        EXPECT_TRUE(plugin.send("onJavaScriptMessage", Value(arguments)).isSuccess());
    };

    message(token + R"({"name":"hello","data":1})", "https://a.test/");  // no handler yet: dropped

    std::vector<std::pair<std::string, std::optional<std::string>>> received;
    view->setMessageHandler("hello", [&](const std::string& data, const std::optional<std::string>& url) {
        received.emplace_back(data, url);
    });
    message(token + R"({"name":"hello","data":1,"url":"https://a.test/p"})", "https://a.test/");
    // From a mismatched source the message still arrives, but its url is dropped, as received[1]
    // shows.
    message(token + R"({"name":"hello","data":2,"url":"https://a.test/p"})", "https://evil.test/");
    // A name without a handler is dropped, and so is a message without the token prefix.
    message(token + R"({"name":"other","data":3})", "https://a.test/");
    message(R"({"name":"hello","data":4})", "https://a.test/");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::pair<std::string, std::optional<std::string>>{"1", "https://a.test/p"}));
    EXPECT_EQ(received[1], (std::pair<std::string, std::optional<std::string>>{"2", std::nullopt}));

    // Closing the window removes its handlers.
    plugin.send("onWindowClose", Value(ValueMap{{"id", Value(view->viewId())}}));
    EXPECT_FALSE(view->hasMessageHandler("hello"));
}

TEST(BridgeScriptTest, CarriesTheTokenAsAStringLiteral) {
    const std::string token = makeBridgeToken();
    const std::string script = bridgeScript(token);
    EXPECT_NE(script.find("var token = \"" + token + "\";"), std::string::npos);
    EXPECT_NE(script.find("tessaline bridge is unavailable"), std::string::npos);
    // A token containing a quote never appears raw in the script.
    EXPECT_EQ(bridgeScript("a\"b").find("a\"b"), std::string::npos);
}

}  // namespace
}  // namespace orvanel::tessaline
