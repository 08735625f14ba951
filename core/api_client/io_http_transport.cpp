#include "core/api_client/io_http_transport.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/api_client/authority_store.h"
#include "core/app_core/async/completion.h"
#include "core/app_core/failures.h"
#include "core/app_core/uri.h"

namespace orvanel {
namespace {

void initialiseCurlOnce() {
    // Before the first handle, once per process.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK) throw NetworkUnavailable(OpaqueCause{"CURLcode", "curl_global_init failed"});
}

template <class T, auto Free>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using UrlPtr = std::unique_ptr<CURLU, Deleter<CURLU, curl_url_cleanup>>;
using CurlText = std::unique_ptr<char, Deleter<char, curl_free>>;

// The address as libcurl will read it; refused unless it is https with a host.
UrlPtr checkedUrl(const std::string& uri) {
    const auto parts = parseUri(uri);
    if (!parts || parts->scheme != "https" || !parts->hasAuthority) raiseIntegrity(integrity::kHttpsRequired);
    UrlPtr url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, uri.c_str(), 0) != CURLUE_OK)
        raiseIntegrity(integrity::kHttpsRequired);
    char* scheme = nullptr;
    char* host = nullptr;
    const bool hasScheme = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    const CurlText schemeText(scheme);
    const bool hasHost = curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
    const CurlText hostText(host);
    if (!hasScheme || std::string(scheme) != "https" || !hasHost || *host == '\0')
        raiseIntegrity(integrity::kHttpsRequired);
    return url;
}

// Line breaks would let a value (a token from the panel, say) add lines of its own to
// the request.
bool isSafeHeader(const std::string& name, const std::string& value) {
    const auto breaks = [](const std::string& text) {
        return text.find_first_of("\r\n") != std::string::npos;
    };
    return !name.empty() && name.find(':') == std::string::npos && !breaks(name) && !breaks(value);
}

bool hasHeader(const ApiHttpRequest& request, std::string_view wanted) {
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
        return std::equal(header.first.begin(), header.first.end(), wanted.begin(), wanted.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    });
}

std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the error's number and libcurl's fixed text for it: the error buffer may quote the
// address, which can carry a token.
FailureCause causeOf(CURLcode code) {
    return OpaqueCause{"CURLcode", std::string(curl_easy_strerror(code)) + " (" + std::to_string(code) + ")"};
}

[[noreturn]] void raiseMapped(CURLcode code, long osErrno) {
    const FailureCause cause = causeOf(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            throw DnsFailure(cause);
        // The TLS handshake, a server certificate that fails verification included.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
        // HTTP protocol errors: a status line that is not HTTP (libcurl calls it HTTP/0.9,
        // which is refused), a malformed answer, a body that does not decompress.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        // libcurl 7.88 reports a header line longer than its own limit (100 KiB), which
        // our limit on the whole block cannot see, as out of memory.
        case CURLE_OUT_OF_MEMORY:
            throw ApiUnavailable(cause);
        case CURLE_RECV_ERROR:
            // libcurl reports a failed read of the socket and a malformed chunked body
            // alike; only the former leaves the system's error number.
            if (osErrno == 0) throw ApiUnavailable(cause);
            throw NetworkUnavailable(cause);
        default:
            // Refused, reset or unreachable connections, an empty reply, a cut body.
            throw NetworkUnavailable(cause);
    }
}

class Exchange;

}  // namespace

// The libcurl multi handle of one transport, driven by the Qt event loop: a socket notifier
// per socket and direction that libcurl asks to watch, and one timer for libcurl's own
// timeouts. The requests in flight share it; what survives between them is the store of
// trusted authorities, read once off the event loop. Connections close after each
// transfer, and neither names nor TLS sessions are cached.
class CurlEventDriver {
public:
    explicit CurlEventDriver(std::string extraAuthoritiesPem) : _authorities(std::move(extraAuthoritiesPem)) {
        _multi = curl_multi_init();
        if (!_multi)
            throw NetworkUnavailable(OpaqueCause{"CURLMcode", "no libcurl multi handle could be made"});
        curl_multi_setopt(_multi, CURLMOPT_SOCKETFUNCTION, &CurlEventDriver::_onSocket);
        curl_multi_setopt(_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(_multi, CURLMOPT_TIMERFUNCTION, &CurlEventDriver::_onTimer);
        curl_multi_setopt(_multi, CURLMOPT_TIMERDATA, this);
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [this] { _act(CURL_SOCKET_TIMEOUT, 0); });
    }

