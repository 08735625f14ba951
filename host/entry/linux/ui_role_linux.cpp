#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/qt/engine_project.h"
#include "host/entry/linux/host_window.h"
#include "host/entry/linux/single_instance.h"
#include "host/entry/ui_role.h"
#include "host/os/executable_path.h"

namespace orvanel::host {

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
    return window.Run();
}

}  // namespace orvanel::host
