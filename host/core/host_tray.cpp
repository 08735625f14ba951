/*
 * Keeps the tray menu state that the application pushes over the menu-bar channel, shows the tray
 * icon and its menu, and sends the menu's commands back over that channel. NativeHost drives it
 * only through the lambdas from Hooks(), each bound to this object. Closing is a two-step
 * handshake. OnCloseRequested vetoes the first close, starts the fallback timer and asks the
 * application to prepare. A reply, or the timer through NativeHost, then reaches QuitNow, which
 * posts one close that OnCloseRequested lets through.
 */
#include "host/core/host_tray.h"

namespace orvanel::host {
namespace {

// The string under key, else the fallback (the initial value, not the one held before).
std::string StringOr(const engine::Value& map, std::string_view key, const std::string& fallback) {
    const engine::Value* value = map.find(key);
    // A key that is present but not a string, such as a number, also yields the fallback.
    return value && value->string() ? *value->string() : fallback;
}

// False unless the key holds a boolean true: a missing key, the string "true" or a number all give
// false, so each flag built with it defaults to off.
bool BoolOr(const engine::Value& map, std::string_view key) {
    const engine::Value* value = map.find(key);
    return value && value->kind() == engine::ValueKind::boolean && *value->toBool();
}

// The UTF-8 text is converted to UTF-16 for the menu; a missing or non-string key keeps the
// default label.
std::u16string Label(const engine::Value& map, std::string_view key, const std::u16string& fallback) {
    const engine::Value* value = map.find(key);
    return value && value->string() ? Utf8ToUtf16(*value->string()) : fallback;
}

}  // namespace

HostTray::HostTray(engine::BinaryMessenger& messenger, os::UiLoop& loop, Tray& tray, MainWindowOps& window,
                   HostTimings timings)
    : _messenger(messenger), _loop(loop), _tray(tray), _window(window), _timings(timings) {}

// Resetting _self first expires the weak pointers held by pending "prepareToQuit" callbacks, so a
// later answer posts nothing; the channel, whose handler captures this, goes next.
HostTray::~HostTray() {
    _self.reset();
    _menuBarChannel.reset();
}

// Every hook captures this, so none may be called once the tray has been destroyed.
TrayHooks HostTray::Hooks() {
    TrayHooks hooks;
    hooks.registerMenuBar = [this] { RegisterMenuBarChannel(); };
    hooks.addTrayIcon = [this] { AddTrayIcon(); };
    hooks.readdTrayIcon = [this] { ReaddTrayIcon(); };
    hooks.removeTrayIcon = [this] { RemoveTrayIcon(); };
    hooks.showTrayMenu = [this] { ShowTrayMenu(); };
    hooks.showMainWindow = [this] { ShowMainWindow(); };
    hooks.onTrayCommand = [this](std::uint16_t id) { OnTrayCommand(id); };
    hooks.quitNow = [this] { QuitNow(); };
    return hooks;
}

// A second registration replaces the earlier channel and its handler.
void HostTray::RegisterMenuBarChannel() {
    _menuBarChannel = std::make_unique<engine::MethodChannel>(_messenger, kMenuBarChannel);
    _menuBarChannel->setMethodCallHandler(
        [this](const engine::MethodCall& call, engine::MethodResult result) {
            HandleMenuBarCall(call, std::move(result));
        });
}

void HostTray::HandleMenuBarCall(const engine::MethodCall& call, engine::MethodResult result) {
    // Only "update" is served; any other method is answered as not implemented.
    if (call.method != "update") {
        result.notImplemented();
        return;
    }
    const engine::Value& arguments = call.arguments;
    // A non-map argument is refused and the previous state is kept unchanged.
    if (!arguments.map()) {
        result.error("invalid_menu_state", "Invalid tray-menu state.");
        return;
    }
    // Each field is rebuilt from the defaults rather than the current state, so a key left out of
    // an update resets it: an update without "canToggle" turns toggling off.
    const TrayState defaults;
    TrayState next;
    next.openApp = Label(arguments, "openApp", defaults.openApp);
    next.quitApp = Label(arguments, "quitApp", defaults.quitApp);
    next.connect = Label(arguments, "connect", defaults.connect);
    next.disconnect = Label(arguments, "disconnect", defaults.disconnect);
    next.statusText = Label(arguments, "statusText", defaults.statusText);
    next.routingRule = Label(arguments, "routingRule", defaults.routingRule);
    next.routingGlobal = Label(arguments, "routingGlobal", defaults.routingGlobal);
    next.selectNode = Label(arguments, "selectNode", defaults.selectNode);
    next.routingMode = StringOr(arguments, "routingMode", defaults.routingMode);
    next.selectedNodeId = StringOr(arguments, "selectedNodeId", defaults.selectedNodeId);
    next.canToggle = BoolOr(arguments, "canToggle");
    next.canSelectNode = BoolOr(arguments, "canSelectNode");
    next.canSelectMode = BoolOr(arguments, "canSelectMode");
    next.isConnected = BoolOr(arguments, "isConnected");

    if (const engine::Value* nodes = arguments.find("nodes"); nodes && nodes->list()) {
        const engine::ValueList& list = *nodes->list();
        // At most kMaxTrayNodes entries are read. Non-map entries are skipped but still use up a
        // slot, so with a limit of 3 and a list of [number, A, B, C], only A and B are kept.
        const std::size_t count = std::min(list.size(), kMaxTrayNodes);
        for (std::size_t i = 0; i < count; ++i) {
            const engine::Value& entry = list[i];
            if (!entry.map()) continue;
            TrayNode node;
            node.id = StringOr(entry, "id", {});
            node.label = Utf8ToUtf16(StringOr(entry, "name", {}));
            const std::u16string latency = Utf8ToUtf16(StringOr(entry, "latency", {}));
            // For example, name "Node A" and latency "42 ms" give "Node A  42 ms" with two spaces
            // between; a latency without a name is dropped with the entry.
            if (!node.label.empty() && !latency.empty()) node.label += u"  " + latency;
            // Entries without an id or a label are left out, so every node command maps to a
            // selectable node.
            if (!node.id.empty() && !node.label.empty()) next.trayNodes.push_back(std::move(node));
        }
    }

    const bool showCoreFailure = BoolOr(arguments, "showCoreFailure");
    // Compared with the state before this update, so the window is raised only when
    // showCoreFailure goes from false to true, not on every update that keeps it true.
    const bool rising = showCoreFailure && !_state.showCoreFailure;
    next.showCoreFailure = showCoreFailure;
    _state = std::move(next);
    if (rising) ShowMainWindow();
    result.success();
}

void HostTray::InvokeMenuBar(const std::string& method, const engine::Value& arguments) {
    if (_menuBarChannel) _menuBarChannel->invokeMethod(method, arguments);
}

void HostTray::AddTrayIcon() {
    // A failed add leaves _trayIconAdded as it was.
    if (_tray.AddIcon()) _trayIconAdded = true;
}

void HostTray::ReaddTrayIcon() {
    // Cleared first, so a failed re-add leaves the flag false and a later RemoveTrayIcon does not
    // touch the tray.
    _trayIconAdded = false;
    AddTrayIcon();
}

void HostTray::RemoveTrayIcon() {
    // Without an added icon nothing is removed, so a second remove, or one after a failed add,
    // does not reach the tray.
    if (!_trayIconAdded) return;
    _tray.RemoveIcon();
    _trayIconAdded = false;
}

void HostTray::ShowTrayMenu() {
    // The menu is built anew from the latest pushed state each time it opens.
    _tray.ShowMenu(BuildTrayMenu(_state));
}

void HostTray::ShowMainWindow() {
    if (_window.IsMinimized()) _window.Restore();
    _window.Show();
    _window.BringToForeground();
}

void HostTray::OnTrayCommand(std::uint32_t id) {
    switch (id) {
        case kOpenWindowCommand:
            ShowMainWindow();
            return;
        case kToggleConnectionCommand:
            InvokeMenuBar("toggleConnection");
            return;
        case kRuleModeCommand:
            InvokeMenuBar("selectRoutingMode", "rule");
            return;
        case kGlobalModeCommand:
            InvokeMenuBar("selectRoutingMode", "global");
            return;
        case kQuitCommand:
            OnCloseRequested();
            return;
        default:
            break;
    }
    // Node commands are numbered from kFirstNodeCommand in trayNodes order and checked against the
    // current list. With three nodes, kFirstNodeCommand + 2 selects the third and + 3 does
    // nothing, and an id below the base cannot wrap into range.
    if (id >= kFirstNodeCommand && id - kFirstNodeCommand < _state.trayNodes.size()) {
        InvokeMenuBar("selectNode", _state.trayNodes[id - kFirstNodeCommand].id);
    }
}

bool HostTray::OnCloseRequested() {
    // After confirmation the close passes; while only requested, further closes are vetoed without
    // asking the application again.
    if (_quitConfirmed) return false;
    if (_quitRequested) return true;
    _quitRequested = true;
    // Started before asking, so an answer that never arrives still ends the quit when NativeHost
    // sees this timer fire.
    _loop.StartTimer(kQuitFallbackTimerId, _timings.quitFallback);
    if (_menuBarChannel) {
        std::weak_ptr<HostTray*> self = _self;
        // Any reply confirms, success or error alike; the callback goes through the weak pointer
        // and only posts a message.
        _menuBarChannel->invokeMethod("prepareToQuit", {}, [self](const engine::MethodReply&) {
            if (auto tray = self.lock()) (*tray)->PostQuitConfirmed();
        });
        return true;
    }
    // With no channel there is nobody to ask, so the quit is confirmed at once; this close is
    // still vetoed and the close that QuitNow posts passes later.
    QuitNow();
    return true;
}

void HostTray::QuitNow() {
    // A second trigger, such as an answer arriving after the fallback timer, posts nothing more.
    if (_quitConfirmed) return;
    _loop.StopTimer(kQuitFallbackTimerId);
    _quitConfirmed = true;
    // This posted close comes back through OnCloseRequested, which now returns false and lets it
    // through.
    _window.Post({kCloseMessage, 0, 0});
}

void HostTray::PostQuitConfirmed() {
    // Posted rather than calling QuitNow directly, so the confirmation runs later from
    // window-message handling, where NativeHost calls the quitNow hook.
    _window.Post({os::kQuitConfirmedMessage, 0, 0});
}

}  // namespace orvanel::host
