#include "apps/client/entry/runtime_hooks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <functional>
#include <memory>
#include <stdexcept>

#include "apps/client/platform/testing/local_app_data_scope.h"
#include "apps/client/services/local_diagnostic_service.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/run_sync.h"
#include "engine/core/method_channel.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel {
namespace {

QCoro::Task<void> failingTask() {
    throw std::runtime_error("failed at https://user:secret@panel.test/path?token=abc");
    co_return;
}

struct HookFixture {
    testing::LocalAppDataScope scope;
    std::shared_ptr<LocalDiagnosticService> diagnostics = std::make_shared<LocalDiagnosticService>();
    engine::InProcessChannelPair pair;
    QQmlEngine qml;
    RuntimeErrorHooks hooks{diagnostics};
    std::unique_ptr<engine::MethodChannel> appSide;

    HookFixture() {
        hooks.install(
            qml, [this](engine::ChannelDispatcher::ErrorHook hook) { pair.setErrorHook(std::move(hook)); });
    }
    ~HookFixture() { setUncaughtErrorHook({}); }

    QStringList lines() const {
        QFile file(scope.path() + "/Orvanel/Diagnostics/events.log");
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The loop still serves a channel call after the error.
    bool runsOn() {
        engine::MethodChannel hostSide(pair.host(), "probe");
        hostSide.setMethodCallHandler([](const engine::MethodCall&, engine::MethodResult result) {
            result.success(engine::Value(true));
        });
        engine::MethodChannel appSide(pair.application(), "probe");
        bool answered = false;
        appSide.invokeMethod("ping", {}, [&](engine::MethodReply) { answered = true; });
        return testing::waitUntil([&] { return answered; });
    }
};

// Each kind of uncaught error ends as exactly one record with only its time and event name,
// never the error's text, and the application runs on.
TEST(RuntimeErrorHooksTest, EachUncaughtErrorIsOneRecordAndTheLoopRunsOn) {
    struct Case {
        const char* name;
        std::function<void(HookFixture&)> raise;
        const char* event;
    };
    const Case cases[] = {
        {"a spawned task throws", [](HookFixture&) { spawn(failingTask()); }, kZoneErrorEvent},
        {"a channel handler throws",
         [](HookFixture& f) {
             f.appSide = std::make_unique<engine::MethodChannel>(f.pair.application(), "thrower");
             f.appSide->setMethodCallHandler([](const engine::MethodCall&, engine::MethodResult) {
                 throw std::runtime_error("handler failed with token=abc");
             });
             engine::MethodChannel hostSide(f.pair.host(), "thrower");
             hostSide.invokeMethod("go", {});
         },
         kAsyncErrorEvent},
        {"a QML handler fails",
         [](HookFixture& f) {
             QQmlComponent component(&f.qml);
             component.setData("import QtQuick\nItem { Component.onCompleted: noSuchFunction() }", QUrl());
             delete component.create();
             EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
         },
         kUiErrorEvent},
        {"the entry's start-up throws",
         [](HookFixture& f) { f.hooks.runGuarded([] { throw std::logic_error("start failed"); }); },
         kZoneErrorEvent},
        {"a screen passes an error on",
         [](HookFixture& f) {
             f.hooks.onUiError(std::make_exception_ptr(std::runtime_error("screen failed")));
         },
         kUiErrorEvent},
    };
    for (const auto& c : cases) {
        HookFixture f;
        c.raise(f);
        ASSERT_TRUE(testing::waitUntil([&] { return !f.lines().isEmpty(); })) << c.name;
        EXPECT_TRUE(f.runsOn()) << c.name;
        const QStringList lines = f.lines();
        ASSERT_EQ(lines.size(), 1) << c.name << ": " << lines.join('|').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("{\"at\":\""))) << c.name;
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\",\"event\":\"%1\"}").arg(QLatin1String(c.event))))
            << c.name << ": " << lines[0].toStdString();
    }
}

}  // namespace
}  // namespace orvanel
