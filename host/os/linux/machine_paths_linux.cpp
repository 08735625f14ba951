/*
 * Derives machine-wide directories from one root: ORVANEL_SYSTEM_ROOT when it is an absolute path,
 * else a fixed directory under /var/lib.
 */
#include <cstdlib>

#include "host/os/machine_paths.h"

namespace orvanel::os {

std::string MachineRootDirectory() {
    const char* root = std::getenv("ORVANEL_SYSTEM_ROOT");
    if (root != nullptr && root[0] == '/') return root;
    return "/var/lib/orvanel-machine";
}

OsStatus ProgramFilesDirectory(std::string& directory) {
    directory = MachineRootDirectory() + "/Program Files";
    return {};
}

std::string TunRunDirectory() {
    return MachineRootDirectory() + "/run/Orvanel";
}

}  // namespace orvanel::os
