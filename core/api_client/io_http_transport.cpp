#include "core/api_client/io_http_transport.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <cctype>
#include <memory>
#include <stdexcept>

#include "core/app_core/async/completion.h"
#include "core/app_core/failures.h"
#include "core/app_core/uri.h"

namespace orvanel {
namespace {

// Qt reads ahead of us no further than this.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// What one exchange shares between the reply's signal handlers and the coroutine.
struct Exchange {
    QPointer<QNetworkAccessManager> manager;
    QPointer<QNetworkReply> reply;
    QPointer<QTimer> deadline;
    std::string body;
    bool timedOut = false;
    bool tooLarge = false;
    Completion<void> done;

    void readAvailable() {
        if (!reply || tooLarge || !reply->isOpen() || reply->bytesAvailable() <= 0) return;
        const QByteArray chunk = reply->read(reply->bytesAvailable());
        if (body.size() + static_cast<std::size_t>(chunk.size()) > IoHttpTransport::maxResponseBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    }
};

// Releases the manager, the reply and the timer on every path. Never synchronously: the
// coroutine may run inside one of their signals.
struct ExchangeRelease {
    std::shared_ptr<Exchange> exchange;
    ~ExchangeRelease() {
        if (exchange->deadline) exchange->deadline->stop();
        if (exchange->reply) {
            QObject::disconnect(exchange->reply, nullptr, exchange->manager, nullptr);
            if (!exchange->reply->isFinished()) exchange->reply->abort();
            exchange->reply->deleteLater();
        }
        if (exchange->manager) exchange->manager->deleteLater();
    }
};

std::string errorName(QNetworkReply::NetworkError error) {
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    // Only the error's name and number: Qt's error texts may quote the address, which can
    // carry a token.
    return std::string(key ? key : "UnknownError") + " (" + std::to_string(static_cast<int>(error)) + ")";
}

// Errors that Qt derives from an HTTP status it received. With a status present they are
// answers, which the caller judges.
bool isDerivedFromStatus(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= 401 && code <= 499) || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

[[noreturn]] void raiseMapped(QNetworkReply::NetworkError error) {
    const FailureCause cause = OpaqueCause{"QNetworkReply::NetworkError", errorName(error)};
    const int code = static_cast<int>(error);
    if (error == QNetworkReply::HostNotFoundError) throw DnsFailure(cause);
    if (error == QNetworkReply::SslHandshakeFailedError) throw ApiUnavailable(cause);
    // Protocol, content and server errors without a status, and redirect refusals.
    if (code >= 201 || error == QNetworkReply::TooManyRedirectsError ||
        error == QNetworkReply::InsecureRedirectError)
        throw ApiUnavailable(cause);
    throw NetworkUnavailable(cause);
}

QUrl checkedUrl(const std::string& uri) {
    const auto parts = parseUri(uri);
    if (!parts || parts->scheme != "https" || !parts->hasAuthority) raiseIntegrity(integrity::kHttpsRequired);
    QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(uri), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        raiseIntegrity(integrity::kHttpsRequired);
    return url;
}

std::string lowerAscii(const QByteArray& name) {
    std::string out = name.toStdString();
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

#ifdef ORVANEL_TEST_TRUST
IoHttpTransport::IoHttpTransport(const std::string& extraAuthoritiesPem) {
    const auto extra = QSslCertificate::fromData(QByteArray::fromStdString(extraAuthoritiesPem), QSsl::Pem);
    if (extra.isEmpty()) throw std::invalid_argument("no certificate authority in the given PEM text");
    _authorities = QSslConfiguration::systemCaCertificates() + extra;
}
#endif

QCoro::Task<ApiHttpResponse> IoHttpTransport::send(ApiHttpRequest request) const {
    const QUrl url = checkedUrl(request.uri);

    auto exchange = std::make_shared<Exchange>();
    exchange->manager = new QNetworkAccessManager;
    const ExchangeRelease release{exchange};
    QNetworkAccessManager* manager = exchange->manager;
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setAutoDeleteReplies(false);

    QNetworkRequest qtRequest(url);
    qtRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    qtRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qtRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    qtRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    qtRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qtRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!_authorities.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(_authorities);
        qtRequest.setSslConfiguration(tls);
    }
    for (const auto& [name, value] : request.headers)
        qtRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

    const QByteArray verb =
        QByteArray(wireVerb(request.method).data(), qsizetype(wireVerb(request.method).size()));
    QNetworkReply* reply = nullptr;
    if (request.body) {
        reply = manager->sendCustomRequest(qtRequest, verb, QByteArray::fromStdString(*request.body));
    } else if (request.method == ApiHttpMethod::post) {
        reply = manager->post(qtRequest, QByteArray());
    } else {
        reply = manager->get(qtRequest);
    }
    exchange->reply = reply;
    reply->setReadBufferSize(kReadBufferBytes);

    auto* deadline = new QTimer(manager);
    exchange->deadline = deadline;
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, manager, [exchange] {
        if (!exchange->reply || exchange->reply->isFinished()) return;
        exchange->timedOut = true;
        exchange->reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, manager, [exchange] { exchange->readAvailable(); });
    QObject::connect(reply, &QNetworkReply::finished, manager, [exchange] {
        exchange->readAvailable();
        if (exchange->deadline) exchange->deadline->stop();
        // Resume the coroutine on a later turn of the loop, outside the reply's own signal.
        QMetaObject::invokeMethod(
            exchange->manager, [exchange] { exchange->done.resolve(); }, Qt::QueuedConnection);
    });
    deadline->start(request.timeout);

    co_await exchange->done;

    if (exchange->tooLarge) throw ApiUnavailable();
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error != QNetworkReply::NoError && !(status.isValid() && isDerivedFromStatus(error))) {
        if (exchange->timedOut && error == QNetworkReply::OperationCanceledError) {
            throw RequestTimeout(
                OpaqueCause{"TimeoutException",
                            "no complete answer within " + std::to_string(request.timeout.count()) + " ms"});
        }
        raiseMapped(error);
    }
    if (!status.isValid())
        throw ApiUnavailable(OpaqueCause{"HttpException", "the answer had no status line"});

    ApiHttpResponse response;
    response.statusCode = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers[lowerAscii(name)].push_back(value.toStdString());
    response.body = std::move(exchange->body);
    co_return response;
}

}  // namespace orvanel
