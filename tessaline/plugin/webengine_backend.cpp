// The window backend on Qt WebEngine. Built as a library of its own and loaded only when a
// window is first wanted: the engine starts its helper processes as soon as it is loaded,
// and the plug-in makes the shared OpenGL context it needs just before.
#include <QCloseEvent>
#include <QDir>
#include <QPointer>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <map>

#include "tessaline/plugin/window_backend.h"

namespace orvanel::tessaline::plugin {
namespace {

// Hands every navigation request of its page to WindowEvents::allowNavigation under its window's
// id, and returns the answer at once while the engine waits.
class DecidingPage final : public QWebEnginePage {
public:
    DecidingPage(QWebEngineProfile* profile, QObject* parent, WindowEvents& events, std::int64_t id)
        : QWebEnginePage(profile, parent), _events(events), _id(id) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        // The fully encoded form percent-encodes non-ASCII characters before the decider sees
        // them, and a false answer makes the engine drop the navigation.
        return _events.allowNavigation(_id, url.toString(QUrl::FullyEncoded).toStdString());
    }

    // A page's prompt gets its default text without showing anything.
    bool javaScriptPrompt(const QUrl&, const QString&, const QString& defaultValue,
                          QString* result) override {
        // Returning true makes the prompt count as accepted with that text.
        if (result) *result = defaultValue;
        return true;
    }

private:
    WindowEvents& _events;
    std::int64_t _id;
};

// One window. Its page is deleted with its view, before the profile it uses.
class Window final : public QObject {
public:
    Window(WindowEvents& events, std::int64_t id, const WindowSettings& settings, QWebEngineProfile* profile)
        : _events(events), _id(id), _profile(profile) {
        _view = new QWebEngineView();
        // Closing the view then only hides it: the Window deletes itself later and deletes the
        // view in its destructor.
        _view->setAttribute(Qt::WA_DeleteOnClose, false);
        _page = new DecidingPage(_profile, _view, events, id);
        _view->setPage(_page);
        // The bridge script is injected at document creation in the main world of the top frame
        // only, so it runs before the page's own scripts in each new document.
        if (!settings.bridgeScript.empty()) {
            QWebEngineScript script;
            script.setName(QStringLiteral("tessaline-bridge"));
            script.setSourceCode(QString::fromStdString(settings.bridgeScript));
            script.setInjectionPoint(QWebEngineScript::DocumentCreation);
            script.setWorldId(QWebEngineScript::MainWorld);
            script.setRunsOnSubFrames(false);
            _page->scripts().insert(script);
        }
        _view->setWindowTitle(QString::fromStdString(settings.title));
        _view->resize(settings.width, settings.height);
        _view->installEventFilter(this);
        connect(_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            // Only the started status sets the flag; finished, failed or stopped loads all clear
            // it before the state is reported.
            _loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
            _reportState();
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) _reportError(info);
        });
        connect(_page, &QWebEnginePage::urlChanged, this, [this] { _reportState(); });
        connect(_page, &QWebEnginePage::titleChanged, this, [this] { _reportState(); });
        // openHidden takes precedence over openMaximized; a hidden window still exists and can
        // load pages.
        if (settings.openHidden) return;
        if (settings.openMaximized) {
            _view->showMaximized();
        } else {
            _view->show();
        }
    }

    ~Window() override {
        // Set first so that signals and close events raised while the view is torn down report
        // nothing.
        _quiet = true;
        delete _view;
    }

    void load(const QString& url) { _page->load(QUrl(url)); }
    void requestClose() { _view->close(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Acts on the first close only: it reports windowClosed once and defers deletion to the
        // event loop, which avoids deleting the Window while the view is still handling its event.
        // Deletion then nulls the backend's QPointer, and the destroyed connection erases the
        // entry.
        if (watched == _view && event->type() == QEvent::Close && !_quiet) {
            _quiet = true;
            _events.windowClosed(_id);
            deleteLater();
        }
        // The event is not consumed, so the view still closes.
        return QObject::eventFilter(watched, event);
    }

private:
    void _reportState() {
        if (_quiet) return;
        _events.navigationStateChanged(_id, _page->history()->canGoBack(), _page->history()->canGoForward(),
                                       _loading, _page->url().toString().toStdString(),
                                       _page->title().toStdString());
    }

    void _reportError(const QWebEngineLoadingInfo& info) {
        if (_quiet) return;
        std::string kind = "other";
        // The domains not listed here become "other"; this backend sends no "timeout".
        switch (info.errorDomain()) {
            case QWebEngineLoadingInfo::DnsErrorDomain:
                kind = "hostLookup";
                break;
            case QWebEngineLoadingInfo::ConnectionErrorDomain:
                kind = "connection";
                break;
            case QWebEngineLoadingInfo::CertificateErrorDomain:
                kind = "certificate";
                break;
            default:
                break;
        }
        _events.loadError(_id, info.url().toString().toStdString(), kind, info.errorString().toStdString());
    }

    WindowEvents& _events;
    std::int64_t _id;
    QWebEngineProfile* _profile = nullptr;
    QWebEngineView* _view = nullptr;
    DecidingPage* _page = nullptr;
    bool _loading = false;
    bool _quiet = false;
};