    // Runs only once every exchange, each holding the driver, is gone.
    ~CurlEventDriver() {
        for (auto& [socket, watch] : _watches) {
            _release(watch.read);
            _release(watch.write);
        }
        _timer.stop();
        curl_multi_setopt(_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(_multi, CURLMOPT_TIMERFUNCTION, nullptr);
        curl_multi_cleanup(_multi);
    }

    CurlEventDriver(const CurlEventDriver&) = delete;
    CurlEventDriver& operator=(const CurlEventDriver&) = delete;

    // Settles once the trusted authorities are read; no transfer starts before.
    Completion<void> authoritiesReady() const { return _authorities.ready(); }
    X509_STORE* authorities() const { return _authorities.store(); }

    CURLMcode add(CURL* easy) { return curl_multi_add_handle(_multi, easy); }
    // Closes the transfer's connection at once (no connection is ever reused).
    void remove(CURL* easy) { curl_multi_remove_handle(_multi, easy); }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int _onSocket(CURL*, curl_socket_t socket, int what, void* userp, void*) {
        static_cast<CurlEventDriver*>(userp)->_watch(socket, what);
        return 0;
    }

    static int _onTimer(CURLM*, long timeoutMs, void* userp) {
        auto* self = static_cast<CurlEventDriver*>(userp);
        // libcurl must not be re-entered from here: a zero wait runs on the next turn.
        self->_timer.stop();
        if (timeoutMs >= 0) self->_timer.start(static_cast<int>(std::min<long>(timeoutMs, INT32_MAX)));
        return 0;
    }

    void _watch(curl_socket_t socket, int what) {
        if (what == CURL_POLL_REMOVE) {
            const auto found = _watches.find(socket);
            if (found == _watches.end()) return;
            _release(found->second.read);
            _release(found->second.write);
            _watches.erase(found);
            return;
        }
        Watch& watch = _watches[socket];
        _want(watch.read, socket, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        _want(watch.write, socket, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    }

    void _want(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type, bool wanted) {
        if (!wanted) {
            if (notifier) notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(socket, type);
            const int direction = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                             [this, socket, direction] { _act(socket, direction); });
        }
        notifier->setEnabled(true);
    }

    // Never deleted at once: the notifier may be the one whose signal is running.
    static void _release(QSocketNotifier*& notifier) {
        if (!notifier) return;
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        notifier->deleteLater();
        notifier = nullptr;
    }

    void _act(curl_socket_t socket, int direction);

    AuthorityStore _authorities;
    CURLM* _multi = nullptr;
    QTimer _timer;
    std::map<curl_socket_t, Watch> _watches;
};

namespace {

// One request: its easy handle and what it has read so far. Created, awaited and
// destroyed by one `send`.
class Exchange {
public:
    Exchange(std::shared_ptr<CurlEventDriver> driver, const ApiHttpRequest& request, UrlPtr url)
        : _driver(std::move(driver)), _url(std::move(url)) {
        _easy = curl_easy_init();
        if (!_easy) throw NetworkUnavailable(OpaqueCause{"CURLcode", "no libcurl handle could be made"});
        _configure(request);
    }

    ~Exchange() {
        if (_added) _driver->remove(_easy);
        curl_easy_cleanup(_easy);
        curl_slist_free_all(_headerList);
    }

    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Starts the transfer; `done` settles on a later turn of the loop once it has ended.
    void start(std::weak_ptr<Exchange> self) {
        _self = std::move(self);
        const CURLMcode added = _driver->add(_easy);
        if (added != CURLM_OK) throw NetworkUnavailable(OpaqueCause{"CURLMcode", curl_multi_strerror(added)});
        _added = true;
    }

    // Called by the driver when libcurl reports the transfer ended.
    void finish(CURLcode code) {
        if (result) return;
        result = code;
        _driver->remove(_easy);
        _added = false;
        // The waiting coroutine destroys this object; it resumes outside libcurl's and the
        // notifier's call stacks.
        QTimer::singleShot(0, [self = _self] {
            if (const auto alive = self.lock()) alive->done.resolve();
        });
    }

    Completion<void> done;
    std::optional<CURLcode> result;
    bool bodyTooLarge = false;
    bool headTooLarge = false;

    // What the transfer produced; call once `done` has settled.
    ApiHttpResponse response() {
        ApiHttpResponse out;
        long status = 0;
        curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &status);
        out.statusCode = static_cast<int>(status);
        // Every header of the final answer, in order; a repeated name keeps each value.
        curl_header* previous = nullptr;
        while (curl_header* header = curl_easy_nextheader(_easy, CURLH_HEADER, -1, previous)) {
            out.headers[lowerAscii(header->name)].emplace_back(header->value);
            previous = header;
        }
        out.body = std::move(_body);
        return out;
    }

    long osErrno() const {
        long number = 0;
        curl_easy_getinfo(_easy, CURLINFO_OS_ERRNO, &number);
        return number;
    }

private:
    void _configure(const ApiHttpRequest& request) {
        const auto set = [this](CURLoption option, auto value) {
            if (curl_easy_setopt(_easy, option, value) != CURLE_OK)
                throw NetworkUnavailable(OpaqueCause{"CURLcode", "a libcurl option was refused"});
        };
        set(CURLOPT_PRIVATE, static_cast<void*>(this));
        set(CURLOPT_CURLU, _url.get());
        set(CURLOPT_PROTOCOLS_STR, "https");
        set(CURLOPT_FOLLOWLOCATION, 0L);
        // An empty proxy: none, whatever the environment says.
        set(CURLOPT_PROXY, "");
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        // libcurl reads nothing itself: parsing the bundle on the event loop stalls it for
        // over 100 ms, and a certificate folder would be read for every connection. Each
        // connection gets the driver's store, read once on its own thread.
        set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        set(CURLOPT_SSL_CTX_FUNCTION, &Exchange::_onSslContext);
        set(CURLOPT_SSL_CTX_DATA, _driver->authorities());
        // HTTP/2 lets libcurl send a refused stream again; one request on its own
        // connection needs nothing HTTP/1.1 lacks.
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        set(CURLOPT_FORBID_REUSE, 1L);
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
        set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
        set(CURLOPT_NOSIGNAL, 1L);
        // Fewer, larger reads on the event loop than libcurl's 16 KiB.
        set(CURLOPT_BUFFERSIZE, 65536L);
        set(CURLOPT_TIMEOUT_MS,
            static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, request.timeout.count())));
        // Every coding libcurl can undo; the limit counts what comes out of it.
        set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_WRITEFUNCTION, &Exchange::_onBody);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_HEADERFUNCTION, &Exchange::_onHeaderLine);
        set(CURLOPT_HEADERDATA, this);

        const std::string_view verb = wireVerb(request.method);
        if (request.body) {
            _requestBody = *request.body;
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(_requestBody.size()));
            set(CURLOPT_POSTFIELDS, _requestBody.c_str());
            if (request.method != ApiHttpMethod::post) set(CURLOPT_CUSTOMREQUEST, std::string(verb).c_str());
        } else if (request.method == ApiHttpMethod::post) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            set(CURLOPT_POSTFIELDS, "");
        } else {
            set(CURLOPT_HTTPGET, 1L);
        }

        // libcurl's own additions that the caller did not ask for: "Expect: 100-continue"
        // (its refusal makes libcurl send the request again) and a form content type.
        _appendHeader("Expect:");
        if (request.body.has_value() || request.method == ApiHttpMethod::post) {
            if (!hasHeader(request, "content-type")) _appendHeader("Content-Type:");
        }
        for (const auto& [name, value] : request.headers) {
            // "Name;" is libcurl's form of a header with an empty value.
            _appendHeader(value.empty() ? name + ";" : name + ": " + value);
        }
        set(CURLOPT_HTTPHEADER, _headerList);
    }

    void _appendHeader(const std::string& line) {
        curl_slist* extended = curl_slist_append(_headerList, line.c_str());
        if (!extended) throw NetworkUnavailable(OpaqueCause{"CURLcode", "out of memory"});
        _headerList = extended;
    }

    static std::size_t _onBody(char* data, std::size_t size, std::size_t count, void* userp) {
        auto* self = static_cast<Exchange*>(userp);
        const std::size_t bytes = size * count;
        if (self->_body.size() + bytes > IoHttpTransport::maxResponseBytes) {
            self->bodyTooLarge = true;
            return 0;
        }
        if (self->_body.empty()) {
            // One allocation for a body of announced length, never more than the limit.
            curl_off_t announced = -1;
            curl_easy_getinfo(self->_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced > 0)
                self->_body.reserve(
                    std::min<std::size_t>(std::size_t(announced), IoHttpTransport::maxResponseBytes));
        }
        self->_body.append(data, bytes);
        return bytes;
    }

    // Called once per complete header line; libcurl itself refuses an overlong single line.
    static std::size_t _onHeaderLine(char*, std::size_t size, std::size_t count, void* userp) {
        auto* self = static_cast<Exchange*>(userp);
        const std::size_t bytes = size * count;
        self->_headerBytes += bytes;
        if (self->_headerBytes > IoHttpTransport::maxHeaderBytes) {
            self->headTooLarge = true;
            return 0;
        }
        return bytes;
    }

    // Puts the driver's store of trusted authorities in place of the empty one libcurl made.
    static CURLcode _onSslContext(CURL*, void* sslContext, void* store) {
        if (store == nullptr || X509_STORE_up_ref(static_cast<X509_STORE*>(store)) != 1)
            return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
        return CURLE_OK;
    }

    std::shared_ptr<CurlEventDriver> _driver;
    UrlPtr _url;
    std::string _requestBody;
    CURL* _easy = nullptr;
    bool _added = false;
    curl_slist* _headerList = nullptr;
    std::string _body;
    std::size_t _headerBytes = 0;
    std::weak_ptr<Exchange> _self;
};

}  // namespace

