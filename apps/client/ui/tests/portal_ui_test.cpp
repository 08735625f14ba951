/*
 * Qt Quick UI tests for the notices, invite hub, settings and TUN switch, logout and width-driven
 * layout, run through a UiHarness over one DoubleSession shared by the suite. Each test first sets
 * the fixture fields it needs (launcherAnswer, launcherGate, portalTimeout), then calls start().
 * start() resets the double with the test's configuration, builds the harness, installs any launch
 * stub, starts the app, signs in and sets the locale to follow the system. The tests then select
 * pages, tap keyed items and poll with waitUntil, because the UI settles asynchronously. The one
 * plain test checks CentredFlow item positions in a bare QML engine.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <algorithm>

#include "apps/client/application/app_locale_controller.h"
#include "apps/client/application/session_controller.h"
#include "apps/client/config/app_dependencies.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "apps/client/ui/testing/item_probe.h"
#include "apps/client/ui/testing/ui_harness.h"
#include "apps/client/ui/ui_module.h"
#include "core/app_core/async/spawn.h"
#include "core/app_core/testing/run_sync.h"
#include "tools/ui_testing/double_session.h"

namespace orvanel {
namespace {

using testing::DoubleSession;
using testing::UiHarness;
using testing::waitUntil;

// Signed in against the local service double (shared by the suite), in English.
class PortalUi : public ::testing::Test {
protected:
    // One double serves every test in the suite; start() resets it instead of replacing it, and
    // TearDownTestSuite releases it after the last test.
    static void SetUpTestSuite() { session = std::make_unique<DoubleSession>(); }
    static void TearDownTestSuite() { session.reset(); }

    // `extra`: double configuration for this test; `size`: the window.
    void start(const nlohmann::ordered_json& extra = nlohmann::ordered_json::object(),
               QSize size = {800, 600}, const QString& email = "active@double.test") {
        // The double is reset before the new harness exists, so this test's configuration is in
        // place before prepare and start run.
        session->reset(extra);
        ui = std::make_unique<UiHarness>(size);
        session->prepare(*ui);
        // A gate wins over a fixed answer. If both are set only the gate is used, and
        // refusedLaunches stays null.
        if (launcherGate) {
            auto gate = launcherGate;
            ui->options.composition.launchExternally = [gate](std::string) { return heldLaunch(gate); };
        } else if (launcherAnswer) {
            auto answer = launcherAnswer;
            // The recorded URIs are shared between the stub and refusedLaunches, so the test can
            // read what was launched after its clicks.
            auto launched = std::make_shared<std::vector<std::string>>();
            refusedLaunches = launched;
            ui->options.composition.launchExternally = [answer, launched](std::string uri) {
                return answerLaunch(*answer, launched, std::move(uri));
            };
        }
        // Options are filled in before ui->start(), which is the only point this helper gives them
        // to the app.
        ui->options.composition.timings.portalTimeout = portalTimeout;
        ui->start();
        // A failed ASSERT here returns only from start(), not from the calling test; the checks
        // that follow in the test then fail on their own.
        ASSERT_TRUE(session->signIn(*ui, email));
        // Following the system, which the harness makes English.
        testing::runSync(ui->app().localeController().setLocale(std::nullopt));
    }

    // Records each URI before giving the fixed answer. A false answer is a refused launch, which
    // the notices test expects to show UnableToLoad.
    static QCoro::Task<bool> answerLaunch(bool answer, std::shared_ptr<std::vector<std::string>> launched,
                                          std::string uri) {
        launched->push_back(std::move(uri));
        co_return answer;
    }

    // Opens once the gate opens.
    static QCoro::Task<bool> heldLaunch(std::shared_ptr<testing::Gate> gate) {
        // Suspends until the test calls open() on the gate, so the launch stays pending for as
        // long as the test needs.
        co_await gate->pass();
        co_return true;
    }

    bool page(int index) { return testing::selectPage(*ui, index); }
    // The invite hub as the main screen opens it: the page asks the controller for the
    // overview when it is selected.
    bool invitePage() {
        if (!page(1)) return false;
        // runSync waits for loadInvite to finish, so the overview request has completed when this
        // returns true.
        testing::runSync(controller().loadInvite());
        return true;
    }
    // Waits for the next frame: positioners place what changed only then.
    bool frame() {
        // The flag lives on the heap because the slot captures it by value. Only the handler sets
        // it.
        auto swapped = std::make_shared<bool>(false);
        const auto connection =
            QObject::connect(&ui->window(), &QQuickWindow::frameSwapped, [swapped] { *swapped = true; });
        // Requesting an update makes a frame swap happen even when nothing changed, so the wait
        // below does not stall.
        ui->window().update();
        // Returns false if no frame swaps before waitUntil's limit. The connection is dropped
        // either way.
        const bool done = waitUntil([&] { return *swapped; });
        QObject::disconnect(connection);
        return done;
    }
    // A click on an item laid out as shown.
    void tap(const QString& key) {
        // The frame result is ignored: the click goes ahead even if no frame arrived.
        frame();
        ui->click(key);
    }
    // The one item with this key inside the dialog keyed `within`.
    QQuickItem* inDialog(const QString& key, const QString& within) {
        // Returns nullptr when the dialog is absent and when the key matches no item or several
        // items inside it.
        if (!ui->has(within)) return nullptr;
        const auto items = ui->byKey(key, within);
        return items.size() == 1 ? items.first() : nullptr;
    }
    SessionController& controller() { return ui->app().controller(); }
    QString t(MessageId id) { return ui->app().services().l10n->t(id); }

    // inline static gives one session per suite, set and cleared by the suite hooks above.
    inline static std::unique_ptr<DoubleSession> session;
    std::unique_ptr<UiHarness> ui;
    std::shared_ptr<bool> launcherAnswer;
    std::shared_ptr<testing::Gate> launcherGate;
    // The default limit is 20 s; the timeout test shortens it before start().
    std::chrono::milliseconds portalTimeout{20'000};
    // Stays null unless launcherAnswer was set, so only tests that refuse launches may dereference
    // it.
    std::shared_ptr<std::vector<std::string>> refusedLaunches;
};

TEST_F(PortalUi, OpeningTheNoticesMarksThemReadAndCardsExpandPerVisit) {
    // Every external launch is refused, so the link tap below must end in the UnableToLoad notice.
    launcherAnswer = std::make_shared<bool>(false);
    start();
    // The notices are unread before the page is opened; opening page 2 must clear the flag.
    ASSERT_TRUE(waitUntil([&] { return controller().hasUnreadNotices(); }));
    ASSERT_TRUE(page(2));
    ASSERT_TRUE(waitUntil([&] { return ui->has("announcement-2"); }));
    EXPECT_TRUE(waitUntil([&] { return !controller().hasUnreadNotices(); }));
    EXPECT_TRUE(waitUntil([&] {
        // The last opened notice id is persisted under local app data; the check only asks that
        // the file contains "2".
        QFile stored(ui->localAppData() + "/Orvanel/PublicState/notices.last-opened-id.v1");
        return stored.open(QIODevice::ReadOnly) && stored.readAll().contains("2");
    }));

    // Cards start collapsed: the link appears only after the card is tapped.
    EXPECT_FALSE(ui->has("announcement-link-2-0"));
    tap("announcement-2");
    ASSERT_TRUE(waitUntil([&] { return ui->has("announcement-link-2-0"); }));
    EXPECT_TRUE(ui->has("announcement-body-2"));
    tap("announcement-link-2-0");
    EXPECT_TRUE(
        waitUntil([&] { return ui->app().services().snackBar->text() == t(MessageId::UnableToLoad); }));
    // The refused launch was still attempted with the notice's link.
    EXPECT_EQ(*refusedLaunches, std::vector<std::string>{"https://example.com/upgrade"});

    // Leaving for page 3 and coming back collapses the card again, so expansion lasts only one
    // visit.
    ASSERT_TRUE(page(3));
    ASSERT_TRUE(page(2));
    ASSERT_TRUE(waitUntil([&] { return ui->has("announcement-2"); }));
    EXPECT_FALSE(ui->has("announcement-link-2-0"));
    // No rich text item is left anywhere in the window.
    EXPECT_TRUE(testing::richTextItems(ui->window()).isEmpty());
}

TEST_F(PortalUi, ANoticeBodyIsShownAsTyped) {
    const nlohmann::ordered_json notice = {
        {"id", 7}, {"title", "T"}, {"content", "<p>&lt;b&gt;x&lt;/b&gt;</p>"}, {"created_at", 1700000000}};
    start({{"routes",
            {{{"path", "/api/v1/user/notice/fetch"},
              {"json", {{"status", "success"}, {"data", {notice}}, {"total", 1}}}}}}});
    ASSERT_TRUE(page(2));
    ASSERT_TRUE(waitUntil([&] { return ui->has("announcement-7"); }));
    tap("announcement-7");
    ASSERT_TRUE(waitUntil([&] { return ui->has("announcement-body-7"); }));
    EXPECT_EQ(ui->text("announcement-body-7"), "<b>x</b>");
    // Still plain text, with taller lines.
    const auto* document =
        ui->one("announcement-body-7")->property("textDocument").value<QQuickTextDocument*>();
    ASSERT_NE(document, nullptr);
    // Every block of the shown text uses proportional line height at 155 percent while the text
    // stays plain.
    for (QTextBlock block = document->textDocument()->begin(); block.isValid(); block = block.next()) {
        EXPECT_EQ(block.blockFormat().lineHeightType(), QTextBlockFormat::ProportionalHeight);
        EXPECT_EQ(block.blockFormat().lineHeight(), 155);
    }
    EXPECT_TRUE(testing::richTextItems(ui->window()).isEmpty());
}

// The first list never answers and runs into the (shortened) time limit.
TEST_F(PortalUi, ATimedOutListOffersReloadWhichBringsTheList) {
    // A 1.5 s limit lets the silent first fetch time out well inside the 20 s wait below.
    portalTimeout = std::chrono::milliseconds(1500);
    // "times": 1 applies the silent fault only to the first fetch, so the Reload request gets a
    // normal answer.
    start({{"faults", {{"/api/v1/user/notice/fetch", {{"delivery", "silent"}, {"times", 1}}}}}});
    ASSERT_TRUE(page(2));
    ASSERT_TRUE(waitUntil([&] { return ui->has("retry-announcements-load"); }, std::chrono::seconds(20)));
    EXPECT_EQ(ui->text("announcements-empty-text"), t(MessageId::PageTimedOutBody));
    EXPECT_TRUE(ui->has("announcements-support-link"));
    tap("retry-announcements-load");
    // Right after the tap the empty text reads Refreshing and the Reload button is gone.
    EXPECT_EQ(ui->text("announcements-empty-text"), t(MessageId::Refreshing));
    EXPECT_FALSE(ui->has("retry-announcements-load"));
    // On failure the message shows the error code, loading flag, list size and empty text.
    EXPECT_TRUE(waitUntil([&] { return ui->has("announcement-2"); }, std::chrono::seconds(20)))
        << controller().portalErrorCode().value_or("no error") << " loading "
        << controller().loadingPortalData() << " count " << controller().announcements().size() << " "
        << ui->text("announcements-empty-text").toStdString();
}

TEST_F(PortalUi, TheInviteHubShowsTheFiguresAndTheDialogMakesALink) {
    // The account has no invite code yet, so the entry button first offers to generate one.
    start({}, {800, 600}, testing::kWithoutInviteCode);
    ASSERT_TRUE(invitePage());
    ASSERT_TRUE(waitUntil([&] {
        return ui->has("benefits-entry-button") &&
               ui->text("benefits-entry-button") == t(MessageId::GenerateInviteCode);
    }));
    ASSERT_TRUE(waitUntil([&] { return !controller().loadingInvite() && controller().inviteOverview(); }))
        << controller().inviteErrorCode().value_or("no error");
    // The three figures come from the double's invite overview, formatted as count, percent and
    // amount.
    EXPECT_EQ(ui->one("invite-stat-invitedUsers")->property("value").toString(), "3");
    EXPECT_EQ(ui->one("invite-stat-commissionRate")->property("value").toString(), "20%");
    EXPECT_EQ(ui->one("invite-stat-commissionAmount")->property("value").toString(), "¥15.00");

    tap("benefits-entry-button");
    ASSERT_TRUE(waitUntil([&] { return ui->has("generate-invite-button"); }));
    tap("generate-invite-button");
    ASSERT_TRUE(waitUntil(
        [&] { return ui->has("invite-share-url") && ui->text("invite-share-url").startsWith("https://"); },
        std::chrono::seconds(20)));
    const QString link = ui->text("invite-share-url");
    // The shared link must contain the code the controller now holds.
    EXPECT_TRUE(link.contains(QString::fromStdString(*controller().inviteCode())));

    tap("copy-invite-link");
    ASSERT_TRUE(waitUntil([&] {
        return ui->has("copy-invite-link") && ui->text("copy-invite-link") == t(MessageId::InviteLinkCopied);
    }));
    EXPECT_EQ(ui->clipboard().contents, link);
    // From here the fake clipboard fails, so the second copy shows the failure item and the label
    // goes back to CopyInviteLink.
    ui->clipboard().fails = true;
    tap("copy-invite-link");
    ASSERT_TRUE(waitUntil([&] { return ui->has("invite-copy-failed"); }));
    EXPECT_EQ(ui->text("copy-invite-link"), t(MessageId::CopyInviteLink));

    tap("close-benefits-dialog");
    EXPECT_TRUE(waitUntil([&] { return !ui->has("benefits-dialog"); }));
    // Once a code exists, the entry button reads InviteLink instead of GenerateInviteCode.
    EXPECT_EQ(ui->text("benefits-entry-button"), t(MessageId::InviteLink));

    tap("partner-program-button");
    ASSERT_TRUE(waitUntil([&] { return ui->has("partner-dialog"); }));
    ui->press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !ui->has("partner-dialog"); }));

    tap("invite-withdraw-button");
    // No launch stub is installed in this test, so the URI is read from the harness's own record
    // of launches.
    ASSERT_TRUE(waitUntil([&] { return !ui->launched().empty(); }));
    EXPECT_EQ(ui->launched().back(), "https://orvanel.app/#/invite");
}

// The link request fails while the endpoint does not answer its probe; its Reload waits for
// the controller to be free and then asks for the link alone.
TEST_F(PortalUi, AFailedInviteLinkIsAskedForAgainOnceTheControllerIsFree) {
    // Every external launch waits at this gate, which keeps the controller busy until the test
    // opens it.
    launcherGate = std::make_shared<testing::Gate>();
    start();
    ASSERT_TRUE(invitePage());
    // The account already has a code, so the dialog goes straight to asking for the link.
    ASSERT_TRUE(waitUntil([&] { return !controller().loadingInvite() && controller().inviteCode(); }));
    // The config endpoint now answers 500, so the link request inside the dialog fails and offers
    // Reload.
    session->reset({{"faults", {{"/api/v1/guest/comm/config", {{"status", 500}}}}}});
    tap("benefits-entry-button");
    ASSERT_TRUE(waitUntil([&] { return inDialog("retry-invite-link", "benefits-dialog") != nullptr; },
                          std::chrono::seconds(20)));
    // The double is healthy again, and its request log is cleared so the check at the end sees
    // only requests made after the retry.
    session->reset();
    session->double_().clearRequests();

    // A portal opening held at the browser keeps the controller busy.
    spawn(controller().openPortalUri("https://orvanel.app/#/invite"));
    ASSERT_TRUE(waitUntil([&] { return controller().busy(); }));
    // Reload is disabled while the controller is busy and enabled again once the launch finishes.
    EXPECT_FALSE(inDialog("retry-invite-link", "benefits-dialog")->isEnabled());
    launcherGate->open();
    ASSERT_TRUE(waitUntil([&] { return inDialog("retry-invite-link", "benefits-dialog")->isEnabled(); }));

    frame();
    // The button is clicked as an item found inside the dialog, after a frame so its position is
    // current.
    ASSERT_TRUE(testing::clickItem(ui->window(), inDialog("retry-invite-link", "benefits-dialog")));

    ASSERT_TRUE(waitUntil(
        [&] { return ui->has("invite-share-url") && ui->text("invite-share-url").startsWith("https://"); },
        std::chrono::seconds(20)));
    // The retry must not fetch the invite overview again; it asks only for the link.
    for (const auto& request : session->double_().requests())
        EXPECT_NE(request.value("path", ""), "/api/v1/user/invite/fetch");
}

TEST_F(PortalUi, TheTunSwitchAsksBeforeTurningOn) {
    start();
    ASSERT_TRUE(page(3));
    ASSERT_TRUE(waitUntil([&] { return ui->has("tun-mode-switch"); }));

    // The first round closes the dialog with its cancel button, the second with Escape; both must
    // leave system proxy mode.
    for (const bool escape : {false, true}) {
        tap("tun-mode-switch");
        ASSERT_TRUE(waitUntil([&] { return ui->has("enable-tun-dialog"); }));
        // The switch stays unchecked while the dialog asks for confirmation.
        EXPECT_FALSE(ui->one("tun-mode-switch")->property("checked").toBool());
        if (escape) {
            ui->press(Qt::Key_Escape);
        } else {
            tap("cancel-enable-tun");
        }
        ASSERT_TRUE(waitUntil([&] { return !ui->has("enable-tun-dialog"); }));
        EXPECT_EQ(controller().captureMode(), CaptureMode::systemProxy);
        EXPECT_FALSE(ui->one("tun-mode-switch")->property("checked").toBool());
    }

    tap("tun-mode-switch");
    ASSERT_TRUE(waitUntil([&] { return ui->has("confirm-enable-tun"); }));
    tap("confirm-enable-tun");
    ASSERT_TRUE(waitUntil([&] { return controller().captureMode() == CaptureMode::tun; }));
    EXPECT_TRUE(waitUntil([&] { return ui->one("tun-mode-switch")->property("checked").toBool(); }));
    EXPECT_EQ(ui->text("tun-mode-status"), t(MessageId::TunOnStatus));

    // Turning TUN off needs no confirmation: the mode changes and no dialog opens.
    tap("tun-mode-switch");
    ASSERT_TRUE(waitUntil([&] { return controller().captureMode() == CaptureMode::systemProxy; }));
    EXPECT_FALSE(ui->has("enable-tun-dialog"));

    tap("tun-help-button");
    EXPECT_TRUE(waitUntil([&] { return ui->has("tun-help-dialog"); }));
}

// Turning TUN on while connected ends the connection, which then reads disconnected in the
// new mode.
TEST_F(PortalUi, TurningTunOnWhileConnectedDisconnects) {
    start();
    // Connects first, so turning TUN on has a live connection to end.
    testing::runSync(controller().toggleConnection());
    ASSERT_EQ(controller().status(), ConnectionStatus::connected) << controller().errorCode().value_or("");
    ASSERT_TRUE(page(3));
    ASSERT_TRUE(waitUntil([&] { return ui->has("tun-mode-switch") && !controller().busy(); }));
    // The host's call log is cleared so the check below sees only the calls caused by switching
    // modes.
    ui->host().clearCalls();
    tap("tun-mode-switch");
    ASSERT_TRUE(waitUntil([&] { return ui->has("confirm-enable-tun"); }));
    tap("confirm-enable-tun");
    ASSERT_TRUE(
        waitUntil([&] { return controller().captureMode() == CaptureMode::tun && !controller().busy(); },
                  std::chrono::seconds(20)));
    // The VPN host must have received a disconnect call, and the status then reads disconnected.
    const auto methods = ui->host().methods(testing::FakeHost::kVpn);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "disconnect"), methods.end());
    EXPECT_EQ(controller().status(), ConnectionStatus::disconnected);
    EXPECT_TRUE(waitUntil([&] { return ui->one("tun-mode-switch")->property("checked").toBool(); }));
}

TEST_F(PortalUi, SettingsRowsCopyTheReportAndOpenThePortal) {
    start();
    ASSERT_TRUE(page(3));
    ASSERT_TRUE(waitUntil([&] { return ui->has("problem-feedback-row"); }));
    EXPECT_EQ(ui->text("app-version-label"), "Orvanel v1.0.1");
    // The subtitle names the system-following choice and the language it resolves to.
    EXPECT_EQ(ui->text("language-setting-row-subtitle"), "Follow system · English");

    tap("problem-feedback-row");
    // Feedback copies a diagnostics report to the clipboard and then shows the DiagnosticsCopied
    // notice.
    ASSERT_TRUE(waitUntil([&] { return ui->clipboard().contents.has_value(); }));
    EXPECT_TRUE(
        waitUntil([&] { return ui->app().services().snackBar->text() == t(MessageId::DiagnosticsCopied); }));

    // The rows wait for nothing, and the controller ignores them while it is busy.
    ASSERT_TRUE(waitUntil([&] { return !controller().busy(); }));
    tap("ticket-row");
    ASSERT_TRUE(waitUntil([&] { return ui->launched().size() == 1; }, std::chrono::seconds(20)));
    tap("website-row");
    ASSERT_TRUE(waitUntil([&] { return ui->launched().size() == 2; }, std::chrono::seconds(20)));
    // Both lead to the portal's dashboard through a fresh quick-login address.
    for (const std::string& address : ui->launched()) {
        // rfind from position 0 returning 0 means the address starts with the base URL's
        // quick-login path.
        EXPECT_EQ(address.rfind(session->baseUrl() + "/#/login?", 0), 0u) << address;
        EXPECT_NE(address.find("redirect=dashboard"), std::string::npos) << address;
    }
}

// The report waits for the diagnostics writes queued before it; the page left meanwhile
// shows no notice once the report is done.
TEST_F(PortalUi, LeavingTheProfileBeforeTheReportShowsNoNotice) {
    start();
    ASSERT_TRUE(page(3));
    ASSERT_TRUE(waitUntil([&] { return ui->has("problem-feedback-row"); }));
    // A frame first, because this test clicks directly instead of through tap().
    frame();
    const auto diagnostics = AppDependencies::diagnosticService();
    // A diagnostics write is queued before the report, and the report waits for it.
    spawn(diagnostics->record("ui.test"));
    ui->click("problem-feedback-row");
    // The profile page is left before the report can finish.
    ASSERT_TRUE(page(0));
    testing::runSync(diagnostics->recentErrors());
    // The report still reaches the clipboard; only the notice belongs to the page.
    ASSERT_TRUE(waitUntil([&] { return ui->clipboard().contents.has_value(); }));
    frame();
    // The report still finished, but the page it came from is gone, so its notice is not shown.
    EXPECT_NE(ui->app().services().snackBar->text(), t(MessageId::DiagnosticsCopied));
    EXPECT_FALSE(ui->has("problem-feedback-row"));
}

TEST_F(PortalUi, TheLanguageRowOpensThePickerAndReadsTheChoice) {
    start();
    ASSERT_TRUE(page(3));
    ASSERT_TRUE(waitUntil([&] { return ui->has("language-setting-row"); }));
    tap("language-setting-row");
    ASSERT_TRUE(waitUntil([&] { return ui->has("language-option-es"); }));
    tap("language-option-es");
    // The subtitle shows the chosen language by its own name, and other labels switch to Spanish
    // while the version label stays the same.
    ASSERT_TRUE(waitUntil([&] { return ui->text("language-setting-row-subtitle") == "Español"; }));
    EXPECT_EQ(ui->text("app-version-label"), "Orvanel v1.0.1");
    EXPECT_EQ(ui->text("ticket-row-subtitle"), "Abrir el portal de tickets");
    EXPECT_EQ(ui->text("logout-button"), "Cerrar sesión");
}

TEST_F(PortalUi, LoggingOutShowsProgressUntilTheLoginScreen) {
    start();
    testing::runSync(controller().toggleConnection());
    ASSERT_EQ(controller().status(), ConnectionStatus::connected) << controller().errorCode().value_or("");
    auto held = std::make_shared<testing::Gate>();
    // The VPN disconnect succeeds only when the gate opens, so logout stays in progress while the
    // button is checked.
    ui->host().script(testing::FakeHost::kVpn, "disconnect",
                      testing::FakeHost::Answer::success().heldBy(held));
    ASSERT_TRUE(page(3));
    ASSERT_TRUE(waitUntil([&] { return ui->has("logout-button") && !controller().busy(); }));
    tap("logout-button");
    ASSERT_TRUE(waitUntil([&] { return controller().loggingOut(); }));
    EXPECT_EQ(ui->text("logout-button"), t(MessageId::LoggingOut));
    // While logging out, the button shows LoggingOut and cannot be pressed.
    EXPECT_FALSE(ui->enabled("logout-button"));
    held->open();
    // Opening the gate lets logout finish, and the login screen appears.
    EXPECT_TRUE(waitUntil([&] { return ui->has("login"); }, std::chrono::seconds(20)));
}

// The invite buttons' row: lines filled in order, each line centred in the holder.
TEST(CentredFlowLayout, CentresEveryLine) {
    struct Case {
        std::vector<int> widths;
        std::vector<QPointF> expected;
    };
    // A 200-wide holder, 8 between items, items 30 high.
    const Case cases[] = {
        {{80, 80, 80}, {{16, 0}, {104, 0}, {60, 38}}},
        {{50, 50}, {{46, 0}, {104, 0}}},
        {{150, 150}, {{25, 0}, {25, 38}}},
    };
    QQmlEngine engine;
    prepareUiEngine(engine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widths.size());
        QString items;
        for (const int width : c.widths)
            items += QStringLiteral("Rectangle { width: %1; height: 30 }\n").arg(width);
        QQmlComponent component(&engine);
        component.setData(
            ("import QtQuick\nimport Orvanel.Ui\nCentredFlow { width: 200; spacing: 8\n" + items + "}")
                .toUtf8(),
            QUrl());
        std::unique_ptr<QObject> created(component.create());
        ASSERT_TRUE(created) << component.errorString().toStdString();
        auto* flow = qobject_cast<QQuickItem*>(created.get());
        // The flow's first child holds the placed items, and their positions are checked in order.
        const auto placed = flow->childItems().first()->childItems();
        ASSERT_EQ(placed.size(), qsizetype(c.expected.size()));
        for (qsizetype i = 0; i < placed.size(); ++i) EXPECT_EQ(placed[i]->position(), c.expected[i]) << i;
        // The flow is as tall as the last line's top plus the 30-high items.
        EXPECT_EQ(flow->height(), c.expected.back().y() + 30);
    }
}

// At the default window every settings row shows its title and subtitle whole, in every
// language: the grid takes fewer columns rather than cut them.
TEST_F(PortalUi, SettingsRowsFitTheirLinesAtTheDefaultWindow) {
    start();
    ASSERT_TRUE(page(3));
    for (const char* language : {"zh", "en", "es"}) {
        SCOPED_TRACE(language);
        // Each language is set explicitly; the grid may change its column count after the switch.
        testing::runSync(ui->app().localeController().setLocale(std::optional<std::string>(language)));
        ASSERT_TRUE(waitUntil([&] { return ui->has("settings-grid"); }));
        // Pending events are processed so text and layout settle before truncation is read.
        QCoreApplication::processEvents();
        for (const char* row : {"website-row", "ticket-row", "problem-feedback-row", "language-setting-row",
                                "support-settings-row", "contact-fallback-row"}) {
            for (const char* part : {"-title", "-subtitle"}) {
                const QString key = QString(row) + part;
                QQuickItem* text = ui->one(key);
                ASSERT_TRUE(text) << key.toStdString();
                // A row part that is cut off reports truncated; none may be, in any language.
                EXPECT_FALSE(text->property("truncated").toBool()) << key.toStdString();
            }
        }
    }
}

// The layout at the widths where it changes.
TEST_F(PortalUi, WidthsChooseColumnsAndTheBanner) {
    struct Case {
        int width;
        int columns;
        bool compact;
        int box;
    };
    const Case cases[] = {
        {1200, 3, false, 104}, {795, 2, false, 104}, {715, 2, true, 132}, {555, 1, true, 132}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // A new harness is built for each width; ui.reset() below tears it down before the next
        // start().
        start({}, {c.width, 700});
        ASSERT_TRUE(page(3));
        ASSERT_TRUE(waitUntil([&] { return ui->has("settings-grid"); }));
        EXPECT_EQ(ui->one("settings-grid")->property("columns").toInt(), c.columns);
        EXPECT_EQ(ui->one("profile-banner")->property("compact").toBool(), c.compact);
        EXPECT_EQ(ui->one("profile-banner-box")->height(), c.box);
        ui.reset();
    }
    // 556 keeps the invite stats on one row and 555 breaks them, so the change lies between these
    // two widths.
    for (const auto& [width, oneRow] : {std::pair{556, true}, std::pair{555, false}}) {
        SCOPED_TRACE(width);
        start({}, {width, 700});
        ASSERT_TRUE(invitePage());
        ASSERT_TRUE(waitUntil([&] { return ui->has("invite-stats"); }));
        EXPECT_EQ(ui->one("invite-stats")->property("oneRow").toBool(), oneRow);
        ui.reset();
    }
}

}  // namespace
}  // namespace orvanel
