#include "apps/client/entry/runtime_hooks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>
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

// The engine reports errors and warnings through one signal: only the errors become records,
// since the record is always kept in the report users send.
TEST(RuntimeErrorHooksTest, QmlErrorsAreRecordedAndItsWarningsAreNot) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto write = [&](const QString& name, const QByteArray& source) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source);
        return QUrl::fromLocalFile(file.fileName()).toString();
    };
    const QString broken =
        write(QStringLiteral("Broken.qml"), "import QtQuick\nItem { noSuchProperty: 1 }\n");
    const QString missingPicture =
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("none.png"))).toString();

    struct Case {
        const char* name;
        QString source;
        bool withObject;  // the engine names the object, so that the text alone decides
        bool recorded;
    };
    const Case cases[] = {
        {"a binding loop", QStringLiteral("import QtQuick\nItem { width: height + 1; height: width + 1 }"),
         true, false},
        {"an image that cannot be read",
         QStringLiteral("import QtQuick\nItem { Image { source: \"%1\" } }").arg(missingPicture), false,
         false},
        {"a binding that cannot be assigned",
         QStringLiteral("import QtQuick\nItem { property string s: undefined }"), true, false},
        {"a handler that throws an error",
         QStringLiteral("import QtQuick\nItem { Component.onCompleted: { throw new Error('boom') } }"), false,
         true},
        {"a handler that throws another value",
         QStringLiteral("import QtQuick\nItem { Component.onCompleted: { throw 'boom' } }"), false, true},
        {"a binding that throws",
         QStringLiteral("import QtQuick\nItem { property var o: null; width: o.width }"), true, true},
        {"a binding that throws an Error",
         QStringLiteral("import QtQuick\nItem { width: { throw new Error('boom') } }"), true, true},
        {"a binding that throws a bare Error",
         QStringLiteral("import QtQuick\nItem { width: { throw new Error() } }"), true, true},
        {"a binding that throws a TypeError",
         QStringLiteral("import QtQuick\nItem { width: { throw new TypeError('x is undefined') } }"), true,
         true},
        {"a component that fails",
         QStringLiteral("import QtQuick\nItem { Loader { source: \"%1\" } }").arg(broken), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookFixture f;
        int reported = 0;
        int withObject = 0;
        QObject::connect(&f.qml, &QQmlEngine::warnings, [&](const QList<QQmlError>& errors) {
            for (const QQmlError& error : errors) {
                ++reported;
                if (error.object() != nullptr) ++withObject;
            }
        });
        f.qml.setOutputWarningsToStandardError(false);
        QQmlComponent component(&f.qml);
        component.setData(c.source.toUtf8(), QUrl(QStringLiteral("file:///case.qml")));
        std::unique_ptr<QObject> made(component.create());
        ASSERT_TRUE(made) << component.errorString().toStdString();
        ASSERT_TRUE(testing::waitUntil([&] { return reported > 0; }));
        EXPECT_EQ(withObject, c.withObject ? reported : 0);
        // Every queued record is written once the report is read.
        testing::runSync(f.diagnostics->recentErrors());
        EXPECT_EQ(f.lines().size(), c.recorded ? 1 : 0) << f.lines().join('|').toStdString();
    }
}

// A message that names an object is judged by its text alone: an error object's text is an
// error, whatever its kind, and the engine's warnings stay warnings, "Error" inside them too.
TEST(RuntimeErrorHooksTest, AMessageWithAnObjectIsAnErrorByItsTextAlone) {
    QObject object;
    struct Case {
        const char* description;
        bool error;
    };
    const Case cases[] = {
        {"Error: boom", true},
        {"Error", true},
        {"TypeError: x is undefined", true},
        {"ValidationError: the port is out of range", true},
        {"QML Item: Binding loop detected for property \"width\"", false},
        {"Unable to assign [undefined] to QString", false},
        {"QML Image: Cannot open: file:///tmp/none.png", false},
        {"QML Image: Error decoding: file:///tmp/junk.png: Unsupported image format", false},
        {"Errors: 2", false},
    };
    for (const auto& c : cases) {
        QQmlError message;
        message.setObject(&object);
        message.setMessageType(QtWarningMsg);
        message.setDescription(QString::fromUtf8(c.description));
        EXPECT_EQ(isQmlError(message), c.error) << c.description;
    }
}

}  // namespace
}  // namespace orvanel
