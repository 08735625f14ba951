#include <xcb/xcb.h>

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/qt/engine_project.h"
#include "host/entry/linux/host_window.h"
#include "host/entry/linux/single_instance.h"
#include "host/entry/ui_role.h"
#include "host/os/executable_path.h"

namespace orvanel::host {
namespace {

// Qt's X11 backend titles its hidden 1x1 client leader window with the application's name,
// "Orvanel"; a script or window manager that looks a window up by that title could take it
// for the main window. The leader loses its title, so the main window is the only one.
void UntitleClientLeader(QWindow& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return;
    xcb_connection_t* connection = x11->connection();
    const auto atom = [connection](const char* name) {
        const auto cookie =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        xcb_atom_t found = XCB_ATOM_NONE;
        if (reply != nullptr) found = reply->atom;
        std::free(reply);
        return found;
    };
    const auto main = static_cast<xcb_window_t>(window.winId());
    const auto cookie =
        xcb_get_property(connection, 0, main, atom("WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (reply != nullptr && xcb_get_property_value_length(reply) == sizeof(xcb_window_t)) {
        const xcb_window_t leader = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        if (leader != main) {
            xcb_delete_property(connection, leader, XCB_ATOM_WM_NAME);
            xcb_delete_property(connection, leader, atom("_NET_WM_NAME"));
            xcb_flush(connection);
        }
    }
    std::free(reply);
}

}  // namespace

int RunUserInterface(const std::vector<std::string>& arguments) {
    std::string problem;
    const std::string runtimeDirectory = SingleInstance::RuntimeDirectory(problem);
    std::unique_ptr<SingleInstance> instance;
    const auto outcome = runtimeDirectory.empty() ? SingleInstance::Outcome::failed
                                                  : SingleInstance::Acquire(runtimeDirectory, instance, problem);
    if (outcome == SingleInstance::Outcome::forwarded) return 0;
    if (outcome == SingleInstance::Outcome::failed) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }

    // Qt keeps a reference to these for the application's life. The application gets its
    // arguments from the project, not from Qt.
    static int argc = 1;
    static char name[] = "Orvanel";
    static char* argv[] = {name, nullptr};
    // Widgets: the tray icon and the web view windows need them.
    QApplication application(argc, argv);
    // The loop ends when the main window closes, never because another window did.
    QApplication::setQuitOnLastWindowClosed(false);

    HostWindow window(engine::EngineProject::ForDataDirectory(os::GetExecutableDirectory(), arguments));
    if (!window.Create()) return 1;
    instance->Listen([&window] { window.ShowAndRaise(); });
    window.Show();
    UntitleClientLeader(*window.window());
    return window.Run();
}

}  // namespace orvanel::host
