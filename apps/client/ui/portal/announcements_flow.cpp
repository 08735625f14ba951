/*
 * Presents the portal's announcements to QML. Each notice becomes a plain map with a date
 * formatted in the flow's zone and the current language. The empty-list panel's state, text and
 * retry offer are all derived from the controller's loading flag and portal error code through the
 * announcements helpers, so the three always agree. While there is no controller, the list is
 * empty, the state is "loading", the text is empty and no retry is offered. Links open through a
 * URL launcher only after the address check passes. Any failure becomes an "Unable to load"
 * notice.
 */
#include "apps/client/ui/portal/announcements_flow.h"

#include <QPointer>

#include "apps/client/application/session_controller.h"
#include "apps/client/config/app_dependencies.h"
#include "apps/client/l10n/l10n_singleton.h"
#include "apps/client/labels/portal_labels.h"
#include "apps/client/ui/foundation/dialogs/contact_fallback_dialog.h"
#include "apps/client/ui/foundation/dialogs/snack_bar_host.h"
#include "core/app_core/failures.h"
#include "core/app_core/uri.h"

namespace orvanel {

namespace {

// `unavailable` breaks out of the switch to the final return, so any value not named in the switch
// also maps to "unavailable".
QString stateName(AnnouncementsEmptyState state) {
    switch (state) {
        case AnnouncementsEmptyState::loading:
            return QStringLiteral("loading");
        case AnnouncementsEmptyState::noAnnouncements:
            return QStringLiteral("none");
        case AnnouncementsEmptyState::timedOut:
            return QStringLiteral("timeout");
        case AnnouncementsEmptyState::unavailable:
            break;
    }
    return QStringLiteral("unavailable");
}

}  // namespace

void AnnouncementsFlow::_onBound() {
    // The host's launcher is taken only when none was set beforehand, so a launcher given through
    // `setLauncher` wins.
    if (_liveHost() != nullptr && !_launcher) _launcher = _liveHost()->compositionOptions().launchExternally;
}

QVariantList AnnouncementsFlow::items() const {
    QVariantList list;
    if (!_controller) return list;
    // Without L10n, dates are formatted for "zh".
    const QString language = _services.l10n != nullptr ? _services.l10n->language() : QStringLiteral("zh");
    for (const Announcement& notice : _controller->announcements()) {
        QVariantList links;
        for (const AnnouncementLink& link : notice.links) {
            links.append(QVariantMap{{QStringLiteral("title"), QString::fromStdString(link.title)},
                                     {QStringLiteral("uri"), QString::fromStdString(link.uri)}});
        }
        // The numeric id is passed as its decimal string.
        list.append(QVariantMap{{QStringLiteral("id"), QString::number(notice.id)},
                                {QStringLiteral("title"), QString::fromStdString(notice.title)},
                                {QStringLiteral("body"), QString::fromStdString(notice.body)},
                                {QStringLiteral("date"), announcementDate(notice.createdAt, language, _zone)},
                                {QStringLiteral("links"), links}});
    }
    return list;
}

QString AnnouncementsFlow::emptyState() const {
    if (!_controller) return stateName(AnnouncementsEmptyState::loading);
    return stateName(
        announcementsEmptyState(_controller->loadingPortalData(), _controller->portalErrorCode()));
}

QString AnnouncementsFlow::emptyText() const {
    if (!_controller || _services.l10n == nullptr) return {};
    return _services.l10n->t(announcementsEmptyText(
        announcementsEmptyState(_controller->loadingPortalData(), _controller->portalErrorCode())));
}

bool AnnouncementsFlow::offersRetry() const {
    return _controller && announcementsEmptyOffersRetry(announcementsEmptyState(
                              _controller->loadingPortalData(), _controller->portalErrorCode()));
}

void AnnouncementsFlow::markNoticesRead() {
    if (!_controller) return;
    runUiFlow(scope(), _controller->markNoticesRead(), _services.onError);
}

void AnnouncementsFlow::refresh() {
    if (!_controller) return;
    runUiFlow(scope(), _controller->refreshPortalData(), _services.onError);
}

void AnnouncementsFlow::showContactFallback() {
    runUiFlow(scope(), showContactFallbackDialog(_services), _services.onError);
}

void AnnouncementsFlow::openLink(const QString& uri) {
    runUiFlow(scope(), openAnnouncementLink(uri), _services.onError);
}

QCoro::Task<void> AnnouncementsFlow::openAnnouncementLink(QString uri) {
    QPointer<AnnouncementsFlow> self(this);
    const std::string address = uri.toStdString();
    bool opened = false;
    // When there is no launcher or the address check fails, nothing is launched and the notice
    // below shows.
    if (_launcher && isAcceptableOutsideAddress(address)) {
        // The local copy keeps the callable alive across the await, independent of this flow.
        UrlLauncher launcher = _launcher;
        try {
            opened = co_await launcher(address);
        } catch (const AppFailure&) {
            opened = false;
        }
    }
    // If the flow was destroyed during the await, no notice is shown.
    if (opened || !self) co_return;
    SnackBarHost* snackBar = _services.snackBar;
    if (snackBar != nullptr && _services.l10n != nullptr)
        snackBar->show(_services.l10n->t(MessageId::UnableToLoad));
}

}  // namespace orvanel
