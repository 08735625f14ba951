/*
 * Tests portal UI flows over the account fixture's controller and control-plane fakes. These are
 * the invitation dialog model, the announcement link check, the capture mode confirmation and the
 * profile page's diagnostics and labels. PortalFlowTest adds the window services a flow binds to:
 * a scripted dialog host, a snack bar, a fake clipboard and localisation, with a count of errors
 * passed on. InviteDialogTest builds the model with an is-open callback and a link requester that
 * queues each request, so a test can resolve or reject them in any order. Gates and launch let a
 * test hold an operation halfway and change state before it ends.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <deque>

#include "apps/client/application/tests/account_fixture.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/ui/foundation/dialogs/dialog_host.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "apps/client/ui/portal/announcements_flow.h"
#include "apps/client/ui/portal/invite_dialog_model.h"
#include "apps/client/ui/portal/profile_flow.h"
#include "apps/client/ui/testing/fake_clipboard.h"
#include "core/app_core/failures.h"

namespace orvanel::account_tests {
namespace {

// Builds an overview holding one invite entry per code, in the given order.
InviteOverview overviewWith(std::vector<std::string> codes) {
    InviteOverview overview;
    for (auto& code : codes) overview.codes.push_back({std::move(code)});
    return overview;
}

// The controller over the control-plane fakes, plus what a flow takes from its window.
class PortalFlowTest : public AccountTest {
protected:
    UiServices services() {
        UiServices value;
        value.dialogs = &dialogs;
        value.snackBar = &snackBar;
        value.clipboard = &clipboard;
        value.l10n = &l10n;
        // Errors the flows pass on are counted here rather than thrown.
        value.onError = [this](std::exception_ptr) { ++passedOn; };
        return value;
    }

    ScriptedDialogHost dialogs;
    SnackBarHost snackBar;
    testing::FakeClipboard clipboard;
    L10n l10n;
    int passedOn = 0;
};

// The invitation dialog's model with link requests the test answers one by one.
class InviteDialogTest : public PortalFlowTest {
protected:
    void SetUp() override {
        PortalFlowTest::SetUp();
        l10n.setLanguage("en");
        signIn();
        // The is-open lambda lets a test close the dialog by setting open to false, and the last
        // argument answers link requests through _ask.
        model = std::make_unique<InviteDialogModel>(
            controller, services(), [this] { return open; }, nullptr,
            [this](std::string code) { return _ask(requests, std::move(code)); });
    }

    struct Request {
        std::string code;
        Completion<std::string> answer;
    };
    // Queues the request and suspends until the test settles its queued Completion. Resolving it
    // resumes this coroutine with the link, and rejecting it propagates the exception to the
    // model.
    static QCoro::Task<std::string> _ask(std::deque<Request>& requests, std::string code) {
        Completion<std::string> answer;
        requests.push_back({code, answer});
        auto link = co_await answer;
        co_return link;
    }

    // Replaces the fakes' overview list and loads it synchronously.
    void loadOverview(InviteOverview overview) {
        gateways.state().overviews = {std::move(overview)};
        runSync(controller->loadInvite(true));
    }

    bool open = true;
    std::deque<Request> requests;
    std::unique_ptr<InviteDialogModel> model;
};

TEST_F(InviteDialogTest, TheFirstBuildRuleThatHolds) {
    // Nothing loaded and nothing loading: the error block alone.
    EXPECT_EQ(model->view(), "failure");

    // The gate holds the overview request so that the loading state can be observed.
    gateways.state().overviewGate = std::make_shared<Gate>();
    gateways.state().overviews = {overviewWith({})};
    auto loading = launch(controller->loadInvite());
    ASSERT_TRUE(waitUntil([&] { return controller->loadingInvite(); }));
    EXPECT_EQ(model->view(), "spinner");
    gateways.state().overviewGate->open();
    ASSERT_TRUE(waitUntil([&] { return loading.finished(); }));
    gateways.state().overviewGate.reset();
    EXPECT_EQ(model->view(), "generate");
    EXPECT_TRUE(requests.empty());

    loadOverview(overviewWith({"abc"}));
    EXPECT_EQ(model->view(), "link");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().code, "abc");
    // The link stays empty until its request answers.
    EXPECT_EQ(model->link(), "");
    requests.front().answer.resolve("https://portal.example.net/#/register?code=abc");
    EXPECT_TRUE(waitUntil([&] { return model->link() == "https://portal.example.net/#/register?code=abc"; }));

    // The same code again asks for nothing.
    loadOverview(overviewWith({"abc"}));
    EXPECT_EQ(requests.size(), 1u);
}

TEST_F(InviteDialogTest, AnOlderLinkRequestEndingLaterIsDropped) {
    loadOverview(overviewWith({"abc"}));
    ASSERT_EQ(requests.size(), 1u);
    requests[0].answer.reject(std::make_exception_ptr(ApiUnavailable()));
    ASSERT_TRUE(waitUntil([&] { return model->linkFailed(); }));

    // Two retries give two more requests, and only the newest may set the link or the failure
    // mark.
    model->retryInviteUri();
    model->retryInviteUri();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(model->linkFailed());
    requests[2].answer.resolve("https://portal.example.net/new");
    ASSERT_TRUE(waitUntil([&] { return model->link() == "https://portal.example.net/new"; }));
    requests[1].answer.reject(std::make_exception_ptr(ApiUnavailable()));
    // Running an empty task through runSync lets the rejection's continuation run before the
    // checks.
    runSync([]() -> QCoro::Task<void> { co_return; }());
    EXPECT_FALSE(model->linkFailed());
    EXPECT_EQ(model->link(), "https://portal.example.net/new");
}

TEST_F(InviteDialogTest, CopyResultFollowsTheLinkAndTheDialog) {
    loadOverview(overviewWith({"abc"}));
    requests[0].answer.resolve("https://portal.example.net/abc");
    ASSERT_TRUE(waitUntil([&] { return !model->link().isEmpty(); }));

    runSync(model->copy(model->link()));
    EXPECT_EQ(clipboard.contents, "https://portal.example.net/abc");
    EXPECT_TRUE(model->copied());
    EXPECT_FALSE(model->copyFailed());

    // A refused write clears copied and sets copyFailed.
    clipboard.fails = true;
    runSync(model->copy(model->link()));
    EXPECT_FALSE(model->copied());
    EXPECT_TRUE(model->copyFailed());

    // A new code clears the result.
    loadOverview(overviewWith({"def"}));
    requests[1].answer.resolve("https://portal.example.net/def");
    ASSERT_TRUE(waitUntil([&] { return model->link() == "https://portal.example.net/def"; }));
    EXPECT_FALSE(model->copied());
    EXPECT_FALSE(model->copyFailed());

    // A copy that ends after the dialog closed changes nothing.
    clipboard.fails = false;
    // hold makes the next write wait on the gate, and open is set to false while it waits.
    clipboard.hold = Gate();
    auto copying = launch(model->copy(model->link()));
    open = false;
    clipboard.hold->open();
    ASSERT_TRUE(waitUntil([&] { return copying.finished(); }));
    EXPECT_FALSE(model->copied());
}

// The announcement page's link check: only https with a host and no user-info is opened.
TEST_F(PortalFlowTest, AnnouncementLinksAreCheckedBeforeTheBrowserOpens) {
    l10n.setLanguage("en");
    struct Case {
        const char* uri;
        bool launched;
        bool notice;
    };
    // Rejected are plain http, an https URL with no host, and a URL whose user-info part makes the
    // real host evil.example.
    const Case cases[] = {
        {"https://news.example.com/post?id=1", true, false},
        {"http://news.example.com/post", false, true},
        {"https:/news", false, true},
        {"https://bank.example@evil.example/", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        auto launched = std::make_shared<std::vector<std::string>>();
        AnnouncementsFlow flow;
        flow.bind(controller, services());
        // The launcher records each URI and reports success; launched is a shared pointer so the
        // copied lambda and the test see the same list.
        flow.setLauncher([launched](std::string uri) {
            launched->push_back(uri);
            return []() -> QCoro::Task<bool> { co_return true; }();
        });
        // Hidden before each case so that visible reflects only this case.
        snackBar.hide();
        runSync(flow.openAnnouncementLink(c.uri));
        EXPECT_EQ(launched->size(), c.launched ? 1u : 0u);
        EXPECT_EQ(snackBar.visible(), c.notice);
        if (c.notice) {
            EXPECT_EQ(snackBar.text(), "Unable to load");
        }
    }
}

TEST_F(PortalFlowTest, ABrowserThatDoesNotOpenShowsTheNotice) {
    l10n.setLanguage("en");
    // A launcher that reports false and one that throws ApiUnavailable must both end in the
    // notice.
    const std::function<QCoro::Task<bool>(std::string)> launchers[] = {
        [](std::string) -> QCoro::Task<bool> { co_return false; },
        [](std::string) -> QCoro::Task<bool> {
            throw ApiUnavailable();
            co_return true;
        },
    };
    for (const auto& launcher : launchers) {
        AnnouncementsFlow flow;
        flow.bind(controller, services());
        flow.setLauncher(launcher);
        snackBar.hide();
        runSync(flow.openAnnouncementLink("https://news.example.com/"));
        EXPECT_EQ(snackBar.text(), "Unable to load");
        EXPECT_TRUE(snackBar.visible());
    }
    // A programming error is not a refused link.
    AnnouncementsFlow flow;
    flow.bind(controller, services());
    flow.setLauncher([](std::string) -> QCoro::Task<bool> {
        throw std::logic_error("broken");
        co_return true;
    });
    snackBar.hide();
    // std::logic_error escapes openAnnouncementLink instead of being shown as a notice.
    EXPECT_THROW(runSync(flow.openAnnouncementLink("https://news.example.com/")), std::logic_error);
    EXPECT_FALSE(snackBar.visible());
}

TEST_F(PortalFlowTest, EnablingTunAsksFirstAndSwitchingBackDoesNot) {
    signIn();
    ProfileFlow flow;
    flow.bind(controller, services());

    // Cancel, then the barrier: nothing changes.
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        auto asking = launch(flow.confirmAndSelectCaptureMode(CaptureMode::tun));
        ASSERT_EQ(dialogs.openTypes(), QStringList{"EnableTunDialog"});
        if (answer) {
            dialogs.close(dialogs.opened.back().id, *answer);
        } else {
            dialogs.dismissTop();
        }
        ASSERT_TRUE(waitUntil([&] { return asking.finished(); }));
        EXPECT_EQ(controller->captureMode(), CaptureMode::systemProxy);
        EXPECT_FALSE(flow.tunOn());
    }

    auto confirming = launch(flow.confirmAndSelectCaptureMode(CaptureMode::tun));
    dialogs.close(dialogs.opened.back().id, true);
    ASSERT_TRUE(waitUntil([&] { return confirming.finished(); }));
    EXPECT_EQ(controller->captureMode(), CaptureMode::tun);
    EXPECT_TRUE(flow.tunOn());

    const auto opened = dialogs.opened.size();
    // Switching back to systemProxy opens no dialog and completes without waiting.
    runSync(flow.confirmAndSelectCaptureMode(CaptureMode::systemProxy));
    EXPECT_EQ(controller->captureMode(), CaptureMode::systemProxy);
    EXPECT_EQ(dialogs.opened.size(), opened);
}

TEST_F(PortalFlowTest, DiagnosticsAreCopiedAndTheNoticeOnlyWhileThePageIsShown) {
    l10n.setLanguage("en");
    signIn();
    auto flow = std::make_unique<ProfileFlow>();
    flow->bind(controller, services());
    runSync(flow->copyDiagnosticReport());
    ASSERT_TRUE(clipboard.contents);
    EXPECT_FALSE(clipboard.contents->isEmpty());
    EXPECT_EQ(snackBar.text(), "Diagnostics copied");

    snackBar.hide();
    // The second write is held, and the flow is destroyed while it waits, so no notice may appear
    // afterwards.
    clipboard.hold = Gate();
    auto copying = launch(flow->copyDiagnosticReport());
    // Waits until the held write has started before destroying the flow.
    ASSERT_TRUE(waitUntil([&] { return clipboard.writes == 2; }));
    flow.reset();
    clipboard.hold->open();
    ASSERT_TRUE(waitUntil([&] { return copying.finished(); }));
    EXPECT_FALSE(snackBar.visible());
}

TEST_F(PortalFlowTest, ARefusedDiagnosticsCopyIsPassedOnWithoutANotice) {
    signIn();
    ProfileFlow flow;
    flow.bind(controller, services());
    clipboard.fails = true;
    // The refused clipboard write surfaces from the task as a std::runtime_error, with no notice.
    EXPECT_THROW(runSync(flow.copyDiagnosticReport()), std::runtime_error);
    EXPECT_FALSE(snackBar.visible());
}

TEST_F(PortalFlowTest, ProfileLabelsFollowTheWindowLanguage) {
    signIn();
    ProfileFlow flow;
    flow.bind(controller, services());
    std::optional<std::string> stored;
    // The stored language is read through this callback; nullopt means following the system, as
    // the Spanish label shows.
    flow.setStoredLanguage([&] { return stored; });
    l10n.setLanguage("es");
    EXPECT_EQ(flow.languageLabel(), "Seguir el sistema · Español");
    EXPECT_EQ(flow.ticketTitle(), "Tickets");
    EXPECT_EQ(flow.ticketSubtitle(), "Abrir el portal de tickets");
    l10n.setLanguage("zh");
    // With a stored language set, the label names it in that language, while the other labels
    // follow the window language.
    stored = "en";
    EXPECT_EQ(flow.languageLabel(), "English");
    EXPECT_EQ(flow.ticketTitle(), "工单");
    EXPECT_EQ(flow.versionLabel(), "Orvanel v" + controller->clientVersionText());
}

}  // namespace
}  // namespace orvanel::account_tests
