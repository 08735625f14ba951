#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "engine/core/binary_messenger.h"
#include "engine/core/plugin_registrar.h"
#include "engine/qt/engine_project.h"

namespace orvanel::host {

// The UI engine's view controller as the main window uses it: a child window the engine
// draws into, the host's side of the channels with its plug-in registrar, and the engine's
// look at the top-level window's messages. UI thread only. Destroying it shuts the host's
// side of the channels down and destroys its window.
class EngineViewWin32 {
public:
    virtual ~EngineViewWin32() = default;

    // The view's window, a child window once the main window has taken it.
    virtual HWND Window() const = 0;
    virtual engine::BinaryMessenger& HostMessenger() = 0;
    virtual engine::PluginRegistrar& Registrar() = 0;
    // The engine and its plug-ins see a message of the top-level window first; a result
    // means they handled it.
    virtual std::optional<LRESULT> HandleTopLevelMessage(HWND window, UINT message, WPARAM wParam,
                                                         LPARAM lParam) = 0;
    // Runs `callback` once, after the next drawn frame.
    virtual void RunAfterNextFrame(std::function<void()> callback) = 0;
    virtual void ForceRedraw() = 0;
    // The system's fonts changed.
    virtual void ReloadSystemFonts() = 0;
};

// Makes the view controller for a client area of `width` by `height` pixels; null when the
// engine cannot be started.
using EngineViewFactory = std::function<std::unique_ptr<EngineViewWin32>(
    int width, int height, const engine::EngineProject& project)>;

// A view without an engine, for the cross build, which has no UI engine: an empty child
// window whose "frames" are turns of the message loop, and a channel dispatcher on the
// same loop whose application side nobody serves (a call from the host gets the
// not-implemented answer, as from an application that does not know the method).
std::unique_ptr<EngineViewWin32> CreateNullEngineView(int width, int height,
                                                      const engine::EngineProject& project);

}  // namespace orvanel::host
