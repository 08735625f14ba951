#pragma once

#include <QQmlEngine>
#include <QQuickWindow>
#include <functional>
#include <memory>

#include "engine/core/plugin_registrar.h"
#include "engine/qt/engine_project.h"
#include "engine/qt/in_process_channel_pair.h"

namespace orvanel::engine {

// The view controller: the channels between host and application, the QML engine, the
// window the application draws into and the registrar of the host's plug-ins. Creation
// loads the application library (never unloaded: its QML types, coroutine frames and
// static destructors may still run after the view is gone) and runs its entry.
// Needs a QGuiApplication; UI thread only.
class EngineView {
public:
    // Nothing when the library or its entry cannot be found; one line on standard error
    // then names the library's path.
    static std::unique_ptr<EngineView> Create(const EngineProject& project);
    ~EngineView();
    EngineView(const EngineView&) = delete;
    EngineView& operator=(const EngineView&) = delete;

    QQuickWindow& window() { return *_window; }
    QQmlEngine& qmlEngine() { return *_qmlEngine; }
    InProcessChannelPair& channels() { return _channels; }
    BinaryMessenger& hostMessenger() { return _channels.host(); }
    PluginRegistrar& registrar() { return *_registrar; }

    // Runs `callback` once on the UI thread after the next frame has been drawn.
    void runAfterNextFrame(std::function<void()> callback);

private:
    EngineView();

    InProcessChannelPair _channels;
    std::unique_ptr<QQmlEngine> _qmlEngine;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<PluginRegistrar> _registrar;
};

}  // namespace orvanel::engine
