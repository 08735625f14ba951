// The UI loop stand-in: the Qt event loop of the thread that creates it. A wake is a queued
// invocation (safe from any thread), a timer a QTimer per id. Where a system bus exists,
// logind's PrepareForSleep signal becomes the power broadcasts Windows sends: true ->
// suspend, false -> resume after suspend.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>

#include "host/os/ui_loop.h"

#ifdef ORVANEL_HAVE_QT_DBUS
#include <QDBusConnection>
#endif

namespace orvanel::os {
namespace {

class SleepSignalReceiver : public QObject {
    Q_OBJECT

public:
    explicit SleepSignalReceiver(UiLoop::MessageHandler& handler) : _handler(handler) {}

public Q_SLOTS:
    void prepareForSleep(bool sleeping) {
        _handler({kPowerBroadcastMessage, sleeping ? kPowerSuspend : kPowerResumeSuspend, 0});
    }

private:
    UiLoop::MessageHandler& _handler;
};

class QtUiLoop final : public UiLoop {
public:
    explicit QtUiLoop(MessageHandler handler) : _handler(std::move(handler)), _receiver(_handler) {
#ifdef ORVANEL_HAVE_QT_DBUS
        auto bus = QDBusConnection::systemBus();
        if (bus.isConnected()) {
            bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                        &_receiver, SLOT(prepareForSleep(bool)));
        }
#endif
    }

    ~QtUiLoop() override {
        for (auto& [id, timer] : _timers) delete timer;
    }

    void Wake() override {
        // The context object makes a wake that arrives after the loop is gone a no-op.
        QMetaObject::invokeMethod(
            &_context,
            [this] {
                _handler({kRunUiTasksMessage, 0, 0});
            },
            Qt::QueuedConnection);
    }

    void StartTimer(std::uint32_t id, std::chrono::milliseconds period) override {
        auto& timer = _timers[id];
        if (timer == nullptr) {
            timer = new QTimer(&_context);
            QObject::connect(timer, &QTimer::timeout, &_context, [this, id] {
                _handler({kTimerMessage, id, 0});
            });
        }
        timer->start(period);
    }

    void StopTimer(std::uint32_t id) override {
        if (const auto found = _timers.find(id); found != _timers.end()) found->second->stop();
    }

    int Run() override {
        return QCoreApplication::exec();
    }

    void Quit(int exitCode) override {
        QCoreApplication::exit(exitCode);
    }

private:
    MessageHandler _handler;
    SleepSignalReceiver _receiver;
    QObject _context;
    std::map<std::uint32_t, QTimer*> _timers;
};

}  // namespace

std::unique_ptr<UiLoop> CreateUiLoop(UiLoop::MessageHandler handler) {
    return std::make_unique<QtUiLoop>(std::move(handler));
}

}  // namespace orvanel::os

#include "ui_loop_linux.moc"
