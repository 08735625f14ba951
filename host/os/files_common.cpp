/*
 * Joins two path parts, adding a separator only when the base is non-empty and lacks one.
 */
#include "host/os/files.h"

namespace orvanel::os {

std::string JoinPath(std::string_view base, std::string_view leaf) {
    std::string path(base);
    if (!path.empty() && path.back() != kPathSeparator) path.push_back(kPathSeparator);
    path += leaf;
    return path;
}

}  // namespace orvanel::os
