#include "apps/client/platform/qt_message_handler.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QUrl>

namespace orvanel {
namespace {

TEST(QtMessageHandlerTest, AddressesAreCutToSchemeAndHost) {
    const std::pair<const char*, const char*> cases[] = {
        // Subscription addresses: the token in the query or in the path.
        {"https://sub.example/api/v1/client/subscribe?token=s3cr3t", "https://sub.example"},
        {"https://sub.example/sub/subscribe/tok123", "https://sub.example"},
        {"https://s.example:8443/subscribe/a%2Fb?flag=clash#frag", "https://s.example"},
        // Quick-login addresses, as the panel gives them and as the portal re-addresses them.
        {"https://other.example/x#/login?verify=ab%26c+d&redirect=plan", "https://other.example"},
        {"https://panel.example/#/login?verify=ticket&redirect=dashboard", "https://panel.example"},
        // Version check and panel requests with the token or ticket elsewhere.
        {"https://panel.example/api/v1/client/app/getVersion?token=abc", "https://panel.example"},
        {"https://user:password@panel.example:443/api", "https://panel.example"},
        {"https://[2001:db8::1]:8443/subscribe/t", "https://[2001:db8::1]"},
        {"https://panel.example?token=abc", "https://panel.example"},
        // Inside longer Qt warnings, quoted or not; several in one message.
        {"QNetworkReplyHttpImpl: error for QUrl(\"https://sub.example/subscribe/tok?token=x\") (code 5)",
         "QNetworkReplyHttpImpl: error for QUrl(\"https://sub.example\") (code 5)"},
        {"redirect from http://a.example/p?t=1 to https://b.example/q#/login?verify=v refused",
         "redirect from http://a.example to https://b.example refused"},
        {"qt.network.ssl: <https://h.example/path?q> 'wss://w.example/socket?ticket=t'",
         "qt.network.ssl: <https://h.example> 'wss://w.example"},
        {"no address here: a:b, 10:30", "no address here: a:b, 10:30"},
        {"dangling ://", "dangling ://"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(withAddressesCut(QString::fromUtf8(text)).toStdString(), expected) << text;
}

// The development build lets Qt's messages through, and nothing of an address but its
// scheme and host reaches the output.
TEST(QtMessageHandlerTest, ShownMessagesCarryNoPathOrQuery) {
    if (!qtMessagesShown()) GTEST_SKIP() << "this build keeps Qt's messages out of every output";
    const QtMessageHandler previous = qInstallMessageHandler(handleQtMessage);
    ::testing::internal::CaptureStderr();
    qWarning() << "request failed:" << QUrl("https://sub.example/api/v1/client/subscribe?token=secret-token");
    qWarning("opening %s", "https://panel.example/#/login?verify=secret-ticket&redirect=dashboard");
    const std::string err = ::testing::internal::GetCapturedStderr();
    qInstallMessageHandler(previous);
    EXPECT_NE(err.find("request failed: QUrl(\"https://sub.example\")"), std::string::npos) << err;
    EXPECT_NE(err.find("opening https://panel.example"), std::string::npos) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    EXPECT_EQ(err.find("subscribe"), std::string::npos) << err;
}

}  // namespace
}  // namespace orvanel
