/*
 * Runs the user-interface role on Windows. A single-instance mutex comes first: a second instance
 * brings the first one's window forward and exits with 0. The first instance builds the host
 * window around the engine-less view and the application project beside the executable, then
 * places and shows it. It then runs the message loop until the window is destroyed.
 */
#include <memory>

#include "engine/qt/app_entry.h"
#include "host/core/host_system.h"
#include "host/core/window_placement.h"
#include "host/entry/ui_role.h"
#include "host/entry/win32/host_window.h"
#include "host/entry/win32/url_launcher_plugin_win32.h"
#include "host/os/executable_path.h"
#include "host/os/files.h"
#include "host/os/win32/single_instance_win32.h"
#include "host/tun/system_tun_capture.h"

namespace orvanel::host {
namespace {

// The application lies in "data" beside the executable and gets every argument.
engine::EngineProject ProjectBeside(const std::string& executableDirectory,
                                    std::vector<std::string> arguments) {
    engine::EngineProject project;
    project.dataDirectory = os::JoinPath(executableDirectory, "data");
    // With the executable directory C:\App, the data directory is C:\App\data and the library
    // C:\App\data\app.dll. An empty directory gives the relative path "data".
    project.applicationLibrary = os::JoinPath(project.dataDirectory, "app.dll");
    project.entryName = engine::kAppEntryName;
    project.arguments = std::move(arguments);
    project.pluginPath = project.dataDirectory;
    return project;
}

}  // namespace

int RunUserInterface(const std::vector<std::string>& arguments) {
    std::unique_ptr<os::win32::SingleInstanceMutex> instance;
    // Only the first outcome fills `instance`; the mutex stays held for as long as that object
    // lives.
    switch (os::win32::SingleInstanceMutex::Acquire(os::win32::kSingleInstanceMutexName, instance)) {
        case os::win32::SingleInstanceMutex::Outcome::failed:
            return 1;
        case os::win32::SingleInstanceMutex::Outcome::alreadyRunning:
            // The first instance comes forward; this one passes it nothing.
            os::win32::ActivateWindowTitled(kMainWindowTitle);
            return 0;
        case os::win32::SingleInstanceMutex::Outcome::first:
            break;
    }

    SystemHost system;
    tun::SystemTunCapture tun;
    // This build has no UI engine: the window holds the engine-less view.
    HostWindow window(ProjectBeside(os::GetExecutableDirectory(), arguments),
                      HostWindowParts{system, tun, HostPaths::OfRunningExecutable(), HostTimings{},
                                      CreateNullEngineView, RegisterHostPlugins});
    // Origin and size are logical units; Create scales them to the monitor's DPI.
    if (!window.Create(kMainWindowTitle, {10, 10}, {kMainWindowWidth, kMainWindowHeight})) {
        // Releases the mutex before returning, ahead of the window, capture and system
        // destructors.
        instance.reset();
        return 1;
    }
    PlaceMainWindow(window.GetHandle());
    window.SetQuitOnClose(true);
    // Returns once the quit message is posted, which SetQuitOnClose(true) makes happen when the
    // window is destroyed.
    os::win32::RunMessageLoop();
    // Releases the mutex explicitly here, before the window, tun and system objects are destroyed
    // at the end of scope.
    instance.reset();
    return 0;
}

}  // namespace orvanel::host
