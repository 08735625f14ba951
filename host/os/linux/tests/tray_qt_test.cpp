/*
 * Drives QtTray together with HostTray on a fake dispatcher and UI loop. The tests check that the
 * menu is rebuilt from the host state on aboutToShow, that chosen items reach both the host and
 * the app-side channel, and which activation reasons show the window. main creates the
 * QApplication that QtTray needs before any test runs.
 */
#include "host/os/linux/tray_qt.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "host/core/host_tray.h"
#include "host/core/tests/fake_host_system.h"

namespace orvanel::os::linux_qt {
namespace {

class NoWindow final : public host::MainWindowOps {
public:
    bool IsMinimized() const override { return false; }
    void Restore() override {}
    void Show() override { ++shows; }
    void BringToForeground() override {}
    void Post(const HostMessage&) override {}
    int shows = 0;
};

// The callbacks capture this and use tray, which is set in the constructor body only after
// hostTray exists. Nothing may invoke them during construction.
struct Fixture {
    host::testing::ManualDispatcher dispatcher;
    host::testing::FakeUiLoop loop;
    NoWindow window;
    host::HostTray* tray = nullptr;
    std::vector<std::uint32_t> commands;
    // The menu callback builds the model from the host tray's current state, so each refill
    // reflects the latest update.
    QtTray icon{{[this] { return host::BuildTrayMenu(tray->state()); },
                 [this](std::uint32_t id) {
                     commands.push_back(id);
                     tray->OnTrayCommand(id);
                 },
                 [this] { tray->ShowMainWindow(); }}};
    host::HostTray hostTray{dispatcher.host(), loop, icon, window, host::HostTimings{}};
    Fixture() { tray = &hostTray; }
};

// A bare X server has no tray host: the add fails and nothing else does.
TEST(QtTrayTest, StartsWithoutATrayHost) {
    // The test assumes an environment without a tray host; it stops at once otherwise.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Fixture f;
    f.hostTray.AddTrayIcon();
    EXPECT_FALSE(f.hostTray.trayIconAdded());
    f.hostTray.RemoveTrayIcon();
}

TEST(QtTrayTest, MenuIsRefilledBeforeShowingAndSendsCommands) {
    Fixture f;
    // The app end of the menu bar channel records each method the host calls on it. The update
    // call sets a toggleable state and a status text that the next menu build must show.
    f.hostTray.RegisterMenuBarChannel();
    engine::MethodChannel app(f.dispatcher.app(), host::kMenuBarChannel);
    std::vector<std::string> calls;
    app.setMethodCallHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
        calls.push_back(call.method);
        result.success();
    });
    app.invokeMethod("update", engine::ValueMap{{"canToggle", true}, {"statusText", "Connected"}});
    f.dispatcher.RunUntilIdle();

    // Emitting aboutToShow by hand runs the refill that Qt would run before a real popup.
    emit f.icon.menu().aboutToShow();
    const QList<QAction*> actions = f.icon.menu().actions();
    // Ten entries, separators and a submenu included. The status line at index 2 is disabled, the
    // toggle at index 3 enabled, the entry at index 5 checked, and index 7 a submenu whose first
    // label the test fixes.
    ASSERT_EQ(actions.size(), 10);
    EXPECT_EQ(actions[0]->text(), "Open Orvanel");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Connected");
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[3]->isEnabled());
    EXPECT_TRUE(actions[5]->isChecked());
    ASSERT_NE(actions[7]->menu(), nullptr);
    EXPECT_EQ(actions[7]->menu()->actions().at(0)->text(), QString(QChar(0x2014)));

    // Triggering the toggle goes through onCommand to HostTray. After the dispatcher runs, it
    // reaches the app side as toggleConnection.
    actions[3]->trigger();
    f.dispatcher.RunUntilIdle();
    EXPECT_EQ(f.commands, std::vector<std::uint32_t>{host::kToggleConnectionCommand});
    EXPECT_EQ(calls, std::vector<std::string>{"toggleConnection"});

    // Only Trigger shows the window; a Context activation is left to Qt's own context menu, so
    // shows ends at 1.
    emit f.icon.icon().activated(QSystemTrayIcon::Trigger);
    emit f.icon.icon().activated(QSystemTrayIcon::Context);
    EXPECT_EQ(f.window.shows, 1);
}

}  // namespace
}  // namespace orvanel::os::linux_qt

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
