#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/client/ui/foundation/flows/ui_services.h"

namespace orvanel {

class SessionController;

// The invitation dialog's state: the invite code it shows, the current link request and the
// result of the last copy. Only the latest link request counts: each request carries a
// generation, and a result whose generation is no longer current is dropped. Nothing
// survives the dialog; every step after an await first asks whether it is still open.
class InviteDialogModel : public QObject {
    Q_OBJECT
    // "spinner", "link", "generate" or "failure": the first build rule that holds.
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString inviteCode READ inviteCodeText NOTIFY changed)
    // The link card: the link (empty while there is none yet) and whether the request failed.
    Q_PROPERTY(QString link READ link NOTIFY changed)
    Q_PROPERTY(bool linkFailed READ linkFailed NOTIFY changed)
    // The last copy was of the link shown and succeeded / failed.
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(bool copyFailed READ copyFailed NOTIFY changed)
    Q_PROPERTY(bool loadingInvite READ loadingInvite NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool inviteError READ inviteError NOTIFY changed)

public:
    // Where the link of a code comes from; by default the controller's shared request.
    using LinkSource = std::function<QCoro::Task<std::string>(std::string code)>;

    // `isOpen` answers whether the dialog is still on screen.
    InviteDialogModel(std::shared_ptr<SessionController> controller, UiServices services,
                      std::function<bool()> isOpen, QObject* parent = nullptr, LinkSource links = {});

    QString view() const;
    const std::optional<std::string>& inviteCode() const { return _inviteCode; }
    QString inviteCodeText() const;
    QString link() const;
    bool linkFailed() const { return _request && _request->failed; }
    bool copied() const;
    bool copyFailed() const;
    bool loadingInvite() const;
    bool busy() const;
    bool inviteError() const;
    std::uint64_t generation() const { return _generation; }

    // After the dialog's first frame: asks for the overview once, if still open.
    Q_INVOKABLE void start();
    Q_INVOKABLE void copyInviteLink();
    // Reload of a failed link request: asks for the link of the same code again.
    Q_INVOKABLE void retryInviteUri();
    Q_INVOKABLE void generate();
    Q_INVOKABLE void reloadOverview();
    Q_INVOKABLE void showContactFallback();

    QCoro::Task<void> copy(QString link);

signals:
    void changed();

private:
    struct LinkRequest {
        std::uint64_t generation = 0;
        bool done = false;
        bool failed = false;
        std::string link;
    };
    struct CopyResult {
        bool copied = false;
        QString link;
    };

    void _syncInvite();
    void _startRequest(const std::string& code);
    QCoro::Task<void> _awaitLink(std::uint64_t generation, std::string code);

    std::shared_ptr<SessionController> _controller;
    UiServices _services;
    std::function<bool()> _isOpen;
    LinkSource _links;
    std::optional<std::string> _inviteCode;
    std::optional<LinkRequest> _request;
    std::optional<CopyResult> _copyResult;
    std::uint64_t _generation = 0;
};

// Shows the invitation dialog ("benefits-dialog") and completes when it has closed.
QCoro::Task<void> showBenefitsDialog(std::shared_ptr<SessionController> controller, UiServices services);

}  // namespace orvanel
