#pragma once

#include <string>
#include <vector>

namespace orvanel::engine {

// Where the UI engine finds the application: the "data" directory beside the executable
// holds the application library "libapp.so", whose entry is `kAppEntryName`.
struct EngineProject {
    std::string dataDirectory;
    std::string applicationLibrary;
    std::string entryName;
    // UTF-8, without the program name.
    std::vector<std::string> arguments;
    std::string pluginPath;

    // The project for the "data" directory in `executableDirectory`.
    static EngineProject ForDataDirectory(const std::string& executableDirectory,
                                          std::vector<std::string> arguments);
};

}  // namespace orvanel::engine