void CurlEventDriver::_act(curl_socket_t socket, int direction) {
    int running = 0;
    curl_multi_socket_action(_multi, socket, direction, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        void* exchange = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
        // The message points into libcurl's list, which removing the handle changes.
        const CURLcode code = message->data.result;
        static_cast<Exchange*>(exchange)->finish(code);
    }
}

#ifdef ORVANEL_TEST_TRUST
IoHttpTransport::IoHttpTransport(const std::string& extraAuthoritiesPem) {
    BIO* bio = BIO_new_mem_buf(extraAuthoritiesPem.data(), int(extraAuthoritiesPem.size()));
    X509* first = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    const bool found = first != nullptr;
    X509_free(first);
    BIO_free(bio);
    if (!found) throw std::invalid_argument("no certificate authority in the given PEM text");
    _extraAuthoritiesPem = extraAuthoritiesPem;
}
#endif

QCoro::Task<ApiHttpResponse> IoHttpTransport::send(ApiHttpRequest request) const {
    UrlPtr url = checkedUrl(request.uri);
    for (const auto& [name, value] : request.headers) {
        if (!isSafeHeader(name, value))
            throw ApiUnavailable(OpaqueCause{"HeaderException", "a request header holds a line break"});
    }
    initialiseCurlOnce();

    if (!_driver) _driver = std::make_shared<CurlEventDriver>(_extraAuthoritiesPem);
    const std::shared_ptr<CurlEventDriver> driver = _driver;
    auto trusted = driver->authoritiesReady();
    co_await trusted;
    auto exchange = std::make_shared<Exchange>(driver, request, std::move(url));
    exchange->start(exchange);
    co_await exchange->done;

    if (exchange->bodyTooLarge) throw ApiUnavailable();
    if (exchange->headTooLarge)
        throw ApiUnavailable(OpaqueCause{
            "HttpException", "the header block exceeds " + std::to_string(maxHeaderBytes) + " bytes"});
    const CURLcode code = exchange->result.value_or(CURLE_FAILED_INIT);
    if (code == CURLE_OPERATION_TIMEDOUT) {
        throw RequestTimeout(
            OpaqueCause{"TimeoutException",
                        "no complete answer within " + std::to_string(request.timeout.count()) + " ms"});
    }
    if (code != CURLE_OK) raiseMapped(code, exchange->osErrno());
    auto response = exchange->response();
    co_return response;
}

}  // namespace orvanel
