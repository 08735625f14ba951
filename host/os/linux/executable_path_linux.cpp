/*
 * Finds the running program's path by reading the /proc/self/exe link, doubling the buffer until
 * the whole target fits.
 */
#include <unistd.h>

#include <vector>

#include "host/os/executable_path.h"

namespace orvanel::os {

std::string GetExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        // readlink neither terminates nor reports truncation, so a result that fills the buffer
        // may be cut; only a shorter one is known complete.
        if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace orvanel::os