class WebEngineBackend final : public WindowBackend {
public:
    explicit WebEngineBackend(WindowEvents& events) : _events(events) {}
    ~WebEngineBackend() override {
        // The map is moved out first, so the destroyed handlers that erase from _windows during
        // each delete touch an empty map rather than the one being iterated.
        auto windows = std::move(_windows);
        _windows.clear();
        // A window that already deleted itself leaves a null QPointer, and deleting null does
        // nothing. Windows deleted here send no windowClosed, because their destructor sets
        // _quiet.
        for (auto& [id, window] : windows) delete window.data();
        // Only now that no page uses them.
        for (auto& [folder, profile] : _profiles) delete profile;
    }

    bool create(std::int64_t id, const WindowSettings& settings) override {
        auto* window =
            new Window(_events, id, settings, _profile(QString::fromStdString(settings.userDataFolder)));
        _windows[id] = window;
        // The window itself is the connection context, so the entry is erased when the window is
        // destroyed.
        QObject::connect(window, &QObject::destroyed, window, [this, id] { _windows.erase(id); });
        return true;
    }

    bool launch(std::int64_t id, const std::string& url) override {
        auto found = _windows.find(id);
        if (found == _windows.end() || !found->second) return false;
        found->second->load(QString::fromStdString(url));
        return true;
    }

    bool close(std::int64_t id) override {
        auto found = _windows.find(id);
        if (found == _windows.end() || !found->second) return false;
        // Only asks the view to close; windowClosed and removal of the entry come later through
        // eventFilter.
        found->second->requestClose();
        return true;
    }

private:
    // One profile per data folder, shared by the windows that use it: the browser engine
    // keeps a folder for one profile at a time.
    QWebEngineProfile* _profile(const QString& folder) {
        auto found = _profiles.find(folder);
        if (found != _profiles.end()) return found->second;
        QWebEngineProfile* profile = nullptr;
        // All windows without a folder share one off-the-record profile, stored under the empty
        // key.
        if (folder.isEmpty()) {
            profile = new QWebEngineProfile();  // off the record
        } else {
            profile = new QWebEngineProfile(QStringLiteral("tessaline"));
            profile->setPersistentStoragePath(folder);
            // For folder "/data/w" the cache goes to "/data/w/cache".
            profile->setCachePath(folder + QStringLiteral("/cache"));
        }
        _profiles[folder] = profile;
        return profile;
    }

    WindowEvents& _events;
    std::map<std::int64_t, QPointer<Window>> _windows;
    std::map<QString, QWebEngineProfile*> _profiles;
};

}  // namespace
}  // namespace orvanel::tessaline::plugin

extern "C" __attribute__((visibility("default"))) orvanel::tessaline::plugin::WindowBackend*
tessaline_create_window_backend(orvanel::tessaline::plugin::WindowEvents* events) {
    // Without events there is no backend, and backendLibraryLoader then gives none either; the
    // caller owns the returned backend.
    if (!events) return nullptr;
    return new orvanel::tessaline::plugin::WebEngineBackend(*events);
}
