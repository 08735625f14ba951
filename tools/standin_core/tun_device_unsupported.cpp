#include "tools/standin_core/tun_device.h"

namespace orvanel::standin {

// The stand-in makes TUN devices on Linux only.
TunDevice::~TunDevice() = default;

bool TunDevice::open(const std::string&, const std::string&, std::string& error) {
    error = "the stand-in cannot make a TUN device on this system";
    return false;
}

}  // namespace orvanel::standin
