#include "apps/client/services/node_probe_xray.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

#include "core/app_core/async/completion.h"
#include "core/app_core/async/with_timeout.h"
#include "core/app_core/failures.h"

namespace orvanel {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Qt objects whose own signals may be what resumed the coroutine: released on a later
// turn of the event loop, never inside their signal.
struct DeleteLater {
    void operator()(QObject* object) const {
        object->disconnect();
        object->deleteLater();
    }
};
template <class T>
using LaterPtr = std::unique_ptr<T, DeleteLater>;

milliseconds remainingUntil(SteadyClock::time_point deadline) {
    return std::max(milliseconds::zero(), std::chrono::ceil<milliseconds>(deadline - SteadyClock::now()));
}

QCoro::Task<void> settled(Completion<void> completion) {
    co_await completion;
}

// True when `completion` settles within `limit`.
QCoro::Task<bool> settlesWithin(Completion<void> completion, milliseconds limit) {
    try {
        co_await withTimeout(settled(completion), limit);
    } catch (const WaitTimeout&) {
        co_return false;
    }
    co_return true;
}

// One connection attempt to 127.0.0.1:port: true once connected, false on a socket error or
// when `limit` has passed.
QCoro::Task<bool> connectsWithin(int port, milliseconds limit) {
    LaterPtr<QTcpSocket> socket(new QTcpSocket);
    Completion<bool> outcome;
    QObject::connect(socket.get(), &QTcpSocket::connected, [outcome]() mutable { outcome.resolve(true); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred,
                     [outcome]() mutable { outcome.resolve(false); });
    LaterPtr<QTimer> timer(new QTimer);
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, [outcome]() mutable { outcome.resolve(false); });
    timer->start(limit);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
    const bool connected = co_await outcome;
    timer->stop();
    socket->disconnect();
    socket->abort();
    co_return connected;
}

// The stages of one reply, each settled by the reply's signals.
struct ReplyStages {
    Completion<void> sent;
    Completion<void> head;
    Completion<void> done;
};

// Closes the HTTP client on every path out of the measurement, forcing its connections
// closed; the objects themselves are released later. Settles every stage, so that no wait
// on an abandoned stage is left suspended.
struct ClientCloser {
    QNetworkAccessManager* manager;
    QNetworkReply* reply;
    ReplyStages stages;
    ~ClientCloser() {
        reply->disconnect();
        if (!reply->isFinished()) reply->abort();
        manager->clearConnectionCache();
        stages.sent.resolve();
        stages.head.resolve();
        stages.done.resolve();
    }
};

}  // namespace

WindowsXrayNodeProbe::WindowsXrayNodeProbe(XrayConfigGenerator generator, std::string probeUrl,
                                           std::optional<std::string> enginePath, NodeProbeTimings timings,
                                           Clock clock)
    : _generator(generator),
      _probeUrl(std::move(probeUrl)),
      _engine(std::move(enginePath)),
      _timings(timings),
      _clock(std::move(clock)),
      _cores(std::make_shared<ContainedProcessWorker>()) {}

#ifdef ORVANEL_TEST_TRUST
WindowsXrayNodeProbe::WindowsXrayNodeProbe(XrayConfigGenerator generator, std::string probeUrl,
                                           std::optional<std::string> enginePath, NodeProbeTimings timings,
                                           const std::string& extraAuthoritiesPem, Clock clock)
    : WindowsXrayNodeProbe(generator, std::move(probeUrl), std::move(enginePath), timings, std::move(clock)) {
    const auto extra = QSslCertificate::fromData(QByteArray::fromStdString(extraAuthoritiesPem), QSsl::Pem);
    if (extra.isEmpty()) throw std::invalid_argument("no certificate authority in the given PEM text");
    _extraAuthorities = extra;
}
#endif

