/*
 * Stands in for the UI engine with an empty child window and a channel dispatcher whose turns run
 * on that window's message loop. Each turn, whether from the dispatcher or from RunAfterNextFrame,
 * joins a deque and is announced by one posted private message. The window procedure finds the
 * view through the window's user data and runs the oldest turn per message, so turns run in
 * posting order and never inside the call that queued them.
 */
#include <deque>
#include <stdexcept>
#include <utility>

#include "engine/core/channel_dispatcher.h"
#include "host/entry/win32/engine_view_win32.h"

namespace orvanel::host {
namespace {

constexpr wchar_t kNullViewClass[] = L"Orvanel.NullEngineView";
// Runs the queued turns: the view's private message.
constexpr UINT kRunTurnsMessage = WM_APP + 1;

class NullEngineView final : public EngineViewWin32 {
public:
    // The dispatcher posts through _post, so answers reach the host on later turns of the loop;
    // _window and _turns are declared before _dispatcher and so exist when it is built.
    NullEngineView(int width, int height)
        : _dispatcher([this](std::function<void()> turn) { _post(std::move(turn)); }),
          _registrar(_dispatcher.messenger(engine::ChannelSide::host)) {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &NullEngineView::Procedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = kNullViewClass;
        // A class that is already registered, as by an earlier view in the same process, is
        // accepted; any other failure throws.
        if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            throw std::runtime_error("cannot register the view's window class");
        // A child of the message-only parent until the main window takes it.
        _window = ::CreateWindowExW(0, kNullViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                    HWND_MESSAGE, nullptr, instance, this);
        if (_window == nullptr) throw std::runtime_error("cannot create the view's window");
    }

    ~NullEngineView() override {
        // The host side shuts down first; clearing the user data then sends any run-turns message
        // still queued to DefWindowProc instead of to this destroyed object.
        _dispatcher.shutdown(engine::ChannelSide::host);
        ::SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
        if (::IsWindow(_window)) ::DestroyWindow(_window);
    }

    NullEngineView(const NullEngineView&) = delete;
    NullEngineView& operator=(const NullEngineView&) = delete;

    HWND Window() const override { return _window; }
    engine::BinaryMessenger& HostMessenger() override {
        return _dispatcher.messenger(engine::ChannelSide::host);
    }
    engine::PluginRegistrar& Registrar() override { return _registrar; }
    std::optional<LRESULT> HandleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
    void RunAfterNextFrame(std::function<void()> callback) override { _post(std::move(callback)); }
    void ForceRedraw() override { ::InvalidateRect(_window, nullptr, TRUE); }
    void ReloadSystemFonts() override {}

private:
    void _post(std::function<void()> turn) {
        _turns.push_back(std::move(turn));
        ::PostMessageW(_window, kRunTurnsMessage, 0, 0);
    }

    // One posted message per queued turn: each message runs the oldest one.
    void _runOneTurn() {
        if (_turns.empty()) return;
        auto turn = std::move(_turns.front());
        // The turn leaves the queue before it runs, so a turn it posts in turn only queues behind
        // the others.
        _turns.pop_front();
        turn();
    }

    // Messages before WM_NCCREATE find no view and go to DefWindowProc; from then on the user data
    // holds the `this` given to CreateWindowExW.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        auto* view = reinterpret_cast<NullEngineView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (view != nullptr && message == kRunTurnsMessage) {
            view->_runOneTurn();
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    HWND _window = nullptr;
    std::deque<std::function<void()>> _turns;
    engine::ChannelDispatcher _dispatcher;
    engine::PluginRegistrar _registrar;
};

}  // namespace

// A throwing constructor yields null, which the main window takes as a failed view; the project is
// not used.
std::unique_ptr<EngineViewWin32> CreateNullEngineView(int width, int height, const engine::EngineProject&) {
    try {
        return std::make_unique<NullEngineView>(width, height);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace orvanel::host
