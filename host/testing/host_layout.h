#pragma once

#include <QTemporaryDir>
#include <string>

namespace orvanel::testing {

// A laid-out copy of the host's directory for one test, in a temporary directory whose path
// has a space: "<dir>/runtime/xray" (the stand-in core), "<dir>/Orvanel" (the executable, for
// the watchdog) and "<dir>/host_harness", each only when asked for. Copies, so that counting
// the processes of this core is not disturbed by other tests.
class HostLayout {
public:
    struct Parts {
        bool core = true;
        bool orvanel = true;
        bool harness = false;
    };
    explicit HostLayout(Parts parts);

    const std::string& directory() const { return _directory; }
    std::string core() const { return _directory + "/runtime/xray"; }
    std::string orvanel() const { return _directory + "/Orvanel"; }
    std::string harness() const { return _directory + "/host_harness"; }

private:
    QTemporaryDir _temporary;
    std::string _directory;
};

}  // namespace orvanel::testing
