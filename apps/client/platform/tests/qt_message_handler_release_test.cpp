#include <gtest/gtest.h>

#include <QDebug>
#include <QUrl>
#include <QtGlobal>

#include "apps/client/platform/qt_message_handler.h"

namespace orvanel {
namespace {

// Built as a release build would be: Qt's own messages reach no output.
TEST(QtMessageHandlerReleaseTest, QtMessagesReachNoOutput) {
    ASSERT_FALSE(qtMessagesShown());
    const QtMessageHandler previous = qInstallMessageHandler(handleQtMessage);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    qWarning() << QUrl("https://panel.example/api/v1/client/subscribe?token=secret-token");
    qCritical("request to %s failed", "https://panel.example/?token=secret-token");
    qInfo("info");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    qInstallMessageHandler(previous);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace orvanel
