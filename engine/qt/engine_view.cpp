/*
 * Loads the application library, builds the view's channels, QML engine, window and plug-in
 * registrar, and then calls the library's entry with an AppEntryContext that holds the
 * application's side of the channels. If the library or its entry is missing, one line goes to
 * standard error and no view is made. Teardown follows a fixed order so that each part outlives
 * what still uses it. runAfterNextFrame turns the window's next swapped frame into a one-shot
 * callback.
 */
#include "engine/qt/engine_view.h"

#include <QLibrary>
#include <QQuickItem>
#include <cstdio>

#include "engine/qt/app_entry.h"

namespace orvanel::engine {
namespace {

// The flush makes the line appear even if the process exits right after Create returns nothing.
void ReportLoadFailure(const std::string& line) {
    std::fprintf(stderr, "Orvanel: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

EngineView::EngineView()
    : _qmlEngine(std::make_unique<QQmlEngine>()),
      _window(std::make_unique<QQuickWindow>()),
      _registrar(std::make_unique<PluginRegistrar>(_channels.host())) {}

EngineView::~EngineView() {
    // Plug-ins first (they hold the host's messenger), then what the application put in the
    // window, then its engine.
    _registrar.reset();
    _channels.shutdownHost();
    _window.reset();
    _qmlEngine.reset();
    _channels.shutdownApplication();
}

std::unique_ptr<EngineView> EngineView::Create(const EngineProject& project) {
    QLibrary library(QString::fromStdString(project.applicationLibrary));
    // This keeps the library mapped after the local QLibrary is destroyed at the end of Create, so
    // the entry's code stays loaded for the whole life of the view.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        ReportLoadFailure("cannot load the application library " + project.applicationLibrary);
        return nullptr;
    }
    auto* entry = reinterpret_cast<OrvanelAppEntry*>(library.resolve(project.entryName.c_str()));
    if (entry == nullptr) {
        ReportLoadFailure("the application library " + project.applicationLibrary + " has no entry " +
                          project.entryName);
        return nullptr;
    }

    // The constructor is private, so make_unique cannot be used here. The lambdas below capture
    // the raw pointer, which stays valid only while the returned view lives.
    std::unique_ptr<EngineView> view(new EngineView());
    EngineView* raw = view.get();
    AppEntryContext context{
        raw->_channels.application(),
        *raw->_qmlEngine,
        *raw->_window,
        project.arguments,
        project.pluginPath,
        [raw](ChannelDispatcher::ErrorHook hook) { raw->_channels.setErrorHook(std::move(hook)); },
        [raw](std::function<void()> callback) { raw->runAfterNextFrame(std::move(callback)); },
    };
    entry(&context);
    return view;
}

void EngineView::runAfterNextFrame(std::function<void()> callback) {
    // frameSwapped comes from the render thread under the threaded loop: the queued
    // connection brings the callback to the window's (UI) thread.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        _window.get(), &QQuickWindow::frameSwapped, _window.get(),
        [connection, callback = std::move(callback)]() {
            // A second queued emission may already be waiting. Once the connection has been
            // emptied, that emission does nothing, so the callback runs once.
            if (!*connection) return;
            QObject::disconnect(*connection);
            *connection = {};
            callback();
        },
        Qt::QueuedConnection);
}

}  // namespace orvanel::engine
