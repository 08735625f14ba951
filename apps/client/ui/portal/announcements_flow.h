#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QTimeZone>
#include <QVariantList>

#include "apps/client/services/control_plane_registration_service.h"
#include "apps/client/ui/foundation/flows/page_flow.h"

namespace orvanel {

// The announcements page's flow: the notices as cards, the panel shown instead of an empty
// list, and the opening of a notice's link.
class AnnouncementsFlow : public PageFlow {
    Q_OBJECT
    // One map per notice, in list order: id, title, body, date, links (title, uri).
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    // "loading", "none", "timeout" or "unavailable".
    Q_PROPERTY(QString emptyState READ emptyState NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool offersRetry READ offersRetry NOTIFY changed)

public:
    using PageFlow::PageFlow;

    QVariantList items() const;
    QString emptyState() const;
    QString emptyText() const;
    bool offersRetry() const;

    // Tests give the launcher and the zone; the app root's launcher otherwise.
    void setLauncher(UrlLauncher launcher) { _launcher = std::move(launcher); }
    void setTimeZone(const QTimeZone& zone) { _zone = zone; }

    Q_INVOKABLE void markNoticesRead();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openLink(const QString& uri);
    Q_INVOKABLE void showContactFallback();

    // Opens the link when it is an https address with a host and no user-info (a notice's
    // link title could otherwise hide where it leads); a refused or failed opening shows
    // "Unable to load" while the page is shown.
    QCoro::Task<void> openAnnouncementLink(QString uri);

protected:
    void _onBound() override;

private:
    UrlLauncher _launcher;
    QTimeZone _zone = QTimeZone::systemTimeZone();
};

}  // namespace orvanel
