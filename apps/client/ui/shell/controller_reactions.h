#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "apps/client/ui/foundation/flows/ui_flow.h"
#include "apps/client/ui/foundation/flows/ui_services.h"
#include "core/app_core/model.h"

namespace orvanel {

// What the main screen's reactions read from and ask of the session controller.
struct ReactionTarget {
    std::function<std::optional<std::string>()> errorCode;
    std::function<bool()> hasPendingUpdate;
    std::function<std::optional<ClientUpdateInfo>()> takePendingUpdate;
    std::function<QCoro::Task<void>()> retryConnection;
    std::function<QCoro::Task<void>()> repairConnection;
    std::function<QCoro::Task<void>(const ClientUpdateInfo&)> openUpdateUrl;
};

// The main screen's reactions to controller notifications that no page owns: the core
// failure dialog (once per episode), the routing notice (once per failure) and the client
// update dialog. Each reaction runs after the current frame and only while the screen is
// shown.
class ControllerReactions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool coreFailureDialogOpen READ coreFailureDialogOpen NOTIFY flagsChanged)
    Q_PROPERTY(bool coreFailurePending READ coreFailurePending NOTIFY flagsChanged)
    Q_PROPERTY(bool updateDialogOpen READ updateDialogOpen NOTIFY flagsChanged)
    Q_PROPERTY(bool routingSnackbarShown READ routingSnackbarShown NOTIFY flagsChanged)

public:
    // Runs `work` after the current frame.
    using AfterFrame = std::function<void(QObject* context, std::function<void()> work)>;

    // The default `afterFrame` queues the work behind the events already posted.
    ControllerReactions(ScreenScope scope, UiServices services, ReactionTarget target,
                        AfterFrame afterFrame = {}, QObject* parent = nullptr);

    bool coreFailureDialogOpen() const { return _coreFailureDialogOpen; }
    bool coreFailurePending() const { return _coreFailurePending; }
    bool updateDialogOpen() const { return _updateDialogOpen; }
    bool routingSnackbarShown() const { return _routingSnackbarShown; }

    static bool isCoreFailureCode(const std::string& code);

    // The listener: runs on every controller notification and once after the first frame.
    Q_INVOKABLE void _handleControllerEvents();

    QCoro::Task<void> showCoreFailureDialog();
    QCoro::Task<void> showClientUpdateDialog();

signals:
    void flagsChanged();

private:
    void _later(std::function<void()> work);
    void _start(QCoro::Task<void> task);

    ScreenScope _scope;
    UiServices _services;
    ReactionTarget _target;
    AfterFrame _afterFrame;
    bool _coreFailureDialogOpen = false;
    bool _coreFailurePending = false;
    bool _updateDialogOpen = false;
    bool _routingSnackbarShown = false;
};

// The update dialog's model: the update shown, whether an opening runs and whether the last
// one failed. "Update now" runs `open`.
class ClientUpdateDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString downloadUrl READ downloadUrl CONSTANT)
    Q_PROPERTY(bool hasDownloadUrl READ hasDownloadUrl CONSTANT)
    Q_PROPERTY(bool opening READ opening NOTIFY changed)
    Q_PROPERTY(bool openFailed READ openFailed NOTIFY changed)

public:
    ClientUpdateDialog(ClientUpdateInfo info, UiServices services,
                       std::function<QCoro::Task<void>(const ClientUpdateInfo&)> open, QObject* parent);

    QString version() const { return QString::fromStdString(_info.version); }
    QString downloadUrl() const { return QString::fromStdString(_info.downloadUrl.value_or("")); }
    bool hasDownloadUrl() const { return _info.downloadUrl.has_value(); }
    bool opening() const { return _opening; }
    bool openFailed() const { return _openFailed; }
    void setDialogId(int id) { _dialogId = id; }

    Q_INVOKABLE void updateNow();
    QCoro::Task<void> updateNowTask();

signals:
    void changed();

private:
    ClientUpdateInfo _info;
    UiServices _services;
    std::function<QCoro::Task<void>(const ClientUpdateInfo&)> _open;
    int _dialogId = 0;
    bool _opening = false;
    bool _openFailed = false;
};

}  // namespace orvanel