QCoro::Task<std::optional<ProbeDuration>> WindowsXrayNodeProbe::probe(VlessNodeLease lease) const {
    // With extra authorities the check needs the system's list too. Reading it takes over
    // 100 ms and 4 MiB: done on a thread of its own while the first probe's core starts, not
    // at the start of the application.
    if (!_extraAuthorities.isEmpty() && !_authorities.valid()) {
        _authorities = std::async(std::launch::async, [extra = _extraAuthorities] {
                           return QSslConfiguration::systemCaCertificates() + extra;
                       }).share();
    }
    const int port = _freePort();
    if (port == 0) co_return std::nullopt;

    // The document is made, and the node judged, before anything starts: an unusable node
    // costs no process.
    std::string document;
    try {
        document = _generator.generateProbeConfig(port, lease, _clock());
    } catch (const NodeConfigurationInvalid&) {
        co_return std::nullopt;
    }

    os::ProcessLaunch launch;
    launch.executable = _enginePath();
    launch.arguments = {"run", "-config=stdin:", "-format=json"};
    launch.input = std::move(document);
    auto starting = _cores->start(std::move(launch));
    const auto core = co_await std::move(starting);
    if (!core) co_return std::nullopt;

    // The core is stopped on every path; a failure passes to the caller after that.
    std::optional<ProbeDuration> measured;
    std::exception_ptr failure;
    try {
        const ContainedProcessWorker::ProcessId coreId = *core;
        const bool ready = co_await _waitForPort(port, coreId);
        if (ready) {
            auto result = co_await _measure(port);
            // Only through the probe's own core: a core that ended (one that found its port
            // taken ends at once) leaves the port to whichever program took it, which may
            // answer as a proxy of its own, another probe's core among them.
            const bool ended = co_await _cores->hasEnded(coreId);
            if (!ended) measured = result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    auto stopping = _cores->stop(*core, _timings.exitWait);
    co_await std::move(stopping);
    if (failure) std::rethrow_exception(failure);
    co_return measured;
}

int WindowsXrayNodeProbe::_freePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0)) return 0;
    const int port = server.serverPort();
    server.close();
    return port;
}

QCoro::Task<bool> WindowsXrayNodeProbe::_waitForPort(int port, ContainedProcessWorker::ProcessId core) const {
    const auto deadline = SteadyClock::now() + _timings.readinessTimeout;
    for (auto left = remainingUntil(deadline); left > milliseconds::zero(); left = remainingUntil(deadline)) {
        const bool connected = co_await connectsWithin(port, std::min(_timings.connectAttempt, left));
        // The port counts only while the core runs: once it has ended, what answers there is
        // another program's, and nothing of the core's will.
        const bool ended = co_await _cores->hasEnded(core);
        if (ended) co_return false;
        if (connected) co_return true;
        left = remainingUntil(deadline);
        if (left == milliseconds::zero()) break;
        co_await QCoro::sleepFor(std::min(_timings.retryPause, left));
    }
    co_return false;
}

QCoro::Task<std::optional<ProbeDuration>> WindowsXrayNodeProbe::_measure(int port) const {
    LaterPtr<QNetworkAccessManager> client(new QNetworkAccessManager);
    client->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(port)));
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    QNetworkRequest request(QUrl(QString::fromStdString(_probeUrl)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("cache-control", "no-cache");
    if (_authorities.valid()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(_authorities.get());
        request.setSslConfiguration(tls);
    }

    const auto started = SteadyClock::now();
    LaterPtr<QNetworkReply> reply(client->get(request));
    const ReplyStages stages;
    ClientCloser closer{client.get(), reply.get(), stages};
    auto sent = stages.sent;
    auto head = stages.head;
    auto done = stages.done;
    QObject::connect(reply.get(), &QNetworkReply::requestSent, [sent]() mutable { sent.resolve(); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, [sent, head]() mutable {
        sent.resolve();
        head.resolve();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, [sent, head, done]() mutable {
        sent.resolve();
        head.resolve();
        done.resolve();
    });
    // The body is read and dropped as it comes.
    QObject::connect(reply.get(), &QNetworkReply::readyRead,
                     [r = reply.get()] { r->skip(r->bytesAvailable()); });

    const bool wasSent = co_await settlesWithin(sent, _timings.requestTimeout);
    if (!wasSent) co_return std::nullopt;
    const bool gotHead = co_await settlesWithin(head, _timings.requestTimeout);
    if (!gotHead) co_return std::nullopt;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 204 && status != 200) co_return std::nullopt;
    const bool gotBody = co_await settlesWithin(done, _timings.requestTimeout);
    if (!gotBody || reply->error() != QNetworkReply::NoError) co_return std::nullopt;
    co_return std::chrono::duration_cast<ProbeDuration>(SteadyClock::now() - started);
}

std::string WindowsXrayNodeProbe::_enginePath() const {
    if (_engine) return *_engine;
#ifdef Q_OS_WIN
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/runtime/xray.exe")).toStdString();
#else
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/runtime/xray")).toStdString();
#endif
}

}  // namespace orvanel
