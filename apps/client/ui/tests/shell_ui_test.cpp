/*
 * UI tests of the signed-in shell over scripted services. Each test builds a Shell, signs in, and
 * drives the window by item keys. It then waits on the controller, the scripted gateways and
 * panel, the fake host, or files on disk. Shell wraps UiHarness, switching it to scripted services
 * before it starts, and adds a lookup for items nested in a container. Behaviour is set on the
 * harness before or after sign-in: held snapshots, failing host calls, update information and held
 * launches. Work started by clicks or spawn is asynchronous, so each check polls with waitUntil
 * rather than reading the state at once.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "apps/client/application/app_locale_controller.h"
#include "apps/client/application/session_controller.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/testing/item_probe.h"
#include "apps/client/ui/testing/ui_harness.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/gate.h"
#include "core/app_core/testing/run_sync.h"

namespace orvanel {
namespace {

using l10n::MessageId;
using testing::FakeHost;
using testing::UiHarness;
using testing::waitUntil;

// The app root over the scripted control plane and panel, signed in on the main screen.
class Shell {
public:
    // Scripted services are chosen here, ahead of start() in signIn, and the window size is fixed
    // at construction.
    explicit Shell(QSize size = {800, 600}) : ui(size) { ui.useScriptedServices(); }

    // Returns the harness's sign-in result so tests can ASSERT on it.
    bool signIn() {
        ui.start();
        return ui.signIn();
    }

    // The visible items with the key inside an item with `container`'s key.
    QList<QQuickItem*> within(const QString& container, const QString& key) {
        QList<QQuickItem*> found;
        const auto outer = ui.byKey(container);
        for (QQuickItem* item : ui.byKey(key)) {
            // Walks each match's parent chain; break keeps an item from being added twice when
            // several containers enclose it. For example, a refresh button whose grandparent is
            // the top bar is kept, while one only under the connect page is dropped.
            for (QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
                if (outer.contains(up)) {
                    found << item;
                    break;
                }
            }
        }
        return found;
    }

    // Both accessors reach through the running app, so they are usable only after signIn has
    // started it.
    L10n& l10n() { return *ui.app().services().l10n; }
    SessionController& controller() { return ui.app().controller(); }

    UiHarness ui;
};

TEST(ShellUi, LayoutFollowsTheWidthAndThePage) {
    // wide expects the header layout with no bottom navigation; markOnly expects the top bar to
    // show the mark instead of the wordmark.
    struct Case {
        int width;
        bool wide;
        bool markOnly;
    };
    // 760 and 759 sit on either side of the wide layout's lower bound, and at 419 only the mark
    // fits in the top bar.
    for (const Case& c :
         {Case{800, true, false}, Case{760, true, false}, Case{759, false, false}, Case{419, false, true}}) {
        SCOPED_TRACE(c.width);
        // A fresh Shell for each width, since the window size is only given at construction.
        Shell shell({c.width, 600});
        ASSERT_TRUE(shell.signIn());
        auto& ui = shell.ui;
        // Page 0 is Connect as shown after sign-in; on page 1 the test clicks Invite and stays
        // there.
        for (int page : {0, 1}) {
            SCOPED_TRACE(page);
            if (page == 1) {
                ASSERT_TRUE(ui.click("invite-navigation-item"));
            }
            // The layout is checked only once Invite's checked state matches the page.
            ASSERT_TRUE(waitUntil([&] {
                return ui.byKey("invite-navigation-item").first()->property("checked").toBool() ==
                       (page == 1);
            }));
            // The language button is always in the header; in the top bar on Connect only.
            EXPECT_EQ(ui.has("top-language-button"), c.wide || page == 0);
            EXPECT_EQ(ui.has("header-wordmark"), c.wide);
            EXPECT_EQ(ui.has("top-bar-wordmark"), !c.wide && !c.markOnly);
            EXPECT_EQ(ui.has("top-bar-mark"), c.markOnly);
            // Narrow layouts put exactly one refresh button in the top bar; wide layouts put none
            // there.
            EXPECT_EQ(shell.within("top-bar", "refresh-data-button").size(), c.wide ? 0 : 1);
            EXPECT_EQ(ui.has("bottom-navigation"), !c.wide);
            EXPECT_EQ(ui.has("online-support-button"), true);
            EXPECT_EQ(ui.has("announcements-bell"), true);
        }
    }
}

TEST(ShellUi, OnTheAnnouncementsPageNoBottomItemIsSelected) {
    // 700 px is below the 760 wide bound, so the bottom navigation is present.
    Shell shell({700, 600});
    ASSERT_TRUE(shell.signIn());
    auto& ui = shell.ui;
    EXPECT_TRUE(ui.one("nav-connect")->property("checked").toBool());
    ASSERT_TRUE(ui.click("announcements-bell"));
    // After Connect loses its check, none of the three bottom items may keep one.
    ASSERT_TRUE(waitUntil([&] { return !ui.one("nav-connect")->property("checked").toBool(); }));
    for (const char* key : {"nav-connect", "invite-navigation-item", "nav-account"})
        EXPECT_FALSE(ui.one(key)->property("checked").toBool()) << key;
}

TEST(ShellUi, TheRefreshButtonIsDisabledWhileRefreshing) {
    Shell shell({700, 600});
    ASSERT_TRUE(shell.signIn());
    auto& ui = shell.ui;
    // The top bar's button (the connect page has a dense one of its own).
    const auto button = [&]() -> QQuickItem* {
        const auto found = shell.within("top-bar", "refresh-data-button");
        return found.size() == 1 ? found.first() : nullptr;
    };
    ASSERT_TRUE(button());
    // The gate holds the scripted snapshot request open, so the refreshing state lasts until
    // gate->open() below.
    auto gate = std::make_shared<testing::Gate>();
    ui.gateways().state().snapshotGate = gate;
    // Tooltips are compared with text from the app's own L10n, so the test does not depend on the
    // active language.
    const QString idle = shell.l10n().t(MessageId::RefreshNodesAndTraffic);
    EXPECT_EQ(button()->property("toolTip").toString(), idle);
    ASSERT_TRUE(testing::clickItem(ui.window(), button()));
    // Waiting on the controller ensures the disabled state is checked while the refresh is still
    // held.
    ASSERT_TRUE(waitUntil([&] { return shell.controller().refreshingSnapshot(); }));
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_EQ(button()->property("toolTip").toString(), shell.l10n().t(MessageId::Refreshing));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return button()->isEnabled(); }));
    EXPECT_EQ(button()->property("toolTip").toString(), idle);
    EXPECT_FALSE(ui.app().dialogs().anyOpen()) << "a refresh that succeeds shows no dialog";
}

TEST(ShellUi, TheInvitationOverviewLoadsOnceOverRepeatedVisits) {
    Shell shell;
    ASSERT_TRUE(shell.signIn());
    auto& ui = shell.ui;
    ASSERT_TRUE(ui.click("invite-navigation-item"));
    // The first visit sends one fetchInviteOverview request to the scripted panel.
    ASSERT_TRUE(waitUntil([&] { return shell.ui.panelRequestsWith("fetchInviteOverview") == 1; }));
    ASSERT_TRUE(ui.click("nav-connect"));
    // Leaving and coming back, then clicking Invite again while it is shown, must reuse the loaded
    // overview. Waiting for loadingInvite to clear makes the final count meaningful.
    ASSERT_TRUE(ui.click("invite-navigation-item"));
    ASSERT_TRUE(ui.click("invite-navigation-item"));
    ASSERT_TRUE(waitUntil([&] { return !shell.controller().loadingInvite(); }));
    EXPECT_EQ(shell.ui.panelRequestsWith("fetchInviteOverview"), 1);
}

TEST(ShellUi, TheUnreadDotFollowsTheController) {
    Shell shell;
    ASSERT_TRUE(shell.signIn());
    auto& ui = shell.ui;
    // The scripted services start with unread notices. The controller flag is awaited first, then
    // the dot.
    ASSERT_TRUE(waitUntil([&] { return shell.controller().hasUnreadNotices(); }));
    ASSERT_TRUE(waitUntil([&] { return ui.has("announcement-unread-dot"); }));
    // markNoticesRead runs as a spawned coroutine; the dot must follow once the controller's flag
    // clears.
    spawn(shell.controller().markNoticesRead());
    ASSERT_TRUE(waitUntil([&] { return !shell.controller().hasUnreadNotices(); }));
    EXPECT_TRUE(waitUntil([&] { return !ui.has("announcement-unread-dot"); }));
}

TEST(ShellUi, TheLanguagePickerSetsAndStoresTheChoice) {
    Shell shell;
    ASSERT_TRUE(shell.signIn());
    auto& ui = shell.ui;
    const QString stored = ui.localAppData() + "/Orvanel/PublicState/ui.locale";
    // Opens the picker, picks the option and waits for the dialog to close. A failing ASSERT
    // inside the lambda only returns from the lambda, not the test.
    auto pick = [&](const char* option) {
        ASSERT_TRUE(ui.click("top-language-button"));
        ASSERT_TRUE(waitUntil([&] { return ui.has(option); }));
        ASSERT_TRUE(ui.click(option));
        ASSERT_TRUE(waitUntil([&] { return !ui.app().dialogs().anyOpen(); }));
    };

    // Following the system marks "Follow system" and no language.
    pick("language-option-system");
    // Following the system leaves the locale controller with no language code.
    ASSERT_TRUE(waitUntil([&] { return !shell.ui.app().localeController().languageCode(); }));
    ASSERT_TRUE(ui.click("top-language-button"));
    ASSERT_TRUE(waitUntil([&] { return ui.has("language-option-system"); }));
    EXPECT_TRUE(ui.one("language-option-system")->property("checked").toBool());
    EXPECT_FALSE(ui.one("language-option-zh")->property("checked").toBool());
    // Escape closes the picker without choosing anything.
    ui.press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !ui.app().dialogs().anyOpen(); }));

    pick("language-option-es");
    ASSERT_TRUE(waitUntil([&] { return shell.l10n().language() == "es"; }));
    // The choice is written asynchronously, so the test waits for the file before reading it.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(stored); }));
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains("es"));
    file.close();

    // The same option again, or Escape, writes nothing.
    ASSERT_TRUE(QFile::remove(stored));
    // With the file removed, picking the current language again must not recreate it, and neither
    // must closing the picker with Escape.
    pick("language-option-es");
    ASSERT_TRUE(ui.click("top-language-button"));
    ASSERT_TRUE(waitUntil([&] { return ui.has("language-option-en"); }));
    ui.press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !ui.app().dialogs().anyOpen(); }));
    // load() is run to completion here. With no stored file, the language is expected to stay es.
    testing::runSync(ui.app().localeController().load());
    EXPECT_FALSE(QFile::exists(stored));
    EXPECT_EQ(shell.l10n().language(), "es");
}

TEST(ShellUi, ACoreFailureOffersItsRemedy) {
    Shell shell;
    ASSERT_TRUE(shell.signIn());
    auto& ui = shell.ui;
    // The fake host answers the next VPN connect with proxy_port_in_use, so the toggle fails and
    // the dialog shows the port-in-use title.
    ui.host().script(FakeHost::kVpn, "connect", FakeHost::Answer::failure("proxy_port_in_use", "port taken"));
    spawn(shell.controller().toggleConnection());
    ASSERT_TRUE(waitUntil([&] { return ui.has("core-failure-dialog"); }));
    EXPECT_TRUE(ui.has("restart-core-button"));
    EXPECT_EQ(ui.text("core-failure-title"), shell.l10n().t(MessageId::ProxyPortInUseTitle));

    // Clearing scripts lets the restart's connect succeed, and clearing calls leaves only the
    // restart's own host calls recorded.
    ui.host().clearScripts();
    ui.host().clearCalls();
    ASSERT_TRUE(ui.click("restart-core-button"));
    ASSERT_TRUE(waitUntil([&] { return !ui.host().methods(FakeHost::kVpn).empty(); }));
    ASSERT_TRUE(waitUntil([&] { return shell.controller().status() == ConnectionStatus::connected; }));
    const auto methods = ui.host().methods(FakeHost::kVpn);
    // After a failed connect, the remedy is to call connect again.
    EXPECT_NE(std::find(methods.begin(), methods.end(), "connect"), methods.end());
    EXPECT_FALSE(ui.has("core-failure-dialog"));
}

TEST(ShellUi, AFailedDisconnectOffersARepairOnly) {
    Shell shell;
    ASSERT_TRUE(shell.signIn());
    auto& ui = shell.ui;
    spawn(shell.controller().toggleConnection());
    ASSERT_TRUE(waitUntil([&] { return shell.controller().status() == ConnectionStatus::connected; }))
        << shell.controller().errorCode().value_or("");
    // Only disconnect is scripted to fail, and only after a real connect has succeeded.
    ui.host().script(FakeHost::kVpn, "disconnect", FakeHost::Answer::failure("cleanup_failed", "proxy left"));
    spawn(shell.controller().toggleConnection());
    ASSERT_TRUE(waitUntil([&] { return ui.has("core-failure-dialog"); }));
    EXPECT_EQ(ui.text("core-failure-title"), shell.l10n().t(MessageId::DisconnectFailedTitle));

    ui.host().clearScripts();
    ui.host().clearCalls();
    // After a failed disconnect, the same button must call repair and never connect.
    ASSERT_TRUE(ui.click("restart-core-button"));
    ASSERT_TRUE(
        waitUntil([&] { return !ui.host().methods(FakeHost::kVpn).empty() && !shell.controller().busy(); }));
    const auto methods = ui.host().methods(FakeHost::kVpn);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "repair"), methods.end());
    EXPECT_EQ(std::find(methods.begin(), methods.end(), "connect"), methods.end());
}

TEST(ShellUi, TheUpdateDialogOpensTheDownloadAddress) {
    Shell shell;
    const std::string url = "https://download.example.net/orvanel-setup.exe";
    // Update info is placed on the scripted gateways before sign-in, so the dialog appears right
    // after it.
    shell.ui.gateways().state().update = ClientUpdateInfo{"1.2.0", url};
    ASSERT_TRUE(shell.signIn());
    auto& ui = shell.ui;
    ASSERT_TRUE(waitUntil([&] { return ui.has("client-update-dialog"); }));
    EXPECT_EQ(ui.text("client-update-download-url").toStdString(), url);
    ASSERT_TRUE(ui.click("open-client-update-link"));
    ASSERT_TRUE(waitUntil([&] { return !ui.has("client-update-dialog"); }));
    EXPECT_EQ(ui.launched(), std::vector<std::string>{url});
}

// While the download page opens, "Update now" shows only its spinner and takes no second tap.
TEST(ShellUi, UpdateNowIsItsSpinnerWhileThePageOpens) {
    Shell shell;
    shell.ui.gateways().state().update = ClientUpdateInfo{"1.2.0", "https://download.example.net/setup.exe"};
    // hold keeps the launch pending, so the spinner state can be observed.
    shell.ui.setLaunch(UiHarness::Launch::hold);
    ASSERT_TRUE(shell.signIn());
    auto& ui = shell.ui;
    ASSERT_TRUE(waitUntil([&] { return ui.has("client-update-dialog"); }));
    EXPECT_FALSE(ui.has("open-client-update-link-spinner"));
    ASSERT_TRUE(ui.click("open-client-update-link"));
    ASSERT_TRUE(waitUntil([&] { return ui.has("open-client-update-link-spinner"); }));
    EXPECT_FALSE(ui.enabled("open-client-update-link"));
    // The result is not asserted because the item is disabled; the launch count must stay at one.
    ui.click("open-client-update-link");
    EXPECT_EQ(ui.launched().size(), 1u);
}

}  // namespace
}  // namespace orvanel
