#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <string>

#include "apps/client/ui/foundation/flows/page_flow.h"

namespace orvanel {

// The invite hub page's flow: the three figures, the entries to the invitation dialog and
// the withdrawal page, and the Reload of a failed overview.
class InviteHubFlow : public PageFlow {
    Q_OBJECT
    Q_PROPERTY(QString invitedUsers READ invitedUsers NOTIFY changed)
    Q_PROPERTY(QString commissionRate READ commissionRate NOTIFY changed)
    Q_PROPERTY(QString commissionAmount READ commissionAmount NOTIFY changed)
    Q_PROPERTY(bool hasInviteCode READ hasInviteCode NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool loadingInvite READ loadingInvite NOTIFY changed)
    Q_PROPERTY(bool inviteError READ inviteError NOTIFY changed)

public:
    using PageFlow::PageFlow;

    QString invitedUsers() const;
    QString commissionRate() const;
    QString commissionAmount() const;
    bool hasInviteCode() const;
    bool busy() const;
    bool loadingInvite() const;
    bool inviteError() const;
    const std::string& withdrawAddress() const { return _withdrawUri; }
    void setWebsiteUri(const std::string& website);

    Q_INVOKABLE void showBenefitsDialog();
    Q_INVOKABLE void withdraw();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void showContactFallback();

protected:
    void _onBound() override;

private:
    std::string _withdrawUri;
};

}  // namespace orvanel
