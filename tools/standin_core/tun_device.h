#pragma once

#include <string>

namespace orvanel::standin {

// A TUN device of the stand-in: made with the inbound's name, given the gateway's IPv4
// address and prefix, and brought up. It exists while this object does (the device is not
// persistent: it goes with the last descriptor). Needs CAP_NET_ADMIN, and Linux: elsewhere
// open() always refuses.
class TunDevice {
public:
    TunDevice() = default;
    ~TunDevice();
    TunDevice(const TunDevice&) = delete;
    TunDevice& operator=(const TunDevice&) = delete;

    // False with a reason when the device cannot be made, addressed or raised.
    bool open(const std::string& name, const std::string& gateway, std::string& error);

private:
    int _fd = -1;
};

}  // namespace orvanel::standin
