/*
 * Builds the project for an application kept beside the executable: the "data" directory, the
 * library inside it, the shared entry name, the arguments, and a plug-in path that is the data
 * directory itself.
 */
#include "engine/qt/engine_project.h"

#include "engine/qt/app_entry.h"

namespace orvanel::engine {

EngineProject EngineProject::ForDataDirectory(const std::string& executableDirectory,
                                              std::vector<std::string> arguments) {
    EngineProject project;
    project.dataDirectory = executableDirectory + "/data";
    project.applicationLibrary = project.dataDirectory + "/libapp.so";
    project.entryName = kAppEntryName;
    project.arguments = std::move(arguments);
    project.pluginPath = project.dataDirectory;
    return project;
}

}  // namespace orvanel::engine
